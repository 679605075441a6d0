import { defineConfig } from 'vitest/config'

// Benchmarks that drive the real window; they print figures and assert nothing
// about speed. Run with bench/window.sh.
export default defineConfig({
  test: {
    include: ['bench/**/*.window.ts'],
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    environment: 'node',
  },
})
