// Waiting in page tests until the interface has nothing left to ask the host:
// the bridge answers over a pipe, so neither microtasks nor a fixed wait will do.
import { flushPromises } from '@vue/test-utils'
import { setTransport } from '../lib/host'
import type { TestHost } from './testHost'

/** Routes the bridge through a counter of calls in flight; the result waits until none is left. */
export function bridgeIdle(host: TestHost): () => Promise<void> {
  let inFlight = 0
  setTransport(async (command, headers, body) => {
    inFlight++
    try {
      return await host.transport(command, headers, body)
    } finally {
      inFlight--
    }
  })
  return async () => {
    // A follow-up call starts a few microtasks after the answer before it.
    for (let quiet = 0; quiet < 3; ) {
      await new Promise((r) => setTimeout(r, 5))
      await flushPromises()
      quiet = inFlight === 0 ? quiet + 1 : 0
    }
  }
}
