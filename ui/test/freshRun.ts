// One run of the interface over a real test host: fresh module state (database
// handle, master-key cache) and a host process of its own.
import { vi } from 'vitest'
import type { TestHost } from './testHost'

export interface Run {
  host: TestHost
  repo: typeof import('../lib/core/repo')
  crypto: typeof import('../lib/core/crypto')
  invoke: typeof import('../lib/core/host').invoke
  // How many requests of a command this run has sent to its host.
  sent(command: string): number
}

const hosts: TestHost[] = []

/** Starts a run over `home` (a new home by default), the credential store holding `credentials`. */
export async function freshRun(home?: string, credentials?: Record<string, string>): Promise<Run> {
  vi.resetModules()
  const { startTestHost } = await import('./testHost')
  const host = startTestHost(home, credentials)
  hosts.push(host)
  const [repo, crypto, { invoke, setTransport }] = await Promise.all([
    import('../lib/core/repo'),
    import('../lib/core/crypto'),
    import('../lib/core/host'),
  ])
  const counts = new Map<string, number>()
  setTransport((command, headers, body) => {
    counts.set(command, (counts.get(command) ?? 0) + 1)
    return host.transport(command, headers, body)
  })
  return { host, repo, crypto, invoke, sent: (command) => counts.get(command) ?? 0 }
}

/** Ends every host started so far and deletes their homes. */
export async function stopRuns(): Promise<void> {
  await Promise.all(hosts.splice(0).map((host) => host.stop()))
}
