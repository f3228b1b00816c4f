/**
 * The palette's ranking helpers: the boost of recent picks, five hits per
 * kind, and which recent picks are offered again.
 */
import { describe, expect, it } from 'vitest';
import type { SearchHit } from '../../search/runtime';
import { addPick, rankPaletteHits, recentBoost, recentSuggestions, type RecentPick } from './store';

const NOW = Date.parse('2025-03-01T12:00:00Z');
const DAY = 86_400_000;
const pick = (key: string, query: string, count: number, ageDays: number, kind: RecentPick['kind'] = 'customer'): RecentPick => ({
  key,
  query,
  kind,
  title: key,
  count,
  at: NOW - ageDays * DAY,
});
const hit = (kind: SearchHit['kind'], id: string, score: number): SearchHit => ({
  kind,
  id,
  title: id,
  subtitle: null,
  code: null,
  amountCents: null,
  ts: null,
  status: null,
  extra: null,
  score,
  exact: false,
});

describe('recent-pick boost', () => {
  it.each([
    ['picked once today', [pick('customer:a', 'bil', 1, 0)], 'bil', 0.06],
    ['picked three times today, capped', [pick('customer:a', 'bil', 3, 0)], 'bil', 0.12],
    ['a query that extends the picked one', [pick('customer:a', 'bil', 1, 0)], 'bilal', 0.06],
    ['a query the picked one extends', [pick('customer:a', 'bilal', 1, 0)], 'BIL ', 0.06],
    ['picked three days ago', [pick('customer:a', 'bil', 1, 3)], 'bil', 0.042],
    ['picked two weeks ago', [pick('customer:a', 'bil', 1, 14)], 'bil', 0.024],
    ['picked two months ago', [pick('customer:a', 'bil', 1, 60)], 'bil', 0.009],
    ['another text', [pick('customer:a', 'bil', 1, 0)], 'sana', 0],
    ['another record', [pick('customer:b', 'bil', 1, 0)], 'bil', 0],
  ])('%s', (_label, recents, text, boost) => {
    expect(recentBoost(recents, 'customer:a', text, NOW)).toBeCloseTo(boost, 6);
  });

  it('ranks a record picked twice for a text above an equal one', () => {
    let recents: RecentPick[] = [];
    recents = addPick(recents, { key: 'customer:b', query: 'Ali', kind: 'customer', title: 'b' }, NOW);
    recents = addPick(recents, { key: 'customer:b', query: 'ali ', kind: 'customer', title: 'b' }, NOW);
    expect(recents).toHaveLength(1);
    expect(recents[0]?.count).toBe(2);
    const ranked = rankPaletteHits([hit('customer', 'a', 1), hit('customer', 'b', 1)], recents, 'ali', NOW);
    expect(ranked.map((h) => h.id)).toEqual(['b', 'a']);
  });
});

describe('palette hits', () => {
  it('keeps at most five of each kind, best first', () => {
    const hits = [...Array.from({ length: 7 }, (_, i) => hit('variant', `v${i}`, i)), hit('customer', 'c', 0.5)];
    const ranked = rankPaletteHits(hits, [], 'x', NOW);
    expect(ranked.filter((h) => h.kind === 'variant').map((h) => h.id)).toEqual(['v6', 'v5', 'v4', 'v3', 'v2']);
    expect(ranked.map((h) => h.id)).toContain('c');
  });
});

describe('recent suggestions', () => {
  it('offers each key once, newest first, only what is still allowed, at most seven', () => {
    const recents = [
      pick('customer:a', 'x', 1, 1),
      pick('customer:a', 'y', 1, 0),
      pick('cmd:go-pos', 'pos', 1, 2, 'command'),
      pick('cmd:new-user', 'user', 1, 3, 'command'),
      pick('invoice:i', 'inv', 1, 4, 'invoice'),
      ...Array.from({ length: 9 }, (_, i) => pick(`customer:n${i}`, 'n', 1, 5 + i)),
    ];
    const got = recentSuggestions(recents, { commands: new Set(['go-pos']), kinds: new Set(['customer']) });
    expect(got.map((p) => p.key)).toEqual(['customer:a', 'cmd:go-pos', 'customer:n0', 'customer:n1', 'customer:n2', 'customer:n3', 'customer:n4']);
    expect(got[0]?.query).toBe('y');
  });
});
