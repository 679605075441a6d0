// The window's web process ended from outside (a crash, an out-of-memory
// kill), in the real program with no driver attached (a driver ends its
// session with the page): the page comes back with the notice above it, the
// program and its data stay; a loop of ends closes the program with a message
// window instead of reloading for ever.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { eventually } from '../test/eventually'
import { newAccount } from '../test/accountFixtures'
import { appBinary, makeHome, outDir, startApp } from './harness'
import { state, webProcesses } from './processes'

// The program as installed, not the automation build: only a driver makes that one's windows.
const program = () => join(dirname(appBinary()), 'quillory')

let running: { child: ChildProcess; home: ReturnType<typeof makeHome>; stderr: () => string } | undefined
// The next start must not find this one still holding the program's name on the session bus.
afterEach(async () => {
  const child = running?.child
  if (child && child.exitCode === null && child.signalCode === null) {
    const gone = new Promise((done) => child.once('exit', done))
    child.kill('SIGKILL')
    await gone
  }
  if (running) rmSync(running.home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
  running = undefined
})

function start(home = makeHome()) {
  const child = spawn(program(), [], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr!.on('data', (chunk) => (stderr += chunk))
  running = { child, home, stderr: () => stderr }
  return running
}

const live = (pid: number) => webProcesses(pid).filter((web) => !['Z', 'X', 'gone'].includes(state(web)))

// A web process that has loaded the program's extension is up and showing the
// page; one killed while still being launched is WebKit's to give up on.
const serving = (web: number) => {
  try {
    return readFileSync(`/proc/${web}/maps`, 'utf8').includes('libquillory-web-extension.so')
  } catch {
    return false
  }
}

/** Kills the window's web process once it serves the page, and waits for the one that takes its place. */
async function killWebProcess(app: number): Promise<void> {
  await eventually(() => expect(live(app).filter(serving)).toHaveLength(1))
  const [before] = live(app)
  process.kill(before, 'SIGKILL')
  await eventually(() => expect(live(app).filter((pid) => pid !== before)).toHaveLength(1))
}

/** The screen as the user sees it, saved as `name` for a look. */
function screen(name: string): string {
  mkdirSync(outDir, { recursive: true })
  const shot = join(outDir, `${name}.png`)
  execFileSync('import', ['-window', 'root', shot])
  return shot
}

/** The colour at (x, y) of the screen. */
function pixel(name: string, x: number, y: number): [number, number, number] {
  const shot = screen(name)
  const text = execFileSync('convert', [shot, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' })
  const [, r, g, b] = /\((\d+),(\d+),(\d+)/.exec(text)!
  return [Number(r), Number(g), Number(b)]
}

// The notice's amber band across the top of the page, right of its text.
const noticeShown = (name: string) => {
  const [r, g, b] = pixel(name, 1050, 10)
  return r === 255 && g > 240 && b < 240
}

// The dashboard writes a balance below zero in red, and nothing else: the
// size of the red on the screen is that of the balance's text, none without one.
const RED = 'rgb(193,0,7)'
function redText(name: string): string | null {
  const [count, box] = execFileSync(
    'convert',
    [screen(name), '-fuzz', '10%', '-fill', 'black', '+opaque', RED, '-fill', 'white', '-opaque', RED, '-format', '%[fx:mean*w*h] %@', 'info:'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
  ).split(' ')
  return Number(count) > 0 ? box.replace(/\+.*/, '') : null
}

/** A home whose database holds one account below zero, saved through the window of the automation build. */
async function homeWithAccount(): Promise<ReturnType<typeof makeHome>> {
  const home = makeHome()
  const session = await startApp({ home, keepHome: true })
  try {
    setTransport(windowTransport(session.driver))
    await newAccount({ name: 'Kept Through', opening_balance_cents: -123_456 })
  } finally {
    await session.close()
  }
  return home
}

describe('the web process ended from outside', () => {
  it('the page comes back with the notice above it, and the program stays', async () => {
    const { child } = start()
    const app = child.pid!
    await eventually(() => expect(live(app)).toHaveLength(1))
    // The page is drawn before the kill: no notice on an ordinary start.
    await eventually(() => expect(pixel('web-process-before', 400, 300)).not.toEqual([0, 0, 0]))
    expect(noticeShown('web-process-before')).toBe(false)
    // With no account, no balance is shown.
    expect(redText('web-process-before')).toBeNull()

    await killWebProcess(app)
    await eventually(() => expect(noticeShown('web-process-restarted')).toBe(true))
    expect(state(app)).not.toBe('gone')
    expect(running!.stderr()).toContain("the window's web process ended")
  })

  it('the page that comes back shows the data saved before, and the database still holds it', async () => {
    const { child, home } = start(await homeWithAccount())
    const app = child.pid!
    await eventually(() => expect(redText('web-process-data-before')).not.toBeNull())
    const balance = redText('web-process-data-before')
    expect(noticeShown('web-process-data-before')).toBe(false)

    await killWebProcess(app)
    await eventually(() => {
      expect(noticeShown('web-process-data-restarted')).toBe(true)
      expect(redText('web-process-data-restarted')).toBe(balance)
    })
    const database = join(home.configDir, 'quillory.db')
    const stored = execFileSync('sqlite3', [database, 'SELECT name, opening_balance_cents FROM accounts'], { encoding: 'utf8' })
    expect(stored.trim()).toBe('Kept Through|-123456')
  })

  it('three ends within a minute close the program with a message window', async () => {
    const { child } = start()
    const app = child.pid!
    const ended = new Promise<number | null>((done) => child.on('exit', done))
    await killWebProcess(app)
    await killWebProcess(app)
    await eventually(() => expect(live(app).filter(serving)).toHaveLength(1))
    process.kill(live(app)[0], 'SIGKILL')
    // The message window waits for its Close: it is on the screen, over no window of the program.
    await eventually(() => expect(running!.stderr()).toContain('The Quillory window stopped unexpectedly 3 times within a minute'))
    await eventually(() => expect(live(app)).toHaveLength(0))
    // The program's window is gone (the screen's black where its side bar was) and the message window stands in the middle.
    await eventually(() => {
      expect(pixel('web-process-loop-message', 100, 300)).toEqual([0, 0, 0])
      expect(pixel('web-process-loop-message', 800, 640).every((channel) => channel > 200)).toBe(true)
    })
    expect(state(app)).not.toBe('gone')
    child.kill('SIGTERM')
    expect(await ended).not.toBe(0)
  })
})
