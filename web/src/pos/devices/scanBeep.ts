/** A short tone after a scan: high for found, low for not found. */
let context: AudioContext | null = null;

const TONES = {
  success: { hz: 2_000, gain: 0.12, ms: 70 },
  error: { hz: 380, gain: 0.18, ms: 180 },
} as const;

export function playScanBeep(kind: keyof typeof TONES): void {
  try {
    context ??= new AudioContext();
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    const tone = TONES[kind];
    const osc = context.createOscillator();
    const gain = context.createGain();
    osc.frequency.value = tone.hz;
    gain.gain.value = tone.gain;
    osc.connect(gain);
    gain.connect(context.destination);
    osc.start();
    osc.stop(context.currentTime + tone.ms / 1_000);
  } catch {
    // A page without audio simply stays silent.
  }
}
