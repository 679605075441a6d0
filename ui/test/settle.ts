// Page tests over the real host: the bridge answers over a pipe, so neither
// microtasks nor a fixed wait will do. Waits until no call is in flight for a
// few turns in a row (a follow-up call starts a few microtasks after the
// answer before it), however slow the machine.
import { flushPromises } from '@vue/test-utils'
import { WAIT_LIMIT_MS } from './limits'
import { callsInFlight } from './testHost'

const QUIET_TURNS = 3

// WebCrypto answers from a worker thread, so its work is in flight as a host
// call is (decrypting an account number sits between two calls when a check prints).
let cryptoInFlight = 0
const subtle = globalThis.crypto.subtle as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>
for (const name of ['encrypt', 'decrypt', 'digest', 'sign', 'verify', 'importKey', 'exportKey', 'deriveKey', 'deriveBits', 'generateKey']) {
  const original = subtle[name].bind(subtle)
  subtle[name] = (...args) => {
    cryptoInFlight++
    return original(...args).finally(() => cryptoInFlight--)
  }
}

export async function settle(): Promise<void> {
  const deadline = Date.now() + WAIT_LIMIT_MS
  for (let quiet = 0; quiet < QUIET_TURNS; ) {
    await new Promise((r) => setTimeout(r, 5))
    await flushPromises()
    quiet = callsInFlight() === 0 && cryptoInFlight === 0 ? quiet + 1 : 0
    if (Date.now() > deadline) throw new Error(`the bridge still had ${callsInFlight()} calls and WebCrypto ${cryptoInFlight} in flight after ${WAIT_LIMIT_MS} ms`)
  }
}
