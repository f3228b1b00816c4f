/** The counter's two fields that keys and other panels move focus to. */
export const SEARCH_ID = 'pos-search';
export const TOTAL_ID = 'pos-total';

export const focusSearch = (): void => {
  document.getElementById(SEARCH_ID)?.focus();
};

export const focusTotal = (): void => {
  document.getElementById(TOTAL_ID)?.focus();
};
