import { describe, expect, it } from 'vitest';
import { SseParser, type SseMessage } from './sse';

const stream =
  ': comment lines are ignored\r\n' +
  'event: test:ping\r\ndata: {"n":1}\r\n\r\n' +
  'data: first\ndata: second\n\n' +
  'event: lonely\n\n' + // no data: nothing is dispatched, and the name does not leak on
  'data:no-space\r\r' +
  'event: bare\ndata\n\n' +
  'data: never terminated';

const expected: SseMessage[] = [
  { event: 'test:ping', data: '{"n":1}' },
  { event: 'message', data: 'first\nsecond' },
  { event: 'message', data: 'no-space' },
  { event: 'bare', data: '' },
];

function parse(chunks: string[]): SseMessage[] {
  const out: SseMessage[] = [];
  const parser = new SseParser((m) => out.push(m));
  for (const chunk of chunks) parser.push(chunk);
  return out;
}

describe('SseParser', () => {
  it('reads the stream in one chunk', () => {
    expect(parse([stream])).toEqual(expected);
  });

  it('reads the stream one character at a time', () => {
    expect(parse(Array.from({ length: stream.length }, (_, i) => stream.charAt(i)))).toEqual(expected);
  });

  it('gives the same messages wherever the stream is cut in two', () => {
    for (let i = 0; i <= stream.length; i++) {
      expect(parse([stream.slice(0, i), stream.slice(i)]), `cut at ${i}`).toEqual(expected);
    }
  });
});
