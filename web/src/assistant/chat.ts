/**
 * The assistant window's conversation and its character's life, without
 * React: asking (the prompt with the business's figures, the streamed
 * answer, Stop), the question history with its arrow keys, the status line,
 * and the emotion with its blink, gaze, sleep and idle-play timers.
 *
 * The host's commands and events, the prompt builder, the texts, the timers
 * and the randomness are handed in, so every step can be driven by a test.
 *
 * Rules kept beyond the plain flow:
 * - Nothing reaches the model when the prompt cannot be built (a failing
 *   read): the bubble shows "Error:" and the read's text.
 * - A question stopped before its generation started sends nothing: the
 *   native stop only stops a generation already running, and the next start
 *   clears it.
 * - A question asked right after a Stop waits until the stopped
 *   generation's call has ended: both would otherwise stream into the one
 *   bubble, and the stopped one's "ai:done" would end the new answer.
 * - The events of an earlier question never change the state of a later
 *   one; an earlier question only unsubscribes itself.
 * Nothing is kept across reloads: each page load starts fresh.
 */
import { createStore, type StoreApi } from 'zustand/vanilla';
import { REAL_TIMERS, type Timers } from '../lib/timers';
import { effectOf, GAZE_POINTS, INPUT_GAZE, pick, PLAY_EMOTIONS, type Emotion, type GazePoint } from './character';

export type IvraStatus = 'ready' | 'thinking' | 'responding' | 'hadError';

export interface IvraState {
  emotion: Emotion;
  blinking: boolean;
  effect: 'bounce' | 'shake' | null;
  /** The answer being received. */
  answer: string;
  /** The bubble's text: follows `answer` when that is not empty, so the last answer stays until a new one begins. */
  shownAnswer: string;
  busy: boolean;
  input: string;
  status: IvraStatus;
  panelOpen: boolean;
  /** Answer text arrived while the panel was closed. */
  unseen: boolean;
  gaze: GazePoint;
  gazeOverride: GazePoint | null;
  expanded: boolean;
  /** Last questions, newest first, at most 10, no two equal. */
  history: string[];
  /** -1 while not browsing the history. */
  historyIndex: number;
  savedInput: string;
}

export const HISTORY_SIZE = 10;
export const MAX_TOKENS = 512;

/** Times of the character, in milliseconds. */
export const TIMES = {
  effect: 700,
  blinkAfter: [2500, 3000],
  blinkFor: 135,
  gazeIdle: [1400, 2400],
  gazeOther: [2200, 2800],
  sleepAfter: 12_000,
  play: [9000, 9000],
  playBack: [2800, 1400],
  happyBack: 3500,
  errorBack: 4000,
} as const;

/** The suggested questions, in order: the label and the question's keys under `ivra.suggestions`. */
export const SUGGESTIONS = [
  ['todayLabel', 'todayQ'],
  ['lowStockLabel', 'lowStockQ'],
  ['topSellersLabel', 'topSellersQ'],
  ['weeklyLabel', 'weeklyQ'],
  ['bestDayLabel', 'bestDayQ'],
] as const;

export interface IvraDeps {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The system prompt of a question; `intentText` picks the figures when given (a suggestion's English question). */
  buildPrompt(question: string, intentText?: string): Promise<string>;
  /** A message's text in the current language. */
  text(key: 'ivra.oops' | 'ivra.errorPrefix'): string;
  timers?: Timers;
  /** Numbers in [0, 1). */
  random?: () => number;
}

export interface Question {
  /** What is asked, as shown in the history. */
  text: string;
  /** The English question of a suggestion, whose keywords pick the figures. */
  intentText?: string;
}

export interface IvraChat {
  store: StoreApi<IvraState>;
  /** Starts the timers; `dispose` stops them all. */
  start(): void;
  dispose(): void;
  /** Asks a suggestion, or the input when none is given. */
  send(question?: Question): Promise<void>;
  stop(): void;
  setInput(text: string): void;
  /** Arrow up and down in the input; true when the key was used. */
  browseHistory(key: 'ArrowUp' | 'ArrowDown'): boolean;
  togglePanel(): void;
  setExpanded(open: boolean): void;
  /** The input gained (true) or lost the focus. */
  inputFocus(focused: boolean): void;
  /** Mouse movement, a key, the pointer on the character: wakes it and restarts the sleep count. */
  activity(): void;
  setEmotion(emotion: Emotion, quiet?: boolean): void;
}

export function initialIvraState(): IvraState {
  return {
    emotion: 'idle',
    blinking: false,
    effect: null,
    answer: '',
    shownAnswer: '',
    busy: false,
    input: '',
    status: 'ready',
    panelOpen: false,
    unseen: false,
    gaze: { x: 0, y: 0 },
    gazeOverride: null,
    expanded: false,
    history: [],
    historyIndex: -1,
    savedInput: '',
  };
}

/** The history with a question put first: an equal older entry removed, at most 10 kept. */
export function withQuestion(history: readonly string[], question: string): string[] {
  return [question, ...history.filter((q) => q !== question)].slice(0, HISTORY_SIZE);
}

const errorText = (err: unknown): string => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err));

/** One question on its way: its subscriptions and whether it was stopped before its generation began. */
interface Run {
  id: number;
  offs: (() => void)[];
  stopped: boolean;
  started: boolean;
}

export function createIvraChat(deps: IvraDeps): IvraChat {
  const timers = deps.timers ?? REAL_TIMERS;
  const random = deps.random ?? Math.random;
  const store = createStore<IvraState>()(() => initialIvraState());
  const get = store.getState;
  const set = (patch: Partial<IvraState>) => {
    // The bubble keeps the last answer until the first piece of the next one.
    store.setState(patch.answer ? { ...patch, shownAnswer: patch.answer } : patch);
  };
  const between = ([base, spread]: readonly [number, number]) => base + random() * spread;

  let running = false;
  const slots = new Map<string, unknown>();
  /** One timer per name: a new one replaces the old. */
  function after(name: string, ms: number, fn: () => void): void {
    cancel(name);
    if (!running) return;
    slots.set(
      name,
      timers.setTimeout(() => {
        slots.delete(name);
        fn();
      }, ms),
    );
  }
  function cancel(name: string): void {
    if (!slots.has(name)) return;
    timers.clearTimeout(slots.get(name));
    slots.delete(name);
  }

  const asleep = () => get().emotion === 'sleeping';

  function setEmotion(emotion: Emotion, quiet = false): void {
    const changed = emotion !== get().emotion;
    set({ emotion });
    const effect = quiet ? null : effectOf(emotion);
    if (effect) {
      set({ effect });
      after('effect', TIMES.effect, () => { set({ effect: null }); });
    }
    if (changed) restartGaze();
  }

  function scheduleBlink(): void {
    after('blink', between(TIMES.blinkAfter), () => {
      set({ blinking: true });
      after('blink', TIMES.blinkFor, () => {
        set({ blinking: false });
        scheduleBlink();
      });
    });
  }

  function restartGaze(): void {
    cancel('gaze');
    const { gazeOverride } = get();
    if (gazeOverride) {
      set({ gaze: gazeOverride });
      return;
    }
    const look = () => {
      const { emotion } = get();
      set({ gaze: pick(GAZE_POINTS[emotion], random()) });
      after('gaze', between(emotion === 'idle' ? TIMES.gazeIdle : TIMES.gazeOther), look);
    };
    look();
  }

  function restartSleep(): void {
    cancel('sleep');
    if (get().busy) return;
    after('sleep', TIMES.sleepAfter, () => {
      if (get().busy) return;
      setEmotion('sleeping', true);
      set({ panelOpen: false });
    });
  }

  function schedulePlay(): void {
    after('play', between(TIMES.play), () => {
      if (!get().busy && !asleep()) {
        setEmotion(pick(PLAY_EMOTIONS, random()));
        after('back', between(TIMES.playBack), () => {
          if (!asleep() && !get().busy) setEmotion('idle', true);
        });
      }
      schedulePlay();
    });
  }

  let runs = 0;
  let current: Run | undefined;
  /** The last generation's call, settled either way: the next question waits for it. */
  let lastGeneration: Promise<unknown> = Promise.resolve();

  // Read through a call: the flag changes while a question awaits its steps.
  const stopped = (run: Run) => run.stopped;
  const unsubscribe = (run: Run) => {
    for (const off of run.offs.splice(0)) off();
  };
  const isCurrent = (run: Run) => current === run;

  function failed(run: Run, answer: string, status: IvraStatus): void {
    set({ busy: false, answer, status });
    setEmotion('confused');
    after('back', TIMES.errorBack, () => {
      if (!isCurrent(run) || get().busy) return;
      setEmotion('idle', true);
      set({ status: 'ready' });
    });
    restartSleep();
  }

  async function send(question?: Question): Promise<void> {
    const text = (question?.text ?? get().input).trim();
    if (text === '' || get().busy) return;
    set({ history: withQuestion(get().history, text), historyIndex: -1, savedInput: '' });
    set({ busy: true, input: '', gazeOverride: null, answer: '', status: 'thinking' });
    cancel('sleep');
    cancel('back');
    // A change of emotion looks around afresh; without one the cleared override still must.
    if (get().emotion === 'thinking') restartGaze();
    else setEmotion('thinking', true);
    const run: Run = { id: ++runs, offs: [], stopped: false, started: false };
    current = run;
    let buffer = '';

    await lastGeneration;
    if (stopped(run)) return;
    const handlers: [string, (payload: unknown) => void][] = [
      [
        'ai:token',
        (piece) => {
          if (!isCurrent(run) || typeof piece !== 'string') return;
          if (buffer === '') {
            setEmotion('talking');
            set({ status: 'responding' });
          }
          buffer += piece;
          set({ answer: buffer, ...(get().panelOpen ? {} : { unseen: true }) });
        },
      ],
      [
        'ai:done',
        () => {
          unsubscribe(run);
          if (!isCurrent(run)) return;
          set({ busy: false, status: 'ready' });
          setEmotion('happy');
          after('back', TIMES.happyBack, () => {
            if (isCurrent(run) && !get().busy && !asleep()) setEmotion('idle', true);
          });
          restartSleep();
        },
      ],
      [
        'ai:error',
        (payload) => {
          unsubscribe(run);
          if (isCurrent(run)) failed(run, `${deps.text('ivra.oops')} ${errorText(payload)}`, 'hadError');
        },
      ],
    ];
    try {
      run.offs = await Promise.all(handlers.map(([event, handler]) => deps.listen(event, handler)));
      if (stopped(run)) {
        unsubscribe(run);
        return;
      }
      const systemPrompt = await deps.buildPrompt(text, question?.intentText);
      if (stopped(run)) {
        unsubscribe(run);
        return;
      }
      run.started = true;
      const generation = deps.invoke('run_ai_query', { systemPrompt, userMessage: text, maxTokens: MAX_TOKENS });
      lastGeneration = generation.catch(() => undefined);
      await generation;
    } catch (err) {
      unsubscribe(run);
      if (isCurrent(run) && !(stopped(run) && !run.started)) failed(run, `${deps.text('ivra.errorPrefix')} ${errorText(err)}`, 'ready');
    }
  }

  function stop(): void {
    const run = current;
    if (!get().busy || !run) return;
    run.stopped = true;
    deps.invoke('cancel_ai_query').catch(() => undefined);
    set({ busy: false, status: 'ready' });
    setEmotion('idle', true);
    restartSleep();
  }

  function browseHistory(key: 'ArrowUp' | 'ArrowDown'): boolean {
    const { history, historyIndex, input, savedInput } = get();
    if (key === 'ArrowUp') {
      if (history.length === 0) return false;
      const index = Math.min(historyIndex + 1, history.length - 1);
      set({ historyIndex: index, input: history[index] ?? '', ...(historyIndex === -1 ? { savedInput: input } : {}) });
      return true;
    }
    if (historyIndex === -1) return false;
    const index = historyIndex - 1;
    if (index < 0) set({ historyIndex: -1, input: savedInput });
    else set({ historyIndex: index, input: history[index] ?? '' });
    return true;
  }

  function activity(): void {
    if (asleep()) setEmotion('idle', true);
    restartSleep();
  }

  return {
    store,
    start() {
      if (running) return;
      running = true;
      scheduleBlink();
      restartGaze();
      restartSleep();
      schedulePlay();
    },
    dispose() {
      running = false;
      for (const name of [...slots.keys()]) cancel(name);
      if (current) unsubscribe(current);
    },
    send,
    stop,
    setInput(text) {
      set({ input: text });
      activity();
    },
    browseHistory,
    togglePanel() {
      const open = !get().panelOpen;
      set(open ? { panelOpen: true, unseen: false } : { panelOpen: false });
      activity();
    },
    setExpanded(open) {
      set({ expanded: open });
    },
    inputFocus(focused) {
      set({ gazeOverride: focused ? { ...INPUT_GAZE } : null });
      restartGaze();
      if (focused) activity();
    },
    activity,
    setEmotion,
  };
}
