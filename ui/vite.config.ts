import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { TEST_LIMIT_MS } from './test/limits'

export default defineConfig({
  plugins: [vue(), tailwindcss()],
  // The host serves the files by exact path from the executable.
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
  },
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'e2e/**'],
    environment: 'node',
    // Web storage that does not depend on the Node.js running the tests.
    setupFiles: ['test/webStorage.ts'],
    // Hang detectors only (test/limits.ts).
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
})
