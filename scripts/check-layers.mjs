#!/usr/bin/env node
// Checks that the front end's folders import only folders below them and that
// no files of it import each other in a circle. Reads the imports of
// web/src/**/*.ts(x), tests left out, as text: static, type-only, re-exports
// and import(). Prints each offending import and exits 1.
//   node scripts/check-layers.mjs [--src DIR]
//   node scripts/check-layers.mjs --layers   (prints LAYERS as JSON)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// From the bottom up. A folder may import only folders on a lower line; the
// folders of one line stand beside each other and import none of each other.
// '.' is the files at the top of web/src (the start-up), above everything.
export const LAYERS = [
  ['host', 'messages'],
  ['i18n', 'diagnostics'],
  ['lib'],
  ['phone', 'workspace'],
  ['data'],
  ['settings'],
  ['access'],
  ['auth'],
  ['ui'],
  ['dialogs', 'print'],
  ['search'],
  ['catalogue', 'lan', 'sync'],
  ['ledger', 'notifications'],
  ['parties'],
  ['pos'],
  ['invoicing', 'assistant'],
  ['purchasing'],
  ['reports'],
  ['dashboard', 'admin'],
  ['tools', 'setup'],
  ['signin'],
  ['shell'],
  ['.'],
];

// What is still left to untie. Each entry is one import, 'from -> to', or one
// circle, its files joined by ' ~ '. The check reports them, and fails when
// one of them no longer occurs, so the list only shrinks.
export const ALLOWED = [];

const here = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir) {
  const out = [];
  (function walk(d) {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts')) out.push(p);
    }
  })(dir);
  return out.sort();
}

// Comments are blanked first, so an import written in a comment counts for nothing.
const stripComments = (s) => s.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|[^:'"`\\])\/\/[^\n]*/g, '$1');
const IMPORT = /(?:^|[;\n}])\s*(?:import|export)\s[^'"`;]*?\bfrom\s*['"](\.[^'"]*)['"]|\bimport\s*\(\s*['"](\.[^'"]*)['"]\s*\)|(?:^|\n)\s*import\s+['"](\.[^'"]*)['"]/g;

export function readImports(src) {
  const files = sourceFiles(src);
  const known = new Set(files);
  const resolveSpec = (from, spec) => {
    const base = resolve(dirname(from), spec);
    for (const c of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) if (known.has(c)) return c;
    return null;
  };
  const imports = [];
  for (const f of files) {
    for (const m of stripComments(readFileSync(f, 'utf8')).matchAll(IMPORT)) {
      const target = resolveSpec(f, m[1] ?? m[2] ?? m[3]);
      if (target) imports.push({ from: relative(src, f), to: relative(src, target) });
    }
  }
  return { files: files.map((f) => relative(src, f)), imports };
}

export const folderOf = (file) => (file.includes('/') ? file.slice(0, file.indexOf('/')) : '.');

// Tarjan's strongly connected components: each with more than one file is a circle.
function circles(files, imports) {
  const next = new Map(files.map((f) => [f, []]));
  for (const i of imports) next.get(i.from).push(i.to);
  let counter = 0;
  const index = new Map(), low = new Map(), stack = [], onStack = new Set(), found = [];
  const visit = (v) => {
    index.set(v, counter); low.set(v, counter); counter++;
    stack.push(v); onStack.add(v);
    for (const w of next.get(v)) {
      if (!index.has(w)) { visit(w); low.set(v, Math.min(low.get(v), low.get(w))); }
      else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const part = [];
      let w;
      do { w = stack.pop(); onStack.delete(w); part.push(w); } while (w !== v);
      if (part.length > 1) found.push(part.sort());
    }
  };
  for (const f of files) if (!index.has(f)) visit(f);
  return found;
}

export function checkLayers(src, layers = LAYERS, allowed = ALLOWED) {
  const { files, imports } = readImports(src);
  const level = new Map();
  layers.forEach((line, n) => { for (const folder of line) level.set(folder, n); });
  const problems = [];
  const unplaced = new Set();
  const upward = [];
  for (const i of imports) {
    const a = folderOf(i.from), b = folderOf(i.to);
    if (a === b) continue;
    if (!level.has(a)) { unplaced.add(a); continue; }
    if (!level.has(b)) { unplaced.add(b); continue; }
    if (level.get(b) >= level.get(a)) upward.push(`${i.from} -> ${i.to}`);
  }
  for (const f of unplaced) problems.push(`web/src/${f} has no place in the layers: add it to LAYERS in scripts/check-layers.mjs`);
  const allowedSet = new Set(allowed);
  const used = new Set();
  const tolerated = [];
  for (const u of [...new Set(upward)]) {
    if (allowedSet.has(u)) { used.add(u); tolerated.push(u); continue; }
    const [a, b] = u.split(' -> ').map(folderOf);
    const side = level.get(a) === level.get(b) ? 'beside it' : 'above it';
    problems.push(`${u}: ${a} imports ${b}, which stands ${side}`);
  }
  for (const c of circles(files, imports)) {
    const key = c.join(' ~ ');
    if (allowedSet.has(key)) { used.add(key); tolerated.push(key); continue; }
    const inCircle = new Set(c);
    const links = imports.filter((i) => inCircle.has(i.from) && inCircle.has(i.to)).map((i) => `  ${i.from} -> ${i.to}`);
    problems.push(`these files import each other in a circle:\n${[...new Set(links)].join('\n')}`);
  }
  for (const a of allowed) if (!used.has(a)) problems.push(`${a}: allowed in ALLOWED but no longer found; take it off the list`);
  return { problems, tolerated, files: files.length, imports: imports.length };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url) && process.argv.includes('--layers')) {
  console.log(JSON.stringify(LAYERS));
} else if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--src');
  const src = resolve(at > 0 ? process.argv[at + 1] : join(here, '..', 'web', 'src'));
  const { problems, tolerated, files, imports } = checkLayers(src);
  for (const t of tolerated) console.log(`still allowed: ${t}`);
  for (const p of problems) console.log(`LAYERS: ${p}`);
  console.log(`${files} files, ${imports} imports: ${problems.length ? `${problems.length} problems` : 'every import points down, no circles'}` +
    (tolerated.length ? ` (${tolerated.length} still allowed)` : ''));
  process.exit(problems.length ? 1 : 0);
}
