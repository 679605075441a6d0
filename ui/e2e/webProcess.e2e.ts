// The window's web process ended from outside (a crash, an out-of-memory
// kill), in the real program with no driver attached (a driver ends its
// session with the page): the page comes back with the notice above it, the
// program and its data stay; a loop of ends closes the program with a message
// window instead of reloading for ever.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { eventually } from '../test/eventually'
import { appBinary, makeHome, outDir } from './harness'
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

function start() {
  const home = makeHome()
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

/** The colour at (x, y) of the screen, as the user sees it, saved as `name` for a look. */
function pixel(name: string, x: number, y: number): [number, number, number] {
  mkdirSync(outDir, { recursive: true })
  const shot = join(outDir, `${name}.png`)
  execFileSync('import', ['-window', 'root', shot])
  const text = execFileSync('convert', [shot, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' })
  const [, r, g, b] = /\((\d+),(\d+),(\d+)/.exec(text)!
  return [Number(r), Number(g), Number(b)]
}

// The notice's amber band across the top of the page, right of its text.
const noticeShown = (name: string) => {
  const [r, g, b] = pixel(name, 1050, 10)
  return r === 255 && g > 240 && b < 240
}

describe('the web process ended from outside', () => {
  it('the page comes back with the notice above it, and the program stays', async () => {
    const { child } = start()
    const app = child.pid!
    await eventually(() => expect(live(app)).toHaveLength(1))
    // The page is drawn before the kill: no notice on an ordinary start.
    await eventually(() => expect(pixel('web-process-before', 400, 300)).not.toEqual([0, 0, 0]))
    expect(noticeShown('web-process-before')).toBe(false)

    await killWebProcess(app)
    await eventually(() => expect(noticeShown('web-process-restarted')).toBe(true))
    expect(state(app)).not.toBe('gone')
    expect(running!.stderr()).toContain("the window's web process ended")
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
