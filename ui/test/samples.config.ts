import { defineConfig } from 'vitest/config'
import { TEST_LIMIT_MS } from './limits'

// Writes the sample documents under docs/samples (PDF and PNG); run with
// npx vitest run --config test/samples.config.ts
export default defineConfig({
  test: {
    include: ['test/**/*.samples.ts'],
    environment: 'node',
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
})
