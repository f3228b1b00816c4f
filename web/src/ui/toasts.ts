/**
 * Plain toasts: the short "saved" / "failed" messages any screen shows.
 * Each one goes by itself after a few seconds.
 */
import { create } from 'zustand';

export type ToastKind = 'success' | 'error' | 'info';

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
}

export const TOAST_LIFE_MS = 3_500;

interface ToastState {
  toasts: Toast[];
  show: (message: string, kind?: ToastKind) => number;
  dismiss: (id: number) => void;
}

let nextId = 0;

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  show: (message, kind = 'info') => {
    const id = ++nextId;
    set({ toasts: [...get().toasts, { id, message, kind }] });
    setTimeout(() => {
      get().dismiss(id);
    }, TOAST_LIFE_MS);
    return id;
  },
  dismiss: (id) => {
    const toasts = get().toasts;
    if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
  },
}));
