/**
 * The assistant window's conversation, driven by hand: a stand-in host whose
 * events the test sends, a prompt builder the test answers or fails, and a
 * clock the test winds. Covers the history (dedupe, ten entries, the arrow
 * round trip), the flow of one answer, Stop before the first piece, a failed
 * read and a failed generation, the questions that must reach no model, and
 * the character's sleep.
 */
import { describe, expect, it } from 'vitest';
import { deferred, type Deferred } from '../../test/deferred';
import { manualTimers } from '../../test/timers';
import { createIvraChat, TIMES, withQuestion, type IvraDeps } from './chat';

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A host whose events the test emits and whose generation calls it answers. */
function standIn(options: { prompt?: (question: string) => Promise<string> } = {}) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const generations: Deferred<null>[] = [];
  const prompts: { question: string; intentText?: string }[] = [];
  const { timers, advance } = manualTimers();
  const clock = { advance };
  const deps: IvraDeps = {
    invoke: (command, args) => {
      calls.push({ command, args });
      if (command !== 'run_ai_query') return Promise.resolve(null);
      const d = deferred<null>();
      generations.push(d);
      return d.promise;
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
      });
    },
    buildPrompt: (question, intentText) => {
      prompts.push({ question, intentText });
      return options.prompt ? options.prompt(question) : Promise.resolve(`figures for ${question}`);
    },
    text: (key) => ({ 'ivra.oops': 'Oops:', 'ivra.errorPrefix': 'Error:' })[key],
    timers,
    random: () => 0.5,
  };
  const emit = (event: string, payload: unknown) => {
    for (const h of [...(handlers.get(event) ?? [])]) h(payload);
  };
  const listeners = () => [...handlers.values()].reduce((n, s) => n + s.size, 0);
  const queries = () => calls.filter((c) => c.command === 'run_ai_query');
  return { deps, emit, calls, queries, generations, prompts, clock, listeners };
}

describe('the question history', () => {
  it.each([
    [[], 'a', ['a']],
    [['b', 'a'], 'a', ['a', 'b']],
    [['a', 'b'], 'a', ['a', 'b']],
    [['1', '2', '3', '4', '5', '6', '7', '8', '9', '10'], '11', ['11', '1', '2', '3', '4', '5', '6', '7', '8', '9']],
    [['1', '2', '3', '4', '5', '6', '7', '8', '9', '10'], '10', ['10', '1', '2', '3', '4', '5', '6', '7', '8', '9']],
  ])('%j after asking %j is %j', (history, question, after) => {
    expect(withQuestion(history, question)).toEqual(after);
  });

  it('keeps one entry, moved to the front, for a question asked twice', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    for (const q of ['Top sellers?', 'Low stock?', 'Top sellers?']) {
      void chat.send({ text: q });
      await settle();
      host.emit('ai:done', null);
      host.generations.at(-1)?.resolve(null);
      await settle();
    }
    expect(chat.store.getState().history).toEqual(['Top sellers?', 'Low stock?']);
  });

  it('gives back exactly the text being typed after arrow up then arrow down', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    for (const q of ['first', 'second']) {
      void chat.send({ text: q });
      await settle();
      host.emit('ai:done', null);
      host.generations.at(-1)?.resolve(null);
      await settle();
    }
    chat.setInput('half a quest');
    const steps = (['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown'] as const).map((key) => {
      const used = chat.browseHistory(key);
      return [used, chat.store.getState().input];
    });
    expect(steps).toEqual([
      [true, 'second'],
      [true, 'first'],
      [true, 'first'],
      [true, 'second'],
      [true, 'half a quest'],
      [false, 'half a quest'],
    ]);
    expect(chat.store.getState().historyIndex).toBe(-1);
  });

  it('does nothing on arrow up with no history', () => {
    const chat = createIvraChat(standIn().deps);
    chat.setInput('typed');
    expect(chat.browseHistory('ArrowUp')).toBe(false);
    expect(chat.store.getState()).toMatchObject({ input: 'typed', historyIndex: -1, savedInput: '' });
  });
});

describe('asking', () => {
  it('streams the answer into the bubble, keeping the last answer until the first piece of the next', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    chat.start();
    chat.setInput('  How is today?  ');
    void chat.send();
    await settle();
    expect(host.queries()).toEqual([
      { command: 'run_ai_query', args: { systemPrompt: 'figures for How is today?', userMessage: 'How is today?', maxTokens: 512 } },
    ]);
    expect(chat.store.getState()).toMatchObject({ busy: true, input: '', status: 'thinking', emotion: 'thinking' });
    host.emit('ai:token', 'Sales ');
    expect(chat.store.getState()).toMatchObject({ status: 'responding', emotion: 'talking', unseen: true, shownAnswer: 'Sales ' });
    host.emit('ai:token', 'are up.');
    host.emit('ai:done', null);
    host.generations[0]?.resolve(null);
    await settle();
    expect(chat.store.getState()).toMatchObject({ busy: false, status: 'ready', emotion: 'happy', answer: 'Sales are up.' });
    expect(host.listeners()).toBe(0);
    host.clock.advance(TIMES.happyBack);
    expect(chat.store.getState().emotion).toBe('idle');

    void chat.send({ text: 'Low stock?', intentText: 'What items are low on stock?' });
    await settle();
    expect(host.prompts.at(-1)).toEqual({ question: 'Low stock?', intentText: 'What items are low on stock?' });
    expect(chat.store.getState()).toMatchObject({ answer: '', shownAnswer: 'Sales are up.' });
    host.emit('ai:token', 'None.');
    expect(chat.store.getState().shownAnswer).toBe('None.');
    chat.dispose();
  });

  it('ignores an empty question and one asked while another is answered', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    chat.setInput('   ');
    await chat.send();
    void chat.send({ text: 'one' });
    await settle();
    void chat.send({ text: 'two' });
    await settle();
    expect(host.queries().map((c) => c.args?.userMessage)).toEqual(['one']);
    expect(chat.store.getState().history).toEqual(['one']);
  });

  it('on Stop before the first piece shows ready at once and happy when the stopped generation is done', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    void chat.send({ text: 'Weekly trend?' });
    await settle();
    chat.stop();
    expect(host.calls.at(-1)?.command).toBe('cancel_ai_query');
    expect(chat.store.getState()).toMatchObject({ busy: false, status: 'ready', emotion: 'idle', answer: '' });
    host.emit('ai:done', null);
    host.generations[0]?.resolve(null);
    await settle();
    expect(chat.store.getState()).toMatchObject({ busy: false, status: 'ready', emotion: 'happy' });
  });

  it('sends nothing to the model for a question stopped while its figures are read', async () => {
    const read = deferred<string>();
    const host = standIn({ prompt: () => read.promise });
    const chat = createIvraChat(host.deps);
    void chat.send({ text: 'Best day?' });
    await settle();
    chat.stop();
    read.resolve('figures');
    await settle();
    expect(host.queries()).toEqual([]);
    expect(host.listeners()).toBe(0);
    expect(chat.store.getState()).toMatchObject({ busy: false, status: 'ready', answer: '' });
  });

  it('starts a question asked after a Stop only once the stopped generation has ended, untouched by its events', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    void chat.send({ text: 'first' });
    await settle();
    host.emit('ai:token', 'One ');
    chat.stop();
    void chat.send({ text: 'second' });
    await settle();
    expect(host.queries()).toHaveLength(1);
    // The stopped generation ends: its done changes nothing of the new question.
    host.emit('ai:done', null);
    host.generations[0]?.resolve(null);
    await settle();
    expect(host.queries().map((c) => c.args?.userMessage)).toEqual(['first', 'second']);
    expect(chat.store.getState()).toMatchObject({ busy: true, status: 'thinking', shownAnswer: 'One ' });
    host.emit('ai:token', 'Two');
    expect(chat.store.getState()).toMatchObject({ answer: 'Two', status: 'responding' });
  });

  it.each([
    {
      name: 'a failing read shows Error: with its text and sends nothing to the model',
      prompt: () => Promise.reject(new Error('no such table: orders')),
      generation: undefined,
      answer: 'Error: no such table: orders',
      queries: 0,
    },
    {
      name: 'no model loaded shows Error: with the refusal',
      prompt: undefined,
      generation: (host: ReturnType<typeof standIn>) => host.generations[0]?.reject('Model not loaded.'),
      answer: 'Error: Model not loaded.',
      queries: 1,
    },
    {
      name: 'a generation failing sends its error and rejects: the rejection sets the last text',
      prompt: undefined,
      generation: (host: ReturnType<typeof standIn>) => {
        host.emit('ai:error', 'Decode Error 1: NoKvCacheSlot');
        host.generations[0]?.reject('Decode Error 1: NoKvCacheSlot');
      },
      answer: 'Error: Decode Error 1: NoKvCacheSlot',
      queries: 1,
    },
  ])('$name', async ({ prompt, generation, answer, queries }) => {
    const host = standIn({ prompt });
    const chat = createIvraChat(host.deps);
    chat.start();
    void chat.send({ text: 'How is today?' });
    await settle();
    generation?.(host);
    await settle();
    expect(host.queries()).toHaveLength(queries);
    expect(host.listeners()).toBe(0);
    expect(chat.store.getState()).toMatchObject({ busy: false, answer, status: 'ready', emotion: 'confused', effect: 'shake' });
    host.clock.advance(TIMES.errorBack);
    expect(chat.store.getState()).toMatchObject({ emotion: 'idle', status: 'ready', effect: null });
    chat.dispose();
  });

  it('shows an error event alone as Oops: with its text and "had an error" until 4 s later', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    chat.start();
    void chat.send({ text: 'How is today?' });
    await settle();
    host.emit('ai:error', 'Insufficient Space of 600');
    expect(chat.store.getState()).toMatchObject({ busy: false, answer: 'Oops: Insufficient Space of 600', status: 'hadError', emotion: 'confused' });
    host.clock.advance(TIMES.errorBack - 1);
    expect(chat.store.getState().status).toBe('hadError');
    host.clock.advance(1);
    expect(chat.store.getState()).toMatchObject({ status: 'ready', emotion: 'idle' });
    chat.dispose();
  });
});

describe('the character', () => {
  it('falls asleep after 12 s without activity, closing the panel, but not while an answer arrives', async () => {
    const host = standIn();
    const chat = createIvraChat(host.deps);
    chat.start();
    chat.togglePanel();
    host.clock.advance(TIMES.sleepAfter - 1);
    chat.activity();
    host.clock.advance(TIMES.sleepAfter - 1);
    expect(chat.store.getState()).toMatchObject({ emotion: expect.not.stringMatching('sleeping') as unknown, panelOpen: true });

    void chat.send({ text: 'Top sellers?' });
    await settle();
    host.clock.advance(60_000);
    expect(chat.store.getState()).toMatchObject({ busy: true, panelOpen: true });
    expect(chat.store.getState().emotion).not.toBe('sleeping');

    host.emit('ai:done', null);
    host.generations[0]?.resolve(null);
    await settle();
    host.clock.advance(TIMES.sleepAfter);
    expect(chat.store.getState()).toMatchObject({ emotion: 'sleeping', panelOpen: false });
    chat.activity();
    expect(chat.store.getState().emotion).toBe('idle');
    chat.dispose();
  });

  it('blinks for 135 ms after 2.5 to 5.5 s, and bounces for 700 ms when set happy', () => {
    const host = standIn();
    const blinking = createIvraChat({ ...host.deps, random: () => 0 });
    blinking.start();
    host.clock.advance(2499);
    expect(blinking.store.getState().blinking).toBe(false);
    host.clock.advance(1);
    expect(blinking.store.getState().blinking).toBe(true);
    host.clock.advance(135);
    expect(blinking.store.getState().blinking).toBe(false);
    blinking.setEmotion('happy');
    expect(blinking.store.getState().effect).toBe('bounce');
    host.clock.advance(700);
    expect(blinking.store.getState().effect).toBe(null);
    blinking.setEmotion('happy', true);
    expect(blinking.store.getState().effect).toBe(null);
    blinking.dispose();
  });

  it('looks at the input while it has the focus, and around the emotion\'s points again after', () => {
    const host = standIn();
    const chat = createIvraChat({ ...host.deps, random: () => 0.25 });
    chat.start();
    chat.inputFocus(true);
    host.clock.advance(10_000);
    expect(chat.store.getState().gaze).toEqual({ x: 0, y: 18 });
    chat.inputFocus(false);
    // The idle list's third point for 0.25 of ten points.
    expect(chat.store.getState().gaze).toEqual({ x: -16, y: 0 });
    chat.dispose();
  });
});
