// Holds back the host's answer to one request until the test releases it, so
// that a test can act while that request is in flight. The host has done the
// work by then; only its answer waits. Undo with `setTransport(host.transport)`.
import { setTransport, type Transport } from '../lib/core/host'
import type { TestHost } from './testHost'

export interface HeldAnswer {
  /** True once the request was answered and its answer is being held. */
  readonly holding: boolean
  release(): void
}

/** Holds the answer to the first request that `matches` picks by its command and body text. */
export function holdAnswer(host: TestHost, matches: (command: string, body: string) => boolean): HeldAnswer {
  let release: (() => void) | undefined
  let picked = false
  const real = host.transport
  const holding: Transport = async (command, headers, body) => {
    const answer = await real(command, headers, body)
    if (!picked && matches(command, new TextDecoder().decode(body))) {
      picked = true
      await new Promise<void>((resolve) => (release = resolve))
    }
    return answer
  }
  setTransport(holding)
  return {
    get holding() {
      return release !== undefined
    },
    release: () => release?.(),
  }
}
