// The question the program asks at start (host/src/platform/linux/web_sandbox.cpp):
// can bubblewrap make the namespaces of the web content's sandbox here? The
// answer is the sentence the program writes to standard error when it cannot,
// or null when the page runs confined.
import { spawnSync } from 'node:child_process'
import { accessSync, constants, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export const BUBBLEWRAP = '/usr/bin/bwrap'
const DBUS_PROXY = '/usr/bin/xdg-dbus-proxy'

export function sandboxRefusal(bubblewrap = BUBBLEWRAP): string | null {
  for (const program of [bubblewrap, DBUS_PROXY]) {
    try {
      accessSync(program, constants.X_OK)
    } catch {
      return `Quillory: the interface runs without its sandbox: ${program} is not installed`
    }
  }
  const run = spawnSync(bubblewrap, ['--ro-bind', '/', '/', '--unshare-all', '--die-with-parent', '--', '/bin/true'], {
    encoding: 'utf8',
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  if (run.error) throw run.error
  if (run.status === 0) return null
  const said = run.stderr.replace(/[\n ]+$/, '').slice(0, 300)
  return `Quillory: the interface runs without its sandbox: this system does not let ${bubblewrap} make namespaces${said ? ` (${said})` : ''}`
}

// A bubblewrap that fails as the real one does in a container, for the
// automation build's probe (QUILLORY_TEST_BUBBLEWRAP); written into `folder`.
export const REFUSED = 'bwrap: Creating new namespace failed: Operation not permitted'
export function refusingBubblewrap(folder: string): string {
  const path = join(folder, 'bwrap')
  writeFileSync(path, `#!/bin/sh\necho '${REFUSED}' >&2\nexit 1\n`, { mode: 0o755 })
  return path
}
