/**
 * `DraftAutosave` keeps an unsaved editor as a draft in the workspace's
 * key-value storage: 300 ms after the form or its extra state last changed
 * it writes {form, extra} under the key, or removes the key when the form
 * counts as empty; while disabled it does nothing. Storage failures are
 * ignored (a draft is a convenience, never a reason to stop typing).
 * `readDraft` answers null for a missing or unparsable value and for one
 * without `form`.
 *
 * A draft may also carry the id its document was given at the first save
 * attempt (`draftIdSlot`); rewriting the draft keeps that id, and only an
 * emptied or removed draft lets it go.
 */
import { useEffect, useRef } from 'react';
import { readKey, removeKey, writeKey } from '../workspace/storage';

export interface Draft<F, E> {
  form: F;
  extra: E;
  /** The id of the document being completed, fixed at its first save attempt. */
  id?: string;
}

export interface DraftAutosaveProps<F, E> {
  storageKey: string;
  form: F;
  extra: E;
  isEmpty: (form: F, extra: E) => boolean;
  debounceMs?: number;
  disabled?: boolean;
}

export const DRAFT_DEBOUNCE_MS = 300;

export function readDraft<F, E>(key: string): Draft<F, E> | null {
  try {
    const raw = readKey(key);
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== 'object' || parsed === null || !('form' in parsed)) return null;
    return parsed as Draft<F, E>;
  } catch {
    return null;
  }
}

export function removeDraft(key: string): void {
  try {
    removeKey(key);
  } catch {
    // Nothing to do: the draft stays until the next write replaces it.
  }
}

/**
 * Where an editor keeps the id of the document it saves: in its draft under
 * `key`, written at once with the editor's current content (`current`) when
 * the id is first kept.
 */
export function draftIdSlot<F, E>(key: string, current: () => Draft<F, E>): { read(): string | null; keep(id: string): void } {
  return {
    read: () => readDraft<F, E>(key)?.id ?? null,
    keep: (id) => {
      const { form, extra } = current();
      writeKey(key, JSON.stringify({ form, extra, id }));
    },
  };
}

export function DraftAutosave<F, E>({ storageKey, form, extra, isEmpty, debounceMs = DRAFT_DEBOUNCE_MS, disabled = false }: DraftAutosaveProps<F, E>) {
  const isEmptyRef = useRef(isEmpty);
  useEffect(() => {
    isEmptyRef.current = isEmpty;
  });
  useEffect(() => {
    if (disabled) return;
    const timer = setTimeout(() => {
      try {
        if (isEmptyRef.current(form, extra)) removeKey(storageKey);
        else {
          const id = readDraft(storageKey)?.id;
          writeKey(storageKey, JSON.stringify(id ? { form, extra, id } : { form, extra }));
        }
      } catch {
        // Full or unavailable storage: the editor goes on without a draft.
      }
    }, debounceMs);
    return () => {
      clearTimeout(timer);
    };
  }, [storageKey, form, extra, debounceMs, disabled]);
  return null;
}
