// One program per data folder: a second start of the real program shows the
// running window and ends, and a second program that cannot reach the first
// (no session bus in common) refuses to start on the same data.
import { spawn } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { appBinary, makeHome, startApp, type AppSession } from './harness'

interface Ended {
  code: number | null
  stderr: string
}

// Starts the program once more over `home`, and answers how it ended.
function startAgain(home: ReturnType<typeof makeHome>, env: Record<string, string> = {}): Promise<Ended> {
  return new Promise((done, fail) => {
    const child = spawn(appBinary(), [], { env: { ...process.env, ...home.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] })
    let stderr = ''
    child.stderr.on('data', (chunk) => (stderr += chunk))
    const hung = setTimeout(() => {
      child.kill('SIGKILL')
      fail(new Error(`the second start did not end: ${stderr}`))
    }, E2E_WAIT_LIMIT_MS)
    child.on('close', (code) => {
      clearTimeout(hung)
      done({ code, stderr })
    })
  })
}

describe('a second start on the same data', () => {
  const home = makeHome()
  let app: AppSession

  beforeAll(async () => {
    app = await startApp({ home })
  })
  afterAll(async () => {
    await app?.close()
  })

  it('hands over to the running program and ends', async () => {
    const [first] = app.appPids()
    expect(first).toBeGreaterThan(0)
    expect(await startAgain(home)).toMatchObject({ code: 0 })
    expect(app.appPids()).toEqual([first])
    expect(await app.driver.executeScript('return document.title')).toBe('Quillory')
  })

  it('refuses to start beside it without a session bus in common, saying why', async () => {
    const messages = join(home.home, 'messages.log')
    const ended = await startAgain(home, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${home.home}/no-bus`, QUILLORY_TEST_MESSAGES: messages })
    expect(ended.code).toBe(1)
    const refusal = `Quillory is already running with the data in ${home.configDir}: only one program may use it at a time.`
    expect(ended.stderr).toContain(refusal)
    // Started from the desktop's menu nobody reads standard error: a message window says the same.
    expect(readFileSync(messages, 'utf8')).toContain(refusal)
    expect(await app.driver.executeScript('return document.title')).toBe('Quillory')
  })
})

describe('a data folder that cannot be used', () => {
  it('ends the start with a message window naming the folder', async () => {
    const home = makeHome()
    // A file where the data folder should be: nothing can be made in it.
    mkdirSync(join(home.home, '.config'), { recursive: true })
    writeFileSync(home.configDir, 'not a folder')
    const messages = join(home.home, 'messages.log')
    try {
      const ended = await startAgain(home, { QUILLORY_TEST_MESSAGES: messages })
      expect(ended.code).toBe(1)
      const shown = readFileSync(messages, 'utf8')
      expect(shown).toContain(home.configDir)
      expect(ended.stderr).toContain(shown.trim())
    } finally {
      rmSync(home.home, { recursive: true, force: true })
    }
  })
})
