/**
 * Text widths as the page's own fonts draw them, measured on a canvas and
 * cached, for layouts that must know how wide a label or a figure is before
 * choosing a column or a type size. The cache is emptied when it would grow
 * past 2,000 entries and whenever web fonts finish loading (a width taken
 * with a fallback font is wrong once the real font is there); components
 * reading widths through `useTextWidth` draw again at that moment.
 */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';

export const TEXT_WIDTH_CACHE_LIMIT = 2000;

export interface TextMeasurer {
  width(text: string, font: string): number;
  clear(): void;
  readonly size: number;
}

/** A cache in front of a measuring function; full, it starts again empty. */
export function createTextMeasurer(measure: (text: string, font: string) => number, limit = TEXT_WIDTH_CACHE_LIMIT): TextMeasurer {
  const cache = new Map<string, number>();
  return {
    width(text, font) {
      const key = `${font}\u0000${text}`;
      const known = cache.get(key);
      if (known !== undefined) return known;
      const width = measure(text, font);
      if (cache.size >= limit) cache.clear();
      cache.set(key, width);
      return width;
    },
    clear() {
      cache.clear();
    },
    get size() {
      return cache.size;
    },
  };
}

let context: CanvasRenderingContext2D | null | undefined;

function canvasWidth(text: string, font: string): number {
  if (context === undefined) {
    // Test environments without a canvas answer null (some with a console complaint): estimate there.
    const canvas = typeof document === 'undefined' || typeof HTMLCanvasElement === 'undefined' ? null : document.createElement('canvas');
    context = canvas && !/jsdom/i.test(navigator.userAgent) ? canvas.getContext('2d') : null;
  }
  if (!context) {
    const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1] ?? 12);
    return text.length * size * 0.6;
  }
  context.font = font;
  return context.measureText(text).width;
}

const shared = createTextMeasurer(canvasWidth);
let fontsVersion = 0;
const listeners = new Set<() => void>();
let watchingFonts = false;

function fontsLoaded() {
  shared.clear();
  fontsVersion += 1;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!watchingFonts && typeof document !== 'undefined' && 'fonts' in document) {
    watchingFonts = true;
    document.fonts.addEventListener('loadingdone', fontsLoaded);
    void document.fonts.ready.then(fontsLoaded);
  }
  return () => {
    listeners.delete(listener);
  };
}

/** The CSS font of an element, optionally at another size, in the form a canvas takes. */
export function fontOf(element: Element, sizePx?: number): string {
  const style = getComputedStyle(element);
  return `${style.fontStyle} ${style.fontWeight} ${sizePx === undefined ? style.fontSize : `${sizePx}px`} ${style.fontFamily}`;
}

/** The width of text in a font, as the page draws it (cached). */
export const measureText = (text: string, font: string): number => shared.width(text, font);

/** `measureText`, for a component that must draw again when web fonts finish loading. */
export function useTextWidth(): (text: string, font: string) => number {
  useSyncExternalStore(subscribe, () => fontsVersion, () => 0);
  return measureText;
}

/**
 * What `read` finds on an element each time its box changes size (first
 * when it is attached). Returns the ref to put on the element and the last
 * reading, null until there is one.
 */
export function useObservedBox<T>(read: (element: HTMLElement) => T): [(element: HTMLElement | null) => void, T | null] {
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [reading, setReading] = useState<T | null>(null);
  const readRef = useRef(read);
  useEffect(() => {
    readRef.current = read;
  });
  useEffect(() => {
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      setReading(readRef.current(element));
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, [element]);
  return [setElement, reading];
}
