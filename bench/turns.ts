/**
 * Medians of several kinds of work measured in turns, one of each per
 * round, so that a machine slowing down or speeding up during the run
 * weighs on all of them alike.
 */
export async function mediansInTurns(runs: number, works: readonly (() => Promise<unknown>)[]): Promise<number[]> {
  const times = works.map(() => [] as number[]);
  for (let i = 0; i < runs; i += 1) {
    for (const [k, work] of works.entries()) {
      const start = performance.now();
      await work();
      times[k]?.push(performance.now() - start);
    }
  }
  return times.map((list) => {
    list.sort((a, b) => a - b);
    return list[Math.floor(list.length / 2)] ?? 0;
  });
}
