/**
 * The assistant's character: a cloud with a face, drawn 350 × 216 from a
 * 1280 × 760 drawing. Its look follows the emotion (eyes, mouth, blush,
 * brows), the blink, the gaze point and the one-off effect; sparkles while
 * awake, "Z" marks while asleep, thought dots while thinking. The body bobs;
 * its shadow turns blue while it works. Nothing here keeps time: the chat
 * (chat.ts) drives every change.
 */
import type { MouseEvent, PointerEvent } from 'react';
import { EXPRESSIONS, MOUTH_PATHS, type Emotion, type GazePoint } from '../character';

export const CHARACTER_WIDTH = 350;
export const CHARACTER_HEIGHT = 216;

const EYES = [552, 696] as const;
const EYE_Y = 478;

export interface CharacterProps {
  emotion: Emotion;
  blinking: boolean;
  effect: 'bounce' | 'shake' | null;
  gaze: GazePoint;
  busy: boolean;
  onDragStart: () => void;
  onPointerEnter: () => void;
}

/** The keyframes the character and the chat button use; reduced motion keeps them still. */
export const IVRA_STYLES = `
@keyframes ivra-bob { 0%, 100% { transform: translateY(0) } 50% { transform: translateY(-10px) } }
@keyframes ivra-bounce { 0%, 100% { transform: translateY(0) } 30% { transform: translateY(-34px) } 60% { transform: translateY(0) } 80% { transform: translateY(-12px) } }
@keyframes ivra-shake { 0%, 100% { transform: translateX(0) } 20%, 60% { transform: translateX(-18px) } 40%, 80% { transform: translateX(18px) } }
@keyframes ivra-twinkle { 0%, 100% { opacity: 0.25; transform: scale(0.8) } 50% { opacity: 1; transform: scale(1.1) } }
@keyframes ivra-rise { 0% { opacity: 0; transform: translateY(20px) } 40% { opacity: 1 } 100% { opacity: 0; transform: translateY(-40px) } }
@keyframes ivra-dot { 0%, 100% { opacity: 0.3 } 50% { opacity: 1 } }
@keyframes ivra-cursor { 0%, 100% { opacity: 1 } 50% { opacity: 0 } }
[data-ivra-body] { animation: ivra-bob 3.2s ease-in-out infinite; transform-box: view-box; }
[data-ivra-effect="bounce"] { animation: ivra-bounce 0.7s ease-out; transform-box: view-box; }
[data-ivra-effect="shake"] { animation: ivra-shake 0.7s ease-in-out; transform-box: view-box; }
[data-ivra-sparkle] { animation: ivra-twinkle 2.4s ease-in-out infinite; transform-box: fill-box; transform-origin: center; }
[data-ivra-rise] { animation: ivra-rise 2.4s ease-in-out infinite; transform-box: fill-box; }
[data-ivra-dots] > span { animation: ivra-dot 1.4s ease-in-out infinite; }
[data-ivra-dots][data-fast] > span { animation-duration: 0.5s; }
[data-ivra-cursor] { animation: ivra-cursor 1s step-end infinite; }
[data-ivra-pupil] { transition: transform 0.55s ease-out; }
@media (prefers-reduced-motion: reduce) {
  [data-ivra-body], [data-ivra-effect], [data-ivra-sparkle], [data-ivra-rise], [data-ivra-dots] > span { animation: none; }
}
`;

function Sparkle({ x, y, size, delay }: { x: number; y: number; size: number; delay: string }) {
  const s = size;
  return (
    <path
      data-ivra-sparkle
      style={{ animationDelay: delay }}
      d={`M ${x} ${y - s} Q ${x + s * 0.18} ${y - s * 0.18} ${x + s} ${y} Q ${x + s * 0.18} ${y + s * 0.18} ${x} ${y + s} Q ${x - s * 0.18} ${y + s * 0.18} ${x - s} ${y} Q ${x - s * 0.18} ${y - s * 0.18} ${x} ${y - s} Z`}
      fill="#fde68a"
    />
  );
}

function Eye({ cx, emotion, blinking, gaze }: { cx: number; emotion: Emotion; blinking: boolean; gaze: GazePoint }) {
  if (emotion === 'sleeping') {
    return <path d={`M ${cx - 24} ${EYE_Y} Q ${cx} ${EYE_Y + 16} ${cx + 24} ${EYE_Y}`} stroke="#1e3a5f" strokeWidth={7} strokeLinecap="round" fill="none" />;
  }
  const { eyeH, eyeRy } = EXPRESSIONS[emotion];
  const ry = blinking ? 1.5 : (eyeH * 1.8) / 2;
  const rx = (eyeRy * 4) / 2;
  return (
    <g>
      <ellipse cx={cx} cy={EYE_Y} rx={rx + 16} ry={ry + 16} fill="#1e3a5f" />
      <g data-ivra-pupil style={{ transform: `translate(${gaze.x}px, ${gaze.y}px)` }}>
        <ellipse cx={cx} cy={EYE_Y} rx={rx} ry={ry} fill="#7dd3fc" filter="url(#ivra-glow)" />
        {!blinking ? <circle cx={cx + rx * 0.35} cy={EYE_Y - ry * 0.4} r={Math.max(2, rx * 0.3)} fill="#ffffff" /> : null}
      </g>
    </g>
  );
}

export function IvraCharacter({ emotion, blinking, effect, gaze, busy, onDragStart, onPointerEnter }: CharacterProps) {
  const look = EXPRESSIONS[emotion];
  const asleep = emotion === 'sleeping';
  const working = busy || emotion === 'talking' || emotion === 'thinking' || emotion === 'excited';
  const browTilt = emotion === 'thinking' ? 8 : 0;
  const browLift = emotion === 'surprised' ? -22 : 0;
  const onMouseDown = (e: MouseEvent) => {
    if (e.button === 0) onDragStart();
  };
  return (
    <svg
      data-ivra-character
      data-ivra-emotion={emotion}
      data-ivra-blinking={blinking ? '' : undefined}
      width={CHARACTER_WIDTH}
      height={CHARACTER_HEIGHT}
      viewBox="0 0 1280 760"
      className="cursor-grab select-none active:cursor-grabbing"
      onMouseDown={onMouseDown}
      onPointerEnter={(_e: PointerEvent) => { onPointerEnter(); }}
      aria-hidden="true"
    >
      <defs>
        <radialGradient id="ivra-cloud" cx="50%" cy="35%" r="70%">
          <stop offset="0%" stopColor="#ffffff" />
          <stop offset="100%" stopColor="#dbeafe" />
        </radialGradient>
        <filter id="ivra-glow" x="-50%" y="-50%" width="200%" height="200%">
          <feGaussianBlur stdDeviation="4" result="blur" />
          <feMerge>
            <feMergeNode in="blur" />
            <feMergeNode in="SourceGraphic" />
          </feMerge>
        </filter>
      </defs>
      <ellipse data-ivra-shadow={working ? 'blue' : 'plain'} cx={624} cy={716} rx={250} ry={24} fill={working ? 'rgba(59,130,246,0.4)' : 'rgba(15,23,42,0.16)'} />
      <g data-ivra-effect={effect ?? undefined}>
        <g data-ivra-body>
          <g fill="url(#ivra-cloud)" stroke="#93c5fd" strokeWidth={6}>
            <circle cx={470} cy={470} r={150} />
            <circle cx={624} cy={392} r={190} />
            <circle cx={790} cy={470} r={150} />
            <rect x={330} y={430} width={600} height={230} rx={115} />
          </g>
          {/* The outline's inner strokes covered by the body's fill. */}
          <g fill="url(#ivra-cloud)">
            <circle cx={470} cy={470} r={146} />
            <circle cx={624} cy={392} r={186} />
            <circle cx={790} cy={470} r={146} />
            <rect x={334} y={434} width={592} height={222} rx={111} />
          </g>
          {look.blush && !asleep ? (
            <g fill="#f9a8d4" opacity={0.7}>
              <ellipse cx={492} cy={548} rx={34} ry={18} />
              <ellipse cx={756} cy={548} rx={34} ry={18} />
            </g>
          ) : null}
          {!asleep ? (
            <g stroke="#1e3a5f" strokeWidth={8} strokeLinecap="round" style={{ transform: `translateY(${browLift}px)` }}>
              <line x1={EYES[0] - 26} y1={418} x2={EYES[0] + 26} y2={418} transform={`rotate(${browTilt} ${EYES[0]} 418)`} />
              <line x1={EYES[1] - 26} y1={418} x2={EYES[1] + 26} y2={418} transform={`rotate(${-browTilt} ${EYES[1]} 418)`} />
            </g>
          ) : null}
          {EYES.map((cx) => (
            <Eye key={cx} cx={cx} emotion={emotion} blinking={blinking} gaze={gaze} />
          ))}
          {look.openO > 0.5 ? (
            <ellipse data-ivra-mouth="open" cx={624} cy={584} rx={26} ry={20} fill="#1e3a5f" opacity={emotion === 'surprised' ? 0.9 : 0.85} />
          ) : (
            <path data-ivra-mouth={look.mouth} d={MOUTH_PATHS[look.mouth]} stroke="#1e3a5f" strokeWidth={8} strokeLinecap="round" fill="none" />
          )}
        </g>
      </g>
      {asleep ? (
        <g fill="#64748b" fontWeight={700} fontFamily="sans-serif">
          <text data-ivra-rise x={880} y={260} fontSize={56}>
            Z
          </text>
          <text data-ivra-rise x={930} y={200} fontSize={44} style={{ animationDelay: '0.8s' }}>
            Z
          </text>
          <text data-ivra-rise x={970} y={150} fontSize={34} style={{ animationDelay: '1.6s' }}>
            Z
          </text>
        </g>
      ) : (
        <g>
          <Sparkle x={352} y={250} size={30} delay="0s" />
          <Sparkle x={930} y={230} size={24} delay="1.2s" />
        </g>
      )}
      {emotion === 'thinking' ? (
        <g fill="#93c5fd">
          <circle data-ivra-rise cx={860} cy={250} r={14} />
          <circle data-ivra-rise cx={905} cy={205} r={18} style={{ animationDelay: '0.6s' }} />
          <circle data-ivra-rise cx={955} cy={155} r={22} style={{ animationDelay: '1.2s' }} />
        </g>
      ) : null}
    </svg>
  );
}
