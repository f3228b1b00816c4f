import { describe, expect, it } from 'vitest';
import { WriteJobQueue } from './queue';

/** A queue on a clock the test moves, and a log of which jobs ran. */
function setup() {
  let now = 1_000;
  const queue = new WriteJobQueue(() => now);
  const ran: string[] = [];
  let release: () => void = () => undefined;
  // The first job holds the queue until released, so the others wait.
  const blocker = queue.enqueue(
    () =>
      new Promise<void>((resolve) => {
        ran.push('blocker');
        release = resolve;
      }),
  );
  const job = (name: string, priority?: string) =>
    queue.enqueue(() => {
      ran.push(name);
      return name;
    }, priority);
  return {
    queue,
    ran,
    job,
    advance: (ms: number) => (now += ms),
    finishBlocker: async () => {
      release();
      await blocker;
    },
  };
}

describe('write job queue', () => {
  it.each([
    [300, ['blocker', 'h1', 'normal', 'h2']],
    [299, ['blocker', 'h1', 'h2', 'normal']],
  ])('a normal job %i ms old when the running job ends: %j', async (age, order) => {
    const q = setup();
    const normal = q.job('normal');
    q.advance(age);
    let h2: Promise<unknown> = Promise.resolve();
    // h2 arrives while h1 runs: a promoted job is already ahead of it.
    const h1 = q.queue.enqueue(() => {
      q.ran.push('h1');
      h2 = q.job('h2', 'high');
    }, 'high');
    await q.finishBlocker();
    await Promise.all([normal, h1]);
    await h2;
    expect(q.ran).toEqual(order);
  });

  it('promoted jobs keep their order behind waiting high jobs and ahead of later ones', async () => {
    const q = setup();
    const all = [q.job('n1'), q.job('n2'), q.job('n3')];
    q.advance(400);
    all.push(q.job('h1', 'high'), q.job('h2', 'high'));
    await q.finishBlocker();
    // n1..n3 are promoted at the first pick, behind h1 and h2; a high job
    // enqueued after that pick comes after them.
    all.push(q.job('h3', 'high'));
    await Promise.all(all);
    expect(q.ran).toEqual(['blocker', 'h1', 'h2', 'n1', 'n2', 'n3', 'h3']);
  });

  it('a high job does not interrupt the running job and runs next', async () => {
    const q = setup();
    const normal = q.job('normal');
    const high = q.job('high', 'high');
    expect(q.ran).toEqual(['blocker']);
    expect(q.queue.depth).toBe(2);
    await q.finishBlocker();
    await Promise.all([normal, high]);
    expect(q.ran).toEqual(['blocker', 'high', 'normal']);
  });

  it('a job that throws rejects only its own result', async () => {
    const q = setup();
    const failing = q.queue.enqueue(() => {
      throw new Error('boom');
    });
    const rejected = q.queue.enqueue(() => Promise.reject(new Error('later boom')));
    const next = q.job('next');
    await q.finishBlocker();
    await expect(failing).rejects.toThrow('boom');
    await expect(rejected).rejects.toThrow('later boom');
    await expect(next).resolves.toBe('next');
    expect(q.queue.depth).toBe(0);
  });

  it.each([[undefined], ['normal'], ['urgent'], ['HIGH']])('priority %s counts as normal', async (priority) => {
    const q = setup();
    const other = q.job('other', priority);
    const high = q.job('high', 'high');
    await q.finishBlocker();
    await Promise.all([other, high]);
    expect(q.ran).toEqual(['blocker', 'high', 'other']);
  });

  it('an idle queue starts the job inside enqueue', async () => {
    const queue = new WriteJobQueue();
    let started = false;
    const done = queue.enqueue(() => {
      started = true;
    });
    expect(started).toBe(true);
    await done;
  });
});
