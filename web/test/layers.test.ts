/**
 * The layering check that `make test` runs (scripts/check-layers.mjs): the
 * tree as it stands passes, and a copy of it fails, naming the import, once a
 * lower folder imports a higher one or two files import each other.
 */
import { spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const src = fileURLToPath(new URL('../src', import.meta.url));
const script = fileURLToPath(new URL('../../scripts/check-layers.mjs', import.meta.url));
const copies: string[] = [];

afterEach(() => {
  for (const dir of copies.splice(0)) rmSync(dir, { recursive: true, force: true });
});

const check = (dir: string) => {
  const run = spawnSync(process.execPath, [script, '--src', dir], { encoding: 'utf8' });
  return { status: run.status, out: run.stdout + run.stderr };
};

const copyOfSrc = () => {
  const dir = mkdtempSync(join(tmpdir(), 'quillmer-layers-'));
  copies.push(dir);
  cpSync(src, join(dir, 'src'), { recursive: true });
  return join(dir, 'src');
};

describe('the layering check', () => {
  it('passes on the tree as it stands', () => {
    const run = check(src);
    expect(run.out).toContain('every import points down, no circles');
    expect(run.status).toBe(0);
  });

  it.each([
    ['a static import', "import { readKey } from '../shell/navigation';\n"],
    ['a type-only import', "import type { NavItem } from '../shell/navigation';\n"],
    ['a re-export', "export { readKey } from '../shell/navigation';\n"],
    ['a lazy import', "export const later = () => import('../shell/navigation');\n"],
  ])('fails on %s from the kit up into the shell, naming it', (_kind, line) => {
    const copy = copyOfSrc();
    appendFileSync(join(copy, 'ui/planted.ts'), line);
    const run = check(copy);
    expect(run.status).toBe(1);
    expect(run.out).toContain('LAYERS: ui/planted.ts -> shell/navigation.ts: ui imports shell, which stands above it');
  });

  it('fails on two folders of one line importing each other, and leaves a comment alone', () => {
    const copy = copyOfSrc();
    writeFileSync(join(copy, 'lan/planted.ts'), "// import '../sync/engine';\nimport '../sync/engine';\n");
    const run = check(copy);
    expect(run.status).toBe(1);
    expect(run.out).toContain('LAYERS: lan/planted.ts -> sync/engine.ts: lan imports sync, which stands beside it');
    expect(run.out.match(/lan\/planted/g)).toHaveLength(1);
  });

  it('fails on files that import each other in a circle, printing each link', () => {
    const copy = copyOfSrc();
    writeFileSync(join(copy, 'lib/plantedA.ts'), "import { b } from './plantedB';\nexport const a = () => b;\n");
    writeFileSync(join(copy, 'lib/plantedB.ts'), "import { c } from './plantedC';\nexport const b = () => c;\n");
    writeFileSync(join(copy, 'lib/plantedC.ts'), "import { a } from './plantedA';\nexport const c = () => a;\n");
    const run = check(copy);
    expect(run.status).toBe(1);
    expect(run.out).toContain('these files import each other in a circle:\n  lib/plantedA.ts -> lib/plantedB.ts\n  lib/plantedB.ts -> lib/plantedC.ts\n  lib/plantedC.ts -> lib/plantedA.ts');
  });

  it('has the order docs/layers.md writes down', () => {
    const layers = JSON.parse(spawnSync(process.execPath, [script, '--layers'], { encoding: 'utf8' }).stdout) as string[][];
    const doc = readFileSync(fileURLToPath(new URL('../../docs/layers.md', import.meta.url)), 'utf8');
    // Each numbered line names its folders before its colon; the last is the start-up files.
    const folders = (line: string) => [...(line.split(':')[0] ?? '').matchAll(/`([a-z0-9]+)`/g)].map((n) => n[1]);
    const written = [...doc.matchAll(/^\d+\. (.*)$/gm)].map((m) => folders(m[1] ?? ''));
    expect(written.slice(0, -1)).toEqual(layers.slice(0, -1));
  });

  it('fails on a folder that has no place in the layers', () => {
    const copy = copyOfSrc();
    cpSync(join(copy, 'phone'), join(copy, 'fax'), { recursive: true });
    writeFileSync(join(copy, 'fax/planted.ts'), "import '../lib/money';\n");
    const run = check(copy);
    expect(run.status).toBe(1);
    expect(run.out).toContain('web/src/fax has no place in the layers');
  });
});
