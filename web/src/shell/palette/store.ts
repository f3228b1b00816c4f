/** Whether the command palette is open and what it was given to search. */
import { create } from 'zustand';

interface PaletteState {
  open: boolean;
  query: string;
  setOpen: (open: boolean) => void;
  toggle: () => void;
  setQuery: (query: string) => void;
  /** Opens with a text already in the field (a search for selected text). */
  openWith: (query: string) => void;
}

export const usePaletteStore = create<PaletteState>()((set, get) => ({
  open: false,
  query: '',
  setOpen: (open) => {
    set(open ? { open } : { open, query: '' });
  },
  toggle: () => {
    get().setOpen(!get().open);
  },
  setQuery: (query) => {
    set({ query });
  },
  openWith: (query) => {
    set({ open: true, query });
  },
}));
