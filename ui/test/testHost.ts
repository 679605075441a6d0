// Runs the real host core (bridge, capability checks, services, SQL bridge,
// migrations, in-memory credential store) as a child process and points the
// interface's bridge at it, so data-layer tests exercise the C++ code.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { setTransport, type HostAnswer, type Transport } from '../lib/core/host'

const here = dirname(fileURLToPath(import.meta.url))

export interface TestHost {
  home: string
  configDir: string
  tempDir: string
  process: ChildProcessWithoutNullStreams
  // The transport installed for this host, for tests that wrap it.
  transport: Transport
  // Ends the host at once, as a crash would; the home stays for a restart.
  kill(signal?: NodeJS.Signals): Promise<void>
  // Ends the host as a closed window would (its database closed); the home stays.
  end(): Promise<void>
  // Ends the host and deletes its home.
  stop(): Promise<void>
}

// Calls sent to any test host and not yet answered: page tests wait for none.
let inFlight = 0

export function callsInFlight(): number {
  return inFlight
}

export function testHostBinary(): string {
  return process.env.QUILLORY_TESTHOST ?? resolve(here, '../../build/host/quillory-testhost')
}

export function makeTestHome(prefix = 'quillory-test-'): string {
  const home = mkdtempSync(join(tmpdir(), prefix))
  for (const dir of ['.config', '.local/share', '.cache', 'tmp', 'Documents', 'Downloads', 'Desktop'])
    mkdirSync(join(home, dir), { recursive: true })
  return home
}

// Starts a host over `home` (a new one by default) and makes it the bridge's
// transport; `credentials` are the store's entries at start.
export function startTestHost(home: string = makeTestHome(), credentials?: Record<string, string>): TestHost {
  if (!existsSync(testHostBinary()))
    throw new Error(`no test host at ${testHostBinary()}: build it (scripts/build.sh) or set QUILLORY_TESTHOST`)
  const child = spawn(testHostBinary(), [], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      TMPDIR: join(home, 'tmp'),
      ...(credentials ? { QUILLORY_TESTHOST_CREDENTIALS: JSON.stringify(credentials) } : {}),
      ...(process.env.QUILLORY_TESTHOST_TEXT_FONT_DIRS === undefined
        ? {}
        : { QUILLORY_TESTHOST_TEXT_FONT_DIRS: process.env.QUILLORY_TESTHOST_TEXT_FONT_DIRS }),
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  let nextId = 1
  const pending = new Map<number, (answer: HostAnswer) => void>()
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const exited = new Promise<void>((done) => child.on('exit', () => done()))
  // Writes racing a killed host fail with EPIPE; their calls are answered by the exit handler.
  child.stdin.on('error', () => {})
  // 'close' comes after the last answer on standard output was read; 'exit' may come before it.
  child.on('close', (code, signal) => {
    for (const [, resolveAnswer] of pending)
      resolveAnswer({
        ok: false,
        contentType: 'text/plain',
        body: new TextEncoder().encode(`test host ended (${code ?? signal}) ${stderr}`),
      })
    pending.clear()
  })
  // Each message is a JSON line followed by a line with the body in Base64.
  let answered: { id: number; status: number; contentType: string } | null = null
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (!answered) {
      answered = JSON.parse(line) as { id: number; status: number; contentType: string }
      return
    }
    const message = answered
    answered = null
    const resolveAnswer = pending.get(message.id)
    pending.delete(message.id)
    resolveAnswer?.({
      ok: message.status === 200,
      contentType: message.contentType,
      body: new Uint8Array(Buffer.from(line, 'base64')),
    })
  })
  const transport: Transport = (command, headers, body) =>
    new Promise((resolveAnswer) => {
      const id = nextId++
      inFlight++
      pending.set(id, (answer) => {
        inFlight--
        resolveAnswer(answer)
      })
      child.stdin.write(JSON.stringify({ id, command, headers }) + '\n')
      child.stdin.write(Buffer.from(body).toString('base64') + '\n')
    })
  setTransport(transport)
  return {
    home,
    configDir: join(home, '.config', 'com.brevik.quillory'),
    // The host's private folder for its own files, which it makes inside TMPDIR at start.
    tempDir: join(home, 'tmp', `quillory-${process.getuid?.() ?? 0}`),
    process: child,
    transport,
    async kill(signal = 'SIGKILL') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal)
      await exited
    },
    async end() {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end()
        await exited
      }
    },
    async stop() {
      await this.end()
      rmSync(home, { recursive: true, force: true })
    },
  }
}
