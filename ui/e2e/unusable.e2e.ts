// A database that exists and cannot be opened, in the real window: the page
// says what is wrong and where the file is, the file stays as it was, and the
// backup page still restores a backup over it.
import { spawn } from 'node:child_process'
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { By } from 'selenium-webdriver'
import { afterAll, describe, expect, it } from 'vitest'
import { endProcess, makeHome, scriptDialog, startApp, type AppSession } from './harness'
import { byText, fieldLabelled, pageOf } from './page'

const PASS = 'blue river stone lantern'
const sessions: AppSession[] = []
const homes: ReturnType<typeof makeHome>[] = []

afterAll(async () => {
  for (const session of sessions.splice(0)) await session.close().catch(() => {})
  for (const home of homes.splice(0)) rmSync(home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
})

async function open(home: ReturnType<typeof makeHome>): Promise<AppSession> {
  const session = await startApp({ home, keepHome: true })
  sessions.push(session)
  return session
}

async function close(session: AppSession): Promise<void> {
  sessions.splice(sessions.indexOf(session), 1)
  await session.close()
}

const sql = (file: string, script: string) => {
  const run = spawn('sqlite3', [file, script], { stdio: 'ignore' })
  return new Promise<void>((done, fail) => run.on('exit', (code) => (code === 0 ? done() : fail(new Error(`sqlite3 ended with ${code}`)))))
}

/** A home whose database the program made, with one contact, and a backup of it saved in Documents. */
async function usedHome(): Promise<{ home: ReturnType<typeof makeHome>; database: string; backup: string }> {
  const home = makeHome()
  homes.push(home)
  const session = await open(home)
  const page = pageOf(session.driver)
  await page.click(By.xpath("//nav//a[normalize-space()='Contacts']"))
  await page.click(byText('button', 'New contact'))
  await page.typeInto(fieldLabelled('Name'), 'Kept Safe')
  await page.click(byText('button', 'Save'))
  await page.find(By.xpath("//*[normalize-space()='Kept Safe']"))
  const backup = join(home.home, 'Documents', 'kept.qlrbak')
  await page.click(By.xpath("//nav//a[normalize-space()='Backup']"))
  await page.click(byText('button', 'Back up now…'))
  await page.typeInto(fieldLabelled('Passphrase'), PASS)
  await page.typeInto(fieldLabelled('Type it again'), PASS)
  scriptDialog(session, backup)
  await page.click(byText('button', 'Choose where to save…'))
  await page.eventually(() => existsSync(backup), true)
  await close(session)
  return { home, database: join(home.configDir, 'quillory.db'), backup }
}

async function shownCause(session: AppSession): Promise<{ advice: string; cause: string; file: string }> {
  const page = pageOf(session.driver)
  await page.find(byText('h1', 'Your data cannot be opened'))
  const read = async (css: string) => (await page.find(By.css(css))).getText()
  await page.eventually(async () => (await session.driver.findElements(By.css('[data-file]'))).length, 1)
  return { advice: await read('[data-advice]'), cause: await read('[data-cause]'), file: await read('[data-file]') }
}

describe('a database that cannot be opened', () => {
  it('damaged: says so and where, keeps the file, and the backup page restores over it', async () => {
    const { home, database, backup } = await usedHome()
    const garbage = Buffer.alloc(8192, 'q')
    writeFileSync(database, garbage)
    rmSync(`${database}-wal`, { force: true })
    rmSync(`${database}-shm`, { force: true })
    const session = await open(home)
    const shown = await shownCause(session)
    expect(shown.advice).toMatch(/damaged/)
    expect(shown.cause).toMatch(/file is not a database/)
    expect(shown.file).toBe(database)
    const page = pageOf(session.driver)
    // Every other page shows the same, never an empty program.
    await page.click(By.xpath("//nav//a[normalize-space()='Register']"))
    await page.find(byText('h1', 'Your data cannot be opened'))
    expect(readFileSync(database)).toEqual(garbage)

    await page.click(By.xpath("//a[normalize-space()='Restore a backup']"))
    await page.find(byText('h1', 'Backup & Restore'))
    const chosen = join(home.home, 'Downloads', 'kept.qlrbak')
    copyFileSync(backup, chosen)
    scriptDialog(session, chosen)
    await page.click(byText('button', 'Choose a backup file…'))
    await page.eventually(async () => (await session.driver.findElements(By.css('[data-test="chosen-path"]'))).length, 1)
    await page.typeInto(fieldLabelled('Passphrase for this backup'), PASS)
    // The restarted program is no longer the driver's: it is ended by the pid it had.
    const [app] = session.appPids()
    await page.click(byText('button', 'Restore…'))
    await page.click(byText('button', 'Restore and restart'))
    const replaced = () => readdirSync(home.configDir).filter((name) => /^quillory\.replaced-\d+\.db$/.test(name)).length
    await page.eventually(() => [existsSync(join(home.configDir, 'restore-staged.db')), replaced()], [false, 1])
    await endProcess(app)
    await close(session).catch(() => {})

    const after = await open(home)
    const again = pageOf(after.driver)
    await again.click(By.xpath("//nav//a[normalize-space()='Contacts']"))
    await again.find(By.xpath("//*[normalize-space()='Kept Safe']"))
    // A program left running would be the one the next test's start is handed to.
    await close(after)
  })

  it('newer: names the newer version and leaves the database as it was', async () => {
    const { home, database } = await usedHome()
    await sql(database, "INSERT INTO migration_history(version,description,success,checksum,execution_time) VALUES(99,'later',1,'x',1)")
    const before = readFileSync(database)
    const session = await open(home)
    const shown = await shownCause(session)
    expect(shown.advice).toMatch(/newer version of Quillory/)
    expect(shown.cause).toMatch(/migration 99/)
    await close(session)
    expect(readFileSync(database)).toEqual(before)
  })

  it('locked by another program: says to close it', async () => {
    const { home, database } = await usedHome()
    // Holds the write lock for as long as the check takes, then lets go.
    const holder = spawn('sqlite3', [database], { stdio: ['pipe', 'ignore', 'ignore'] })
    holder.stdin.write('PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO contacts(name) VALUES(\'held\');\n')
    await new Promise<void>((done) => {
      const probe = () => {
        const check = spawn('sqlite3', ['-cmd', '.timeout 0', database, 'BEGIN IMMEDIATE; ROLLBACK;'], { stdio: 'ignore' })
        check.on('exit', (code) => (code !== 0 ? done() : setTimeout(probe, 50)))
      }
      probe()
    })
    try {
      const session = await open(home)
      const shown = await shownCause(session)
      expect(shown.advice).toMatch(/Another program is using your database/)
      expect(shown.cause).toMatch(/locked/)
      await close(session)
    } finally {
      holder.stdin.end('ROLLBACK;\n')
      await new Promise((done) => holder.on('exit', done))
    }
  })
})
