// The window's binding, stood in for: which buffers it leaves pinned.
import { afterEach, expect, it, vi } from 'vitest'

afterEach(() => {
  vi.unstubAllGlobals()
  vi.resetModules()
})

it('a body sent and an answer made through the binding are pinned, and releasing leaves them to the collector', async () => {
  vi.stubGlobal('__quilloryHost', {
    call: (_command: string, _headers: object, _body: unknown, done: (status: number, type: string, body: Uint8Array) => void) =>
      done(200, 'application/octet-stream', new Uint8Array(8)),
  })
  const host = await import('./host')
  const { releaseBytes } = await import('../backup/backupFile')
  const { isPinned } = await import('./pinnedBuffers')
  const sent = new Uint8Array(100)
  const sentInParts = [new Uint8Array(10), new Uint8Array(20)]
  await host.writeFile('/somewhere', sent)
  await host.writeFileInParts('/somewhere', sentInParts)
  const answer = await host.readFile('/somewhere')
  const own = new Uint8Array(100)
  expect([sent, ...sentInParts, answer, own].map(isPinned)).toEqual([true, true, true, true, false])
  // Transferring a pinned buffer would copy it whole in the window and keep it.
  for (const bytes of [sent, answer, own]) releaseBytes(bytes)
  expect([sent.length, answer.length, own.length]).toEqual([100, 8, 0])
})
