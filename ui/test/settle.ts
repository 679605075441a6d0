// Page tests over the real host: the bridge answers over a pipe, so neither
// microtasks nor a fixed wait will do. Waits until no call is in flight for a
// few turns in a row (a follow-up call starts a few microtasks after the
// answer before it), however slow the machine.
import { flushPromises } from '@vue/test-utils'
import { WAIT_LIMIT_MS } from './limits'
import { callsInFlight } from './testHost'

const QUIET_TURNS = 3

export async function settle(): Promise<void> {
  const deadline = Date.now() + WAIT_LIMIT_MS
  for (let quiet = 0; quiet < QUIET_TURNS; ) {
    await new Promise((r) => setTimeout(r, 5))
    await flushPromises()
    quiet = callsInFlight() === 0 ? quiet + 1 : 0
    if (Date.now() > deadline) throw new Error(`the bridge still had ${callsInFlight()} calls in flight after ${WAIT_LIMIT_MS} ms`)
  }
}
