/**
 * The state an add-or-edit dialog with a required name keeps: the name,
 * whether a save runs, and why the last one failed. A new name clears that
 * failure. A save that works closes the dialog; one that fails shows why
 * and lets the user try again.
 */
import { useState } from 'react';

export interface SavingForm {
  name: string;
  /** Sets the name and clears the failure it may have caused. */
  setName: (text: string) => void;
  /** Nothing to save without a name. */
  canSave: boolean;
  busy: boolean;
  error: string | null;
  setError: (text: string | null) => void;
  /** Runs the write; `failureText` turns its error into what the form shows. */
  save: (work: () => Promise<unknown>, failureText: (err: unknown) => string) => Promise<void>;
}

export function useSavingForm(initialName: string, onClose: () => void): SavingForm {
  const [name, setNameText] = useState(initialName);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  return {
    name,
    setName: (text) => {
      setNameText(text);
      setError(null);
    },
    canSave: name.trim() !== '',
    busy,
    error,
    setError,
    save: async (work, failureText) => {
      setBusy(true);
      try {
        await work();
        onClose();
      } catch (err) {
        setError(failureText(err));
        setBusy(false);
      }
    },
  };
}
