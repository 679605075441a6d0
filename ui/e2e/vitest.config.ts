import { defineConfig } from 'vitest/config'

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    // One real window at a time: the driver and Xvfb are shared.
    fileParallelism: false,
    environment: 'node',
  },
})
