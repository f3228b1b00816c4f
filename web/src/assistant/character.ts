/**
 * The assistant's character as numbers: its ten emotions (eye size, mouth
 * curve, open mouth, blush), the mouth curves and the gaze points each
 * emotion looks at, in the 1280 × 760 space the character is drawn in. The
 * timers that move it live with the chat (chat.ts); the drawing is
 * screens/IvraCharacter.tsx.
 */

export type Emotion = 'idle' | 'thinking' | 'happy' | 'surprised' | 'talking' | 'sad' | 'excited' | 'confused' | 'wave' | 'sleeping';

export type MouthShape = 'smile-sm' | 'smile-lg' | 'hmm' | 'frown';

export interface Expression {
  /** Sizes of the eyes: the pupil is eyeH × 1.8 high and eyeRy × 4 wide. */
  eyeH: number;
  eyeRy: number;
  mouth: MouthShape;
  /** Above 0.5 an open mouth replaces the curve. */
  openO: number;
  blush: boolean;
}

export const EXPRESSIONS: Readonly<Record<Emotion, Expression>> = {
  idle: { eyeH: 14, eyeRy: 7, mouth: 'smile-sm', openO: 0, blush: false },
  thinking: { eyeH: 10, eyeRy: 5, mouth: 'hmm', openO: 0, blush: false },
  happy: { eyeH: 12, eyeRy: 6, mouth: 'smile-lg', openO: 0, blush: true },
  surprised: { eyeH: 18, eyeRy: 9, mouth: 'hmm', openO: 0.9, blush: false },
  talking: { eyeH: 13, eyeRy: 7, mouth: 'smile-sm', openO: 0.8, blush: false },
  sad: { eyeH: 11, eyeRy: 5, mouth: 'frown', openO: 0, blush: false },
  excited: { eyeH: 17, eyeRy: 8, mouth: 'smile-lg', openO: 0, blush: true },
  confused: { eyeH: 10, eyeRy: 5, mouth: 'hmm', openO: 0, blush: false },
  wave: { eyeH: 16, eyeRy: 8, mouth: 'smile-lg', openO: 0, blush: false },
  sleeping: { eyeH: 2, eyeRy: 1, mouth: 'hmm', openO: 0, blush: false },
};

export const MOUTH_PATHS: Readonly<Record<MouthShape, string>> = {
  'smile-sm': 'M 592 572 Q 624 598 656 572',
  'smile-lg': 'M 576 568 Q 624 622 672 568',
  hmm: 'M 584 573 Q 624 585 664 573',
  frown: 'M 592 572 Q 624 546 656 572',
};

export interface GazePoint {
  x: number;
  y: number;
}

const points = (...xy: [number, number][]): GazePoint[] => xy.map(([x, y]) => ({ x, y }));

/** Pupil offsets in pixels that each emotion's eyes wander between. */
export const GAZE_POINTS: Readonly<Record<Emotion, readonly GazePoint[]>> = {
  idle: points([0, 0], [0, 0], [-16, 0], [16, 0], [0, -14], [0, 12], [-12, -10], [12, -10], [-10, 10], [10, 8]),
  thinking: points([14, 8], [12, 6], [16, 4], [14, 10]),
  sad: points([0, 16], [-6, 14], [6, 14], [0, 18]),
  surprised: points([0, -12], [-4, -10], [4, -10], [0, -14]),
  excited: points([0, -10], [-5, -8], [5, -8], [0, -12]),
  confused: points([-16, 0], [16, 4], [-14, 4], [16, 0], [0, 4]),
  wave: points([6, -10], [0, -8], [10, -8]),
  happy: points([0, -8], [4, -6], [-4, -6]),
  talking: points([-8, 2], [0, 0], [-10, 0], [-6, 4]),
  sleeping: points([0, 0]),
};

/** Where the eyes look while the input has the focus: down at it. */
export const INPUT_GAZE: Readonly<GazePoint> = { x: 0, y: 18 };

/** The emotions the idle play picks from. */
export const PLAY_EMOTIONS: readonly Emotion[] = ['wave', 'happy', 'thinking', 'excited', 'surprised', 'confused'];

/** The one-off body animation an emotion plays when set (not quietly). */
export function effectOf(emotion: Emotion): 'bounce' | 'shake' | null {
  if (emotion === 'happy' || emotion === 'excited' || emotion === 'wave') return 'bounce';
  if (emotion === 'confused') return 'shake';
  return null;
}

/** An entry of a list by a random number in [0, 1); the last one for 1 itself. */
export function pick<T>(list: readonly T[], random: number): T {
  const at = Math.min(list.length - 1, Math.max(0, Math.floor(random * list.length)));
  return list[at] as T;
}
