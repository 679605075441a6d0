import { defineConfig } from 'vitest/config'

// Benchmarks that drive the real window; they print figures and assert nothing
// about speed. Run with bench/window.sh.
export default defineConfig({
  test: {
    include: ['bench/**/*.window.ts'],
    // Limits only a hang reaches: on a busy machine one benchmark can take many minutes.
    testTimeout: 3_600_000,
    hookTimeout: 3_600_000,
    fileParallelism: false,
    environment: 'node',
  },
})
