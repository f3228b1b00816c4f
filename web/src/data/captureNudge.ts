/**
 * The capture side's nudge to the push worker. The sync engine registers
 * its handler when its workers start; until then a capture nudges nothing.
 */
let onLocalCapture: (() => void) | undefined;

export function setLocalCaptureHandler(handler: (() => void) | undefined): void {
  onLocalCapture = handler;
}

/** A local change was captured into the event log. Never throws. */
export function notifyLocalEventCaptured(): void {
  try {
    onLocalCapture?.();
  } catch {
    // a nudge is advisory; the next cycle picks the event up anyway
  }
}
