// Builds the page into ../dist, which the desktop shell embeds. Every asset stays a hashed file
// under /assets/ (no inlining) so the page works under the shell's content-security policy.
import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  preview: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    // Generous limits: a test is judged by its outcome, and a loaded machine must not fail it.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A worker per core: the main process mostly waits on them, and Vitest's own default (one
    // fewer) runs a single worker on two cores and leaves one of them half idle.
    maxWorkers: availableParallelism(),
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
