/**
 * The gate of the boot's deferred steps, kept apart from the boot so that the
 * screens that open it (sign-in, or whichever took its place) need not import
 * the shell that runs the boot.
 */

export interface BootFailure {
  step: string;
  message: string;
  /** True when the boot could not go on past this step. */
  fatal: boolean;
}

let release: () => void = () => undefined;
/** Settles once the sign-in screen (or whatever screen replaced it) has shown. */
export const deferredBootReleased = new Promise<void>((resolve) => {
  release = resolve;
});

/**
 * The sign-in screen has shown its pad, or the page went to another screen
 * than sign-in: the deferred steps may start. Calling it again does nothing.
 */
export function releaseDeferredBoot(): void {
  release();
}

let deferredRun: Promise<BootFailure[]> = Promise.resolve([]);

/** The boot hands over the run of its deferred steps. */
export function setDeferredBootRun(run: Promise<BootFailure[]>): void {
  deferredRun = run;
}

/**
 * The last boot's deferred steps: their failures once they all ran (empty
 * when none failed, or when the boot had none to run).
 */
export function whenDeferredBootDone(): Promise<BootFailure[]> {
  return deferredRun;
}
