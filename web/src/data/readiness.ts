/**
 * While the boot brings the schema up to date, the drivers' statements wait
 * for it instead of racing the migrations. Outside a boot nothing waits.
 */
let pending: Promise<unknown> | undefined;

/** Makes every driver statement wait until `work` settles (whatever its outcome). */
export function holdStatementsUntil(work: Promise<unknown>): void {
  const gate = work.then(
    () => undefined,
    () => undefined,
  );
  pending = gate;
  void gate.then(() => {
    if (pending === gate) pending = undefined;
  });
}

/** Resolves once no schema work is running. */
export function whenSchemaReady(): Promise<void> | undefined {
  return pending?.then(() => undefined);
}
