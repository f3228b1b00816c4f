import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The developer tools are compiled only into development builds, made with QUILLMER_DEV_TOOLS=1 (tests switch them
// on in vitest.config.ts). A release build (the default, and `make run`) holds none of their code.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
