import { defineConfig } from 'vitest/config'
import { E2E_TEST_LIMIT_MS } from '../test/limits'

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    // Hang detectors only (test/limits.ts).
    testTimeout: E2E_TEST_LIMIT_MS,
    hookTimeout: E2E_TEST_LIMIT_MS,
    // One real window at a time: the driver and Xvfb are shared.
    fileParallelism: false,
    environment: 'node',
  },
})
