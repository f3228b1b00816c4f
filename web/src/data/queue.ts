/**
 * The one line in which the page's writes wait: every write outside a
 * transaction, every transaction and every replay batch runs here, one at
 * a time. Reads never wait here.
 */

export type JobPriority = 'high' | 'normal';

interface Job {
  fn: () => unknown;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  enqueuedAt: number;
  priority: JobPriority;
}

/** A normal job that has waited this long goes behind the high jobs. */
export const PROMOTION_AGE_MS = 300;

export class WriteJobQueue {
  private readonly high: Job[] = [];
  private readonly normal: Job[] = [];
  private running = false;

  private readonly now: () => number;

  constructor(now: () => number = Date.now) {
    this.now = now;
  }

  get depth(): number {
    return this.high.length + this.normal.length;
  }

  enqueue<T>(fn: () => T | Promise<T>, priority = 'normal'): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const job: Job = {
        fn,
        resolve: resolve as (value: unknown) => void,
        reject,
        enqueuedAt: this.now(),
        priority: priority === 'high' ? 'high' : 'normal',
      };
      (job.priority === 'high' ? this.high : this.normal).push(job);
      void this.drain();
    });
  }

  private pick(): Job | undefined {
    const now = this.now();
    for (let i = 0; i < this.normal.length; ) {
      const job = this.normal[i];
      if (job && now - job.enqueuedAt >= PROMOTION_AGE_MS) {
        this.normal.splice(i, 1);
        this.high.push(job);
      } else {
        i++;
      }
    }
    return this.high.shift() ?? this.normal.shift();
  }

  private async drain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      while (this.depth > 0) {
        const job = this.pick();
        if (!job) break;
        try {
          // Called synchronously, so an idle queue starts the job inside enqueue.
          job.resolve(await job.fn());
        } catch (err) {
          job.reject(err);
        }
      }
    } finally {
      this.running = false;
    }
  }
}

/** The page's single queue. */
export const writeJobQueue = new WriteJobQueue();
