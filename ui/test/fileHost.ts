// One real test host for a whole test file: started before its first test and
// stopped, with its home deleted, after its last.
import { afterAll, beforeAll } from 'vitest'
import { startTestHost, type TestHost } from './testHost'

/** Call at the top of a test file; the returned function gives the running host. */
export function useFileHost(): () => TestHost {
  let host: TestHost | undefined
  beforeAll(() => {
    host = startTestHost()
  })
  afterAll(async () => {
    await host?.stop()
  })
  return () => {
    if (!host) throw new Error('the test host has not started yet')
    return host
  }
}
