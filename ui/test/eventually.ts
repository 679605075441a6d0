// Retries a check until it passes: vi.waitFor, with the hang limit instead of
// its own default of one second, which a busy machine can reach.
import { vi } from 'vitest'
import { WAIT_LIMIT_MS } from './limits'

export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_LIMIT_MS, interval: 10 })
}
