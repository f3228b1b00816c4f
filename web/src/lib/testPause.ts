/**
 * Moments a browser test can stop a flow at, to end the program exactly
 * there (between a sale's commit and the emptying of its cart, say). A test
 * names the moment in `window.__quillmerTestPause` before it starts the
 * flow; the flow then waits at that point for good, and says it got there in
 * `window.__quillmerTestPausedAt`. No real run sets the name, so every
 * moment passes at once.
 */
interface PauseWindow {
  __quillmerTestPause?: unknown;
  __quillmerTestPausedAt?: string;
}

export type TestMoment = 'sale-committed';

export async function testPause(moment: TestMoment): Promise<void> {
  if (typeof window === 'undefined') return;
  const w = window as unknown as PauseWindow;
  if (w.__quillmerTestPause !== moment) return;
  w.__quillmerTestPausedAt = moment;
  await new Promise<never>(() => undefined);
}
