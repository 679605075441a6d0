// Restarting in place (restart_app): the program replaces itself in its own
// process, which keeps its earlier selves' children. Ten restarts must leave
// none of their web processes running, no zombie and no descriptor behind,
// both where the page runs in its sandbox and where it runs unconfined, and a
// viewer the program opened for the user stays open.
import { spawn, type ChildProcess } from 'node:child_process'
import { copyFileSync, existsSync, readdirSync, readlinkSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { dirname, join } from 'node:path'
import { Builder, type WebDriver } from 'selenium-webdriver'
import { afterAll, describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { appBinary, endProcess, keepViewerOpen, makeHome, waitForOpenedPdfs } from './harness'
import { HOST_FETCH } from './hostFetch'
import { children, comm, descendants, namespace, state, webProcesses } from './processes'
import { refusingBubblewrap, sandboxRefusal } from './webSandbox'

const ROUNDS = 10
// kInheritedHelperGrace of host/src/platform/linux/inherited_children.h.
const INHERITED_HELPER_GRACE_MS = 15_000

function freePort(): Promise<number> {
  return new Promise((done) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => done(port))
    })
  })
}

const zombies = (pid: number) => children(pid).filter((child) => state(child) === 'Z')
// The program's own database connections are counted apart: its pool opens
// them as its page's reads overlap, so their number is the page's timing, not
// something an earlier program left; a whole pool holds at most its database,
// log and shared-memory file for each of its four connections.
const databaseFile = /\/quillory\.db(-wal|-shm)?$/
const POOL_DESCRIPTORS = 3 * 4
const targets = (pid: number) =>
  readdirSync(`/proc/${pid}/fd`).flatMap((fd) => {
    try {
      return [readlinkSync(`/proc/${pid}/fd/${fd}`)]
    } catch {
      return [] // closed since it was listed
    }
  })
const descriptors = (pid: number) => targets(pid).filter((target) => !databaseFile.test(target)).length
const databaseDescriptors = (pid: number) => targets(pid).filter((target) => databaseFile.test(target)).length
const holds = (pid: number, path: string) => targets(pid).includes(path)

async function until<T>(what: string, read: () => Promise<T | undefined> | T | undefined): Promise<T> {
  const deadline = Date.now() + E2E_WAIT_LIMIT_MS
  let last: unknown
  for (;;) {
    try {
      const value = await read()
      if (value !== undefined) return value
    } catch (err) {
      last = err
    }
    if (Date.now() > deadline) throw new Error(`${what}: ${String(last ?? 'not yet')}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

// The program, started here with its inspector on a known port; the driver
// attaches to it anew after every restart.
class RestartedProgram {
  readonly home = makeHome()
  readonly viewerPid = keepViewerOpen(this.home.home)
  stderr = ''
  private app: ChildProcess | undefined
  private driverProcess: ChildProcess | undefined
  private inspector = 0
  private port = 0
  session: WebDriver | undefined

  get pid(): number {
    return this.app!.pid!
  }

  async start(env: Record<string, string>): Promise<void> {
    this.inspector = await freePort()
    this.app = spawn(appBinary(), [], {
      env: { ...process.env, ...this.home.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${this.inspector}` },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    this.app.stderr!.on('data', (chunk) => (this.stderr += chunk))
    this.port = await freePort()
    this.driverProcess = spawn('WebKitWebDriver', [`--port=${this.port}`], { stdio: 'ignore' })
    await this.attach()
  }

  // Attaches to the program running now and waits for a page of its own: one an earlier round did not mark.
  async attach(): Promise<void> {
    this.session = await until('the driver attaches to the program', async () => {
      const driver = await new Builder()
        .usingServer(`http://127.0.0.1:${this.port}`)
        .withCapabilities({ browserName: 'Quillory', 'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${this.inspector}` } })
        .build()
      await driver.manage().setTimeouts({ script: E2E_WAIT_LIMIT_MS, pageLoad: E2E_WAIT_LIMIT_MS, implicit: 0 })
      return driver
    })
    await until('the restarted page loads', async () => {
      const page = await this.session!.executeScript<string>(
        'return window.__restarted === undefined && document.readyState === "complete" ? location.href : ""',
      )
      return page.startsWith('quillory://') ? page : undefined
    })
  }

  call(command: string, body: unknown): Promise<[number, string]> {
    return this.session!.executeAsyncScript<[number, string]>(
      `${HOST_FETCH}const done = arguments[arguments.length - 1];
       hostFetch(${JSON.stringify(command)}, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: ${JSON.stringify(JSON.stringify(body))} })
         .then(async (r) => done([r.status, await r.text()]), (e) => done([0, String(e)]));`,
    )
  }

  async restart(): Promise<void> {
    // The program may be gone before the script's answer is.
    await this.session!.executeScript(
      `${HOST_FETCH}window.__restarted = true;
       hostFetch('restart_app', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });`,
    ).catch(() => {})
    await this.session!.quit().catch(() => {})
    this.session = undefined
    await this.attach()
  }

  async close(): Promise<void> {
    await this.session?.quit().catch(() => {})
    this.driverProcess?.kill('SIGTERM')
    if (this.app?.pid) await endProcess(this.app.pid)
    if (existsSync(this.viewerPid)) await endProcess(Number(readFileSync(this.viewerPid, 'utf8')))
  }
}

interface Figures {
  children: number
  fds: number
}

// Waits until the program holds what it held at first: the earlier programs'
// helpers have ended and been waited for, and (unless `fds` is left out) no
// descriptor came along.
async function settled(program: RestartedProgram, first: Partial<Figures> & { children: number }, round: number): Promise<void> {
  const pid = program.pid
  const now = () =>
    `${children(pid).length} children (${zombies(pid).length} zombies), ${descriptors(pid)} descriptors and ${databaseDescriptors(pid)} of the database`
  const fds = first.fds === undefined ? '' : ` and at most ${first.fds} descriptors besides at most ${POOL_DESCRIPTORS} of the database`
  await until(`round ${round} holds ${first.children} children, no zombie${fds}`, () =>
    children(pid).length === first.children && zombies(pid).length === 0 && (first.fds === undefined || (descriptors(pid) <= first.fds && databaseDescriptors(pid) <= POOL_DESCRIPTORS))
      ? true
      : undefined,
  ).catch((err: Error) => {
    throw new Error(`${err.message}; it holds ${now()}`)
  })
}

// Sandboxed where this system lets bubblewrap make namespaces (the program's
// own answer), and unconfined through a bubblewrap that refuses.
const ways = [
  { way: 'as this system allows', confined: sandboxRefusal() === null, env: (_home: string): Record<string, string> => ({}) },
  { way: 'unconfined', confined: false, env: (home: string) => ({ QUILLORY_TEST_BUBBLEWRAP: refusingBubblewrap(home) }) },
]

describe.each(ways)('ten restarts in place, $way', ({ confined, env }) => {
  const program = new RestartedProgram()
  let first: Figures = { children: 0, fds: 0 }

  afterAll(async () => {
    await program.close()
  })

  it(`leave no web process, zombie or descriptor of the earlier programs behind (${confined ? 'sandboxed' : 'unconfined'})`, async () => {
    await program.start(env(program.home.home))
    const pid = program.pid
    const web = webProcesses(pid)
    expect(web.length).toBeGreaterThan(0)
    for (const helper of web) expect(namespace(helper, 'pid') !== namespace(pid, 'pid'), `pid namespace of ${helper}`).toBe(confined)
    // WebKit opens its memory monitor's files a few seconds in: the first program
    // is measured once it has, so that no later round is held to fewer.
    await until('the memory monitor opens /proc/meminfo', () => (holds(pid, '/proc/meminfo') ? true : undefined))
    first = { children: children(pid).length, fds: descriptors(pid) }
    for (let round = 1; round <= ROUNDS; round++) {
      await program.restart()
      expect(state(pid)).not.toBe('gone')
      await settled(program, first, round)
    }
    console.log(`after ${ROUNDS} restarts: ${children(pid).length} children (${zombies(pid).length} zombies), ${descriptors(pid)} descriptors; at first ${first.children} and ${first.fds}`)
  })

  it('ends an earlier program\'s helper that does not end by itself, and leaves the viewer it opened', async () => {
    const pid = program.pid
    const pdf = join(program.home.tempDir, 'statement.pdf')
    writeFileSync(pdf, '%PDF-1.4\n%%EOF\n')
    expect(await program.call('plugin:opener|open_path', { path: pdf })).toEqual([200, 'null'])
    expect(await waitForOpenedPdfs(program.home.home, 1)).toEqual([pdf])
    const viewer = await until('the viewer is open', () => Number(readFileSync(program.viewerPid, 'utf8')) || undefined)
    // Stopped, these cannot end when their program goes; none takes part in the restart.
    const stuck = descendants(pid).filter((helper) => ['WebKitNetworkPr', 'xdg-dbus-proxy'].includes(comm(helper)))
    expect(stuck.filter((helper) => comm(helper) === 'WebKitNetworkPr').length).toBe(1)
    for (const helper of stuck) process.kill(helper, 'SIGSTOP')

    await program.restart()
    // This round outlasts the grace, long enough for the program to open files a
    // short round does not (the ten rounds above count the descriptors).
    await settled(program, { children: first.children }, 1)
    // Ended, and waited for by whoever holds them: the program its own children (settled), the system the rest.
    await until('the stopped helpers end', () => (stuck.every((helper) => ['gone', 'Z'].includes(state(helper))) ? true : undefined))
    const ended = [...program.stderr.matchAll(/^Quillory: ended process (\d+) of the previous run, which had not ended with it$/gm)]
    // The proxy is ended through the bubblewrap that holds it.
    expect(ended.length).toBe(stuck.length)
    expect(['S', 'R']).toContain(state(viewer))
  })
})

// A first start once killed a process its parent had started, for its WebKit-like
// name: only helpers the previous program named at a restart are ever ended.
describe('a first start', () => {
  it("ends no child it was handed, whatever its name, past the earlier program's grace", async () => {
    const home = makeHome()
    const fake = join(home.home, 'WebKitFakeProcess')
    copyFileSync('/bin/sleep', fake)
    const fakePid = join(home.home, 'fake.pid')
    // The parent starts its own process, then becomes the program (the build that opens its own window).
    const program = join(dirname(appBinary()), 'quillory')
    const app = spawn('/bin/sh', ['-c', '"$0" 600 & echo $! > "$1"; exec "$2"', fake, fakePid, program], {
      env: { ...process.env, ...home.env },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    let stderr = ''
    app.stderr!.on('data', (chunk) => (stderr += chunk))
    const started = Date.now()
    try {
      const pid = app.pid!
      const child = await until('the parent has started its process', () => Number(readFileSync(fakePid, 'utf8')) || undefined)
      await until('the window runs its web process', () => (webProcesses(pid).length > 0 ? true : undefined))
      expect(children(pid)).toContain(child)
      // The program's own timer: a restarted program ends what its record names once it has run.
      await until('the grace has passed', () => (Date.now() - started > INHERITED_HELPER_GRACE_MS + 5_000 ? true : undefined))
      expect(state(pid)).not.toBe('gone')
      expect(['S', 'R']).toContain(state(child))
      expect(stderr).not.toMatch(/ended process/)
    } finally {
      if (app.pid) await endProcess(app.pid)
      const child = Number(readFileSync(fakePid, 'utf8'))
      if (child) await endProcess(child)
    }
  })
})
