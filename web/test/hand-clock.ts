/**
 * A clock and timers the test moves by hand, in the shape of the sync
 * surroundings (`configureSyncEnv`): a timer's callback that answers a
 * promise is waited for, so the work a timer starts has ended when `step`
 * or `advance` returns.
 */
export class HandClock {
  now: number;
  private timers: { id: number; at: number; fn: () => unknown }[] = [];
  private nextId = 1;

  constructor(start: number) {
    this.now = start;
  }

  setTimer = (fn: () => unknown, ms: number): unknown => {
    const id = this.nextId++;
    this.timers.push({ id, at: this.now + ms, fn });
    return id;
  };

  clearTimer = (handle: unknown): void => {
    this.timers = this.timers.filter((t) => t.id !== handle);
  };

  /** Times of the pending timers, from now, earliest first. */
  pending(): number[] {
    return this.timers.map((t) => t.at - this.now).sort((a, b) => a - b);
  }

  /** Runs the earliest timer (moving the clock to it) and waits for its work. */
  async step(): Promise<void> {
    const next = [...this.timers].sort((a, b) => a.at - b.at || a.id - b.id)[0];
    if (!next) throw new Error('no timer pending');
    this.timers = this.timers.filter((t) => t !== next);
    this.now = Math.max(this.now, next.at);
    await next.fn();
  }

  /** Runs every timer due within `ms`, in order, then sets the clock to the end. */
  async advance(ms: number): Promise<void> {
    const end = this.now + ms;
    for (;;) {
      const next = [...this.timers].sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!next || next.at > end) break;
      await this.step();
    }
    this.now = end;
  }
}
