// Restarting in place (restart_app) ten times: the program replaces itself in
// its own process, which must not collect its earlier selves' web processes as
// zombies nor the descriptors they left open.
import { spawn, type ChildProcess } from 'node:child_process'
import { readdirSync, readFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { Builder, type WebDriver } from 'selenium-webdriver'
import { afterAll, describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { appBinary, endProcess, makeHome } from './harness'

const ROUNDS = 10

function freePort(): Promise<number> {
  return new Promise((done) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => done(port))
    })
  })
}

const state = (pid: number) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0]
  } catch {
    return 'gone'
  }
}
const children = (pid: number) =>
  readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number)
const zombies = (pid: number) => children(pid).filter((child) => state(child) === 'Z')
const descriptors = (pid: number) => readdirSync(`/proc/${pid}/fd`).length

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

describe('ten restarts in place', () => {
  const home = makeHome()
  let app: ChildProcess | undefined
  let driverProcess: ChildProcess | undefined
  let session: WebDriver | undefined

  afterAll(async () => {
    await session?.quit().catch(() => {})
    driverProcess?.kill('SIGTERM')
    if (app?.pid) await endProcess(app.pid)
  })

  it('leave no zombie and no descriptor behind', async () => {
    // The program is started here with its inspector on a known port, and the
    // driver attaches to it anew after every restart.
    const inspector = await freePort()
    app = spawn(appBinary(), [], {
      env: { ...process.env, ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      stdio: 'ignore',
    })
    const pid = app.pid!
    const port = await freePort()
    driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' })
    const attach = () =>
      until('the driver attaches to the program', async () => {
        const driver = await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({ browserName: 'Quillory', 'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${inspector}` } })
          .build()
        await driver.manage().setTimeouts({ script: E2E_WAIT_LIMIT_MS, pageLoad: E2E_WAIT_LIMIT_MS, implicit: 0 })
        return driver
      })
    // A page of this round's program: it has not been marked by an earlier round.
    const freshPage = (driver: WebDriver) =>
      until('the restarted page loads', async () => {
        const page = await driver.executeScript<string>(
          'return window.__round === undefined && document.readyState === "complete" ? location.href : ""',
        )
        return page.startsWith('quillory://') ? page : undefined
      })

    let first = { fds: 0, helpers: 0 }
    for (let round = 0; round <= ROUNDS; round++) {
      session = await attach()
      await freshPage(session)
      if (round === 0) first = { fds: descriptors(pid), helpers: children(pid).length }
      if (round === ROUNDS) break
      // The program may be gone before the script's answer is.
      await session
        .executeScript(
          `window.__round = ${round};
           fetch('/ipc/restart_app', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });`,
        )
        .catch(() => {})
      await session.quit().catch(() => {})
      session = undefined
    }
    expect(state(pid)).not.toBe('gone')
    console.log(`after ${ROUNDS} restarts: ${children(pid).length} children (${zombies(pid).length} zombies), ${descriptors(pid)} descriptors; at first ${first.helpers} and ${first.fds}`)
    // The earlier programs' helpers end once their program is gone, and are reaped.
    await until('no zombie children', () => (zombies(pid).length === 0 ? true : undefined)).catch(() => {
      throw new Error(`zombie children: ${zombies(pid).length}`)
    })
    expect(children(pid).length).toBe(first.helpers)
    await until('the descriptors of the first round', () => (descriptors(pid) <= first.fds ? true : undefined)).catch(
      () => {
        throw new Error(`descriptors: ${first.fds} at first, ${descriptors(pid)} after ${ROUNDS} restarts`)
      },
    )
  })
})
