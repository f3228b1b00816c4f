type Handler = (payload: unknown) => void;

const byEvent = new Map<string, Set<Handler>>();

/** Adds a handler and returns its own remover; removing twice is harmless. */
export function addListener(event: string, handler: Handler): () => void {
  // A fresh wrapper per subscription, so the same function subscribed twice is removed once per call.
  const entry: Handler = (payload) => {
    handler(payload);
  };
  let set = byEvent.get(event);
  if (!set) {
    set = new Set();
    byEvent.set(event, set);
  }
  set.add(entry);
  return () => {
    const current = byEvent.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) byEvent.delete(event);
  };
}

export function listenerCount(): number {
  let count = 0;
  for (const set of byEvent.values()) count += set.size;
  return count;
}

/** The events that have a handler now. */
export function listenedEvents(): string[] {
  return [...byEvent.keys()];
}

/** Hands a payload to every handler of the event; one failing handler does not starve the rest. */
export function dispatch(event: string, payload: unknown): void {
  const set = byEvent.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`quillmer: a listener for "${event}" failed`, err);
    }
  }
}
