/**
 * The English texts no code names. A text is named when some source file
 * outside the catalogues holds its key as a string, or builds it at run time
 * from a fixed beginning: `prefix.${part}` or 'prefix.' + part names every
 * key under that beginning. Tests are not counted as code.
 *
 * A new unused text fails this test: show it where it belongs, or add it to
 * the kept list with its reason. An entry of the kept list that is named
 * after all fails too, so the list stays short and true. To print every
 * unused text:
 *   npx vitest run src/messages/unusedTexts.test.ts --silent=false
 */
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { en, type MessageTree } from './index';
import { KEPT_UNUSED_TEXTS } from './unusedTexts.kept';

const SRC = fileURLToPath(new URL('..', import.meta.url));

function leaves(tree: MessageTree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([name, value]) => (typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [`${prefix}${name}`]));
}

function codeFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return relative(SRC, path) === 'messages' ? [] : codeFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/**
 * Keys built from a bare namespace name a whole catalogue section unless
 * narrowed here to what the code can build. Every such built name in the
 * code must be listed, so a new one is decided on rather than hiding a
 * section: a pattern of the keys it builds, or null when the section is one
 * family (a key per unit, permission, capability…).
 */
const NAMESPACE_BUILT: Readonly<Record<string, RegExp | null>> = {
  // The time since a branch was last seen (SinceUnit).
  'common.': /^common\.(minsAgo|hoursAgo|daysAgo|weeksAgo)$/,
  // A branch's chip (ShopChip).
  'branches.': /^branches\.(openNow|settingUp|onThisDevice|notOnThisDevice)$/,
  'businessModels.': null,
  'businessTypes.': null,
  'capabilities.': null,
  'permissions.': null,
  'units.': null,
  'customerCategories.': null,
  'nav.': null,
  'reports.': null,
  'setup.': null,
  'ivra.': null,
  'invoicePrint.': null,
};

interface Names {
  whole: Set<string>;
  /** Fixed beginnings of keys built from parts. */
  prefixes: Set<string>;
  /** Templates of fixed text and simple parts, as patterns of the keys they build. */
  patterns: RegExp[];
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** What a source names: whole keys, and the keys built from parts. */
export function namesIn(source: string): Names {
  const whole = new Set<string>();
  const prefixes = new Set<string>();
  const patterns: RegExp[] = [];
  // A quote right before a dotted name and right after it, or before a template's first part; a
  // quote elsewhere (an apostrophe in a comment or in text) cannot pair with it.
  const named = /(['"`])([A-Za-z][\w-]*(?:\.[\w-]*)+)(?:\1(\s*\+)?|(\$\{))/g;
  for (const m of source.matchAll(named)) {
    const text = m[2] ?? '';
    if (m[3] !== undefined) prefixes.add(text);
    else if (m[4] === undefined) whole.add(text);
    else {
      // A template going on with fixed text after its parts is read whole below.
      const rest = source.slice(m.index + m[0].length);
      if (!/^[^{}`]*\}(?:[\w.-]|\$\{[^{}`]*\})*[\w.-]`/.test(rest)) prefixes.add(text);
    }
  }
  // A whole template of name characters and simple parts: `catalog.${section}.editTitle`.
  for (const m of source.matchAll(/`([A-Za-z][\w-]*\.(?:[\w.-]|\$\{[^{}`]*\})*\$\{[^{}`]*\}(?:[\w.-]|\$\{[^{}`]*\})*[\w.-])`/g)) {
    patterns.push(new RegExp(`^${(m[1] ?? '').split(/\$\{[^{}`]*\}/).map(escape).join('.+')}$`));
  }
  // A key whose namespace is chosen at run time: `${ns}.ledgerTitle` names that key of every namespace.
  for (const m of source.matchAll(/`\$\{[^{}`]*\}(\.[\w-]+(?:\.[\w-]+)*)`/g)) patterns.push(new RegExp(`^[^.]+${escape(m[1] ?? '')}$`));
  // A helper building keys from a run-time namespace and a word, t(`${ns}.${key}`): the file's
  // quoted words are the ends of keys of every namespace.
  if (/\bt\(`\$\{[^{}`]*\}\.\$\{[^{}`]*\}`\)/.test(source)) {
    for (const m of source.matchAll(/(['"])([A-Za-z][\w-]*(?:\.[\w-]+)*)\1/g)) patterns.push(new RegExp(`^[^.]+\\.${escape(m[2] ?? '')}$`));
  }
  return { whole, prefixes, patterns };
}

function codeNames(): Names {
  const all: Names = { whole: new Set(), prefixes: new Set(), patterns: [] };
  for (const file of codeFiles(SRC)) {
    const found = namesIn(readFileSync(file, 'utf8'));
    for (const k of found.whole) all.whole.add(k);
    for (const p of found.prefixes) all.prefixes.add(p);
    all.patterns.push(...found.patterns);
  }
  return all;
}

const isNamespace = (prefix: string) => prefix.endsWith('.') && Object.hasOwn(en, prefix.slice(0, -1));

/** The English keys no code names, sorted. */
export function unusedKeys(names: Names = codeNames()): string[] {
  const families = [...names.prefixes].filter((p) => !isNamespace(p) || NAMESPACE_BUILT[p] === null);
  const narrowed = [...names.prefixes].map((p) => NAMESPACE_BUILT[p]).filter((r): r is RegExp => !!r);
  return leaves(en)
    .filter((key) => !names.whole.has(key) && !families.some((p) => key.startsWith(p)) && ![...narrowed, ...names.patterns].some((r) => r.test(key)))
    .sort();
}

describe('unused texts', () => {
  const names = codeNames();
  const unused = unusedKeys(names);
  const kept = new Map(KEPT_UNUSED_TEXTS);

  it('reads keys whole and built from parts', () => {
    const built = namesIn('t(`p.${a}.title`); t(`q.r.${b}`); t(`s.${c ? `x` : `y`}`)');
    expect(built.patterns.map(String)).toEqual([String(/^p\..+\.title$/)]);
    const scoped = namesIn("const k = (key: string) => t(`${ns}.${key}`); k('nameCol'); t(`${ns}.ledger.title`)");
    expect(['customers.nameCol', 'suppliers.ledger.title'].filter((key) => scoped.patterns.some((r) => r.test(key)))).toHaveLength(2);
    expect(scoped.patterns.some((r) => r.test('customers.nameColumn'))).toBe(false);
    expect([...built.prefixes].sort()).toEqual(['q.r.', 's.']);
    const found = namesIn("t('a.b'); t(`c.d.${x}`); t('e.f_' + y); t(\"g.h\"); const s = `i.j`; route('/x'); // it's 'k.l'\n<p>Don't</p>; t('m.n')");
    expect([...found.whole].sort()).toEqual(['a.b', 'g.h', 'i.j', 'k.l', 'm.n']);
    expect([...found.prefixes].sort()).toEqual(['c.d.', 'e.f_']);
  });

  it('knows what every key built from a bare namespace can be', () => {
    expect([...names.prefixes].filter((p) => isNamespace(p) && !(p in NAMESPACE_BUILT)).sort()).toEqual([]);
  });

  it('names every English text, but the kept ones', () => {
    console.info(`${unused.length} unused texts:\n${unused.map((k) => `${k}${kept.has(k) ? ` — ${kept.get(k)}` : ''}`).join('\n')}`);
    expect(unused.filter((k) => !kept.has(k))).toEqual([]);
  });

  it('keeps only texts that are still unused and still in the catalogue, each with its reason', () => {
    const unusedSet = new Set(unused);
    expect(KEPT_UNUSED_TEXTS.filter(([k]) => !unusedSet.has(k)).map(([k]) => k)).toEqual([]);
    expect(KEPT_UNUSED_TEXTS.filter(([, why]) => why.trim().length < 10).map(([k]) => k)).toEqual([]);
    expect(kept.size).toBe(KEPT_UNUSED_TEXTS.length);
  });
});
