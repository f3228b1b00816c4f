import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

/**
 * The application's script (the start module and what it imports) is fetched
 * and compiled while the entry still reads the page's storage: the entry
 * must not run it before then, but the browser need not wait to load it.
 */
const appPage = fileURLToPath(new URL('./index.html', import.meta.url));

function preloadStart(): Plugin {
  return {
    name: 'quillmer-preload-start',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const bundle = ctx.bundle;
        // Only the application's own page loads the application (test harnesses build pages of their own).
        if (!bundle || ctx.filename !== appPage) return [];
        const chunks = new Map(Object.values(bundle).flatMap((c) => (c.type === 'chunk' ? [[c.fileName, c] as const] : [])));
        const start = [...chunks.values()].find((c) => c.facadeModuleId?.endsWith('/src/start.tsx'));
        if (!start) throw new Error('the build has no chunk of src/start.tsx to preload');
        // The entry's own imports are in the page already.
        const entry = new Set([...chunks.values()].filter((c) => c.isEntry).flatMap((c) => [c.fileName, ...c.imports]));
        const files: string[] = [];
        const visit = (name: string) => {
          if (files.includes(name) || entry.has(name)) return;
          files.push(name);
          for (const dep of chunks.get(name)?.imports ?? []) visit(dep);
        };
        visit(start.fileName);
        return files.map((file) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${file}` }, injectTo: 'head' as const }));
      },
    },
  };
}

// The developer tools are compiled only into development builds, made with QUILLMER_DEV_TOOLS=1 (tests switch them
// on in vitest.config.ts). A release build (the default, and `make run`) holds none of their code.
export default defineConfig({
  plugins: [react(), tailwindcss(), preloadStart()],
  base: '/',
  define: {
    __QM_DEV_TOOLS__: JSON.stringify(process.env.QUILLMER_DEV_TOOLS === '1'),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The polyfill would add inline code that the native CSP hashes do not cover.
    modulePreload: { polyfill: false },
  },
});
