// Starts the real application window through WebKitWebDriver, with its own
// HOME and XDG folders so a test never touches the user's data.
import { spawn, type ChildProcess } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Builder, type WebDriver } from 'selenium-webdriver'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'

const here = dirname(fileURLToPath(import.meta.url))
export const outDir = resolve(here, 'out')

export interface AppSession {
  driver: WebDriver
  // The driver's process; the application runs as its child.
  driverPid: number
  home: string
  configDir: string
  tempDir: string
  // The processes the driver started (the application), for a test whose
  // application outlives its session, as a restart does.
  appPids(): number[]
  // What the driver and the application it started wrote to standard error so far.
  stderr(): string
  close(): Promise<void>
}

// The child processes of `pid`, from the kernel's own list.
function childPids(pid: number | undefined): number[] {
  if (pid === undefined) return []
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number)
  } catch {
    return []
  }
}

// Ends a process the driver no longer owns and waits until it is gone (or a zombie).
export async function endProcess(pid: number): Promise<void> {
  const state = () => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0]
    } catch {
      return 'gone'
    }
  }
  if (state() === 'gone') return
  process.kill(pid, 'SIGTERM')
  const deadline = Date.now() + E2E_WAIT_LIMIT_MS
  while (!['gone', 'Z', 'X'].includes(state())) {
    if (Date.now() > deadline) process.kill(pid, 'SIGKILL')
    await new Promise((r) => setTimeout(r, 50))
  }
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer()
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => (typeof address === 'object' && address ? done(address.port) : fail(new Error('no port'))))
    })
  })
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  const deadline = Date.now() + E2E_WAIT_LIMIT_MS
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`)
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`)
      if (response.ok) return
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('WebKitWebDriver did not start')
}

export function appBinary(): string {
  return process.env.QUILLORY_APP ?? resolve(here, '../../build/host/quillory-automation')
}

// A fresh home whose folders the app uses; `prepare` may seed it before start.
export function makeHome(): { home: string; configDir: string; tempDir: string; env: Record<string, string> } {
  const home = mkdtempSync(join(tmpdir(), 'quillory-e2e-'))
  const configDir = join(home, '.config', 'com.brevik.quillory')
  // The program's private folder for its own files, which it makes inside TMPDIR at start.
  const tempDir = join(home, 'tmp', `quillory-${process.getuid?.() ?? 0}`)
  for (const dir of ['.config', '.local/share', '.cache', '.local/state', 'tmp', 'Documents', 'Downloads', 'Desktop'])
    mkdirSync(join(home, dir), { recursive: true })
  writeFileSync(
    join(home, '.config', 'user-dirs.dirs'),
    'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n',
  )
  recordOpenedPdfs(home)
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    TMPDIR: join(home, 'tmp'),
    // The automation build answers its file choosers from here.
    QUILLORY_TEST_DIALOGS: dialogsFolder(home),
    // A fresh home never reuses a shader cache, and the web process may still
    // be writing one while the home is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  }
  return { home, configDir, tempDir, env }
}

const OPENED_LOG = 'opened-pdfs.log'
const VIEWER = 'record-open'

function writeViewer(home: string, rest = ''): void {
  const recorder = join(home, VIEWER)
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, OPENED_LOG)}'\n${rest}`)
  chmodSync(recorder, 0o755)
}

// The home's default PDF viewer only writes down the path it was given, so
// GIO's real lookup "opens" every printed document into a list the test reads.
function recordOpenedPdfs(home: string): void {
  writeViewer(home)
  const recorder = join(home, VIEWER)
  mkdirSync(join(home, '.local/share/applications'), { recursive: true })
  writeFileSync(
    join(home, '.local/share/applications', 'quillory-test-pdf.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test PDF viewer\nExec=${recorder} %f\nMimeType=application/pdf;\nNoDisplay=true\n`,
  )
  writeFileSync(join(home, '.config', 'mimeapps.list'), '[Default Applications]\napplication/pdf=quillory-test-pdf.desktop\n')
}

/** Makes the home's PDF viewer stay open once it has written the path down, as
 * a real one does (for ten minutes at most); answers the file its process number goes to. */
export function keepViewerOpen(home: string): string {
  const pidFile = join(home, 'viewer.pid')
  writeViewer(home, `echo $$ > '${pidFile}'\nexec sleep 600\n`)
  return pidFile
}

/** The paths of the PDFs the application handed to the opener, oldest first. */
export function openedPdfs(home: string): string[] {
  const log = join(home, OPENED_LOG)
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((line) => line !== '') : []
}

/** Waits until the opener has been handed `count` PDFs in all; returns them. */
export async function waitForOpenedPdfs(home: string, count: number, timeout = E2E_WAIT_LIMIT_MS): Promise<string[]> {
  const deadline = Date.now() + timeout
  for (;;) {
    const opened = openedPdfs(home)
    if (opened.length >= count || Date.now() > deadline) return opened
    await new Promise((r) => setTimeout(r, 50))
  }
}

// `keepHome` leaves the home in place at close, for a next session over it.
export async function startApp(
  options: { home?: ReturnType<typeof makeHome>; binary?: string; env?: Record<string, string>; keepHome?: boolean } = {},
): Promise<AppSession> {
  const home = options.home ?? makeHome()
  const port = await freePort()
  const env: NodeJS.ProcessEnv = { ...process.env, ...home.env, ...options.env }
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let driverLog = ''
  driverProcess.stderr?.on('data', (chunk) => (driverLog += chunk))
  try {
    await waitForDriver(port, driverProcess)
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'Quillory',
        'webkitgtk:browserOptions': { binary: options.binary ?? appBinary(), args: [] },
      })
      .build()
    await driver.manage().setTimeouts({ script: E2E_WAIT_LIMIT_MS, pageLoad: E2E_WAIT_LIMIT_MS, implicit: 0 })
    await waitForPage(driver)
    return {
      driver,
      driverPid: driverProcess.pid ?? 0,
      home: home.home,
      configDir: home.configDir,
      tempDir: home.tempDir,
      appPids: () => childPids(driverProcess.pid),
      stderr: () => driverLog,
      async close() {
        try {
          await driver.quit()
        } finally {
          if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
            const ended = new Promise((done) => driverProcess.once('exit', done))
            driverProcess.kill('SIGTERM')
            await ended
          }
          // The web process may still be writing its caches as it goes.
          if (!options.keepHome) rmSync(home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
        }
      },
    }
  } catch (err) {
    driverProcess.kill('SIGKILL')
    throw new Error(`${(err as Error).message}\n${driverLog}`)
  }
}

async function waitForPage(driver: WebDriver): Promise<void> {
  const deadline = Date.now() + E2E_WAIT_LIMIT_MS
  while (Date.now() < deadline) {
    const state = await driver.executeScript('return document.readyState + " " + location.href').catch(() => '')
    if (typeof state === 'string' && state.startsWith('complete quillory://')) return
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('the interface did not load')
}

export async function saveScreenshot(driver: WebDriver, name: string): Promise<string> {
  mkdirSync(outDir, { recursive: true })
  const path = join(outDir, `${name}.png`)
  writeFileSync(path, Buffer.from(await driver.takeScreenshot(), 'base64'))
  return path
}

function dialogsFolder(home: string): string {
  return join(home, 'dialogs')
}

// Queues the answer of the next file chooser the program opens: a path, a list
// of paths for a multiple choice, or null for cancel. Nothing queued cancels.
export function scriptDialog(session: { home: string }, answer: string | string[] | null): void {
  const folder = dialogsFolder(session.home)
  const file = join(folder, 'answers.json')
  mkdirSync(folder, { recursive: true })
  const answers: unknown[] = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : []
  answers.push(answer)
  writeFileSync(`${file}.queued`, JSON.stringify(answers))
  renameSync(`${file}.queued`, file)
}

export interface DialogShown {
  kind: 'open' | 'save'
  title: string | null
  filters: { name: string; extensions: string[] }[]
  defaultPath: string | null
  multiple: boolean
  directory: boolean
}

// What each file chooser opened so far was asked to show, in order.
export function dialogsShown(session: { home: string }): DialogShown[] {
  const file = join(dialogsFolder(session.home), 'shown.jsonl')
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as DialogShown)
}
