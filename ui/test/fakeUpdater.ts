// A run of the interface whose database is the real test host and whose
// update service is scripted: the feed's answers, the download's channel
// events and the install's outcome are the test's.
import type { HostAnswer } from '../lib/core/host'
import { freshRun, type Run } from './freshRun'

export interface UpdaterScript {
  // Answers each "plugin:updater|check": an offer, null, or a failure (a text, or {code, message}).
  check: () => Promise<unknown>
  // Runs each "plugin:updater|download_and_install"; `send` delivers a channel event.
  install: (send: (message: unknown) => void) => Promise<unknown>
  // Answers each "plugin:updater|cancel".
  cancel: () => Promise<unknown>
  calls: string[]
}

export interface UpdaterRun extends Run {
  updates: typeof import('../composables/useUpdates')
  script: UpdaterScript
}

export const offer = (version: string, body = 'Fixes.') => ({
  rid: 1,
  currentVersion: '2.0.2',
  version,
  date: '2026-12-01',
  body,
  rawJson: {},
})

const encoder = new TextEncoder()
const answer = (value: unknown): HostAnswer => ({ ok: true, contentType: 'application/json', body: encoder.encode(JSON.stringify(value ?? null)) })
// As the host answers a failure: a coded one ({code, message}) as JSON, any other as its text.
const failed = (err: unknown): HostAnswer =>
  err !== null && typeof err === 'object'
    ? { ok: false, contentType: 'application/json', body: encoder.encode(JSON.stringify(err)) }
    : { ok: false, contentType: 'text/plain', body: encoder.encode(String(err)) }

export async function updaterRun(): Promise<UpdaterRun> {
  const run = await freshRun()
  const host = await import('../lib/core/host')
  const script: UpdaterScript = {
    check: async () => null,
    install: async () => null,
    cancel: async () => null,
    calls: [],
  }
  host.setTransport(async (command, headers, body) => {
    const args = JSON.parse(new TextDecoder().decode(body)) as { onEvent?: number }
    const scripted: Record<string, () => Promise<unknown>> = {
      'plugin:app|version': async () => '2.0.2',
      'plugin:updater|check': () => script.check(),
      'plugin:updater|download_and_install': () =>
        script.install((message) => host.deliverChannelMessage(args.onEvent, message)),
      'plugin:updater|cancel': () => script.cancel(),
      // The real command never answers: the application ends.
      restart_app: () => new Promise(() => {}),
    }
    if (!(command in scripted)) return run.host.transport(command, headers, body)
    script.calls.push(command)
    try {
      return answer(await scripted[command]())
    } catch (err) {
      return failed(err)
    }
  })
  const updates = await import('../composables/useUpdates')
  return { ...run, updates, script }
}
