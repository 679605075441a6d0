// Backing up and restoring in the real window, as a user does: the save and
// open dialogs, the passphrase typed twice, the header of the chosen file, the
// confirmation, the restart and the start-up swap, and a wrong passphrase.
import { execFileSync } from 'node:child_process'
import { closeSync, existsSync, ftruncateSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { By, Key, type WebDriver } from 'selenium-webdriver'
import { afterAll, describe, expect, it } from 'vitest'
import { dialogsShown, endProcess, makeHome, scriptDialog, startApp, type AppSession } from './harness'
import { byText, fieldLabelled, pageOf, type Page } from './page'
import { insertContacts } from './seedContacts'
import { decryptBackup, encryptBackup } from '../lib/backup/backupFile'
import { HOST_FETCH } from './hostFetch'

const PASS = 'blue river stone lantern'
const home = makeHome()
const sessions: AppSession[] = []
let driver: WebDriver
let page: Page

afterAll(async () => {
  for (const session of sessions.splice(0)) await session.close().catch(() => {})
  rmSync(home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
})

async function open(keepHome: boolean): Promise<AppSession> {
  const session = await startApp({ home, keepHome })
  sessions.push(session)
  driver = session.driver
  page = pageOf(driver)
  return session
}

const text = async (css: string) => (await page.find(By.css(css))).getText()
const eventually = <T>(read: () => Promise<T> | T, expected: T) => page.eventually(read, expected)

/** Names of the contacts, read through the window's own bridge. */
const contactNames = () =>
  driver.executeAsyncScript<string[]>(
    `${HOST_FETCH}const done = arguments[0];
     const call = (command, args) => hostFetch(command, { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then((r) => r.json());
     call('plugin:sql|load', { db: 'sqlite:quillory.db' })
       .then((db) => call('plugin:sql|select', { db, query: 'SELECT name FROM contacts ORDER BY id', values: [] }))
       .then((answer) => done(answer.rows.map(([name]) => name)));`,
  )

async function openBackupPage(): Promise<void> {
  await page.click(By.xpath("//nav//a[normalize-space()='Backup']"))
  await page.find(byText('h1', 'Backup & Restore'))
}

async function chooseBackup(session: AppSession, path: string): Promise<void> {
  scriptDialog(session, path)
  await page.click(byText('button', 'Choose a backup file…'))
  await eventually(async () => (await driver.findElements(By.css('[data-test="chosen-path"]'))).length, 1)
}

async function restoreWith(passphrase: string): Promise<void> {
  await page.typeInto(fieldLabelled('Passphrase for this backup'), passphrase)
  await page.click(byText('button', 'Restore…'))
  await page.find(byText('h2', 'Replace all current data?'))
  await page.click(byText('button', 'Restore and restart'))
}

// Peak and resident memory of a process in kB, and what it has read through system calls.
const memory = (pid: number) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8')
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0)
  return { peak: field('VmHWM'), resident: field('VmRSS') }
}
const bytesRead = (pid: number) => Number(/^rchar: (\d+)/m.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))?.[1] ?? 0)
const mb = (kb: number) => (kb / 1024).toFixed(0)
const childPidsOf = (pid: number) =>
  readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number)

const backupsFolder = join(home.configDir, 'backups')
const safetyBackups = () => (existsSync(backupsFolder) ? readdirSync(backupsFolder) : [])

describe('backup and restore in the real window', () => {
  const saved = join(home.home, 'Documents', 'Quillory-backup.qlrbak')

  it('backs up through the save dialog with the passphrase typed twice', async () => {
    const session = await open(true)
    await insertContacts(driver, [['Before Backup', '', '', '', '', '', '', '', '']])
    await openBackupPage()
    await eventually(() => text('[data-test="counts"]'),
      '0 bank accounts · 0 checks · 0 other register entries · 0 loans · 0 loan entries · 1 contact')
    expect(await text('[data-test="last-backup"]')).toBe('never')

    await page.click(byText('button', 'Back up now…'))
    await page.typeInto(fieldLabelled('Passphrase'), 'too short')
    expect(await text('form p.text-red-700')).toBe('Use at least 10 characters (a few words works well)')
    await page.typeInto(fieldLabelled('Passphrase'), PASS)
    await page.typeInto(fieldLabelled('Type it again'), PASS)
    scriptDialog(session, saved)
    await page.click(byText('button', 'Choose where to save…'))
    await eventually(() => text('[role="status"]'), `Backup saved to ${saved}`)
    expect(existsSync(saved)).toBe(true)
    const save = dialogsShown(session).at(-1)!
    expect(save).toMatchObject({
      kind: 'save',
      defaultPath: `Quillory-backup-${new Date().toISOString().slice(0, 10)}.qlrbak`,
      filters: [{ name: 'Quillory backup', extensions: ['qlrbak'] }],
    })
    // The page loads the time again after it shows the saved path.
    await eventually(async () => (await text('[data-test="last-backup"]')) !== 'never', true)
    expect(readdirSync(home.configDir).filter((name) => name.startsWith('backup-tmp-'))).toEqual([])
  })

  it('a wrong passphrase shows its message and leaves the data as it was', async () => {
    const session = sessions[0]
    await insertContacts(driver, [['After Backup', '', '', '', '', '', '', '', '']])
    await chooseBackup(session, saved)
    expect(dialogsShown(session).at(-1)).toMatchObject({
      kind: 'open',
      multiple: false,
      directory: false,
      filters: [{ name: 'Quillory backup', extensions: ['qlrbak'] }],
    })
    expect(await text('[data-test="chosen-path"]')).toBe(saved)
    // The header is read after the path shows.
    await eventually(async () => /^Made .+ · Quillory 2\.0\.2 · \d+ KB of data$/.test(await text('[data-test="header-line"]')), true)
    // Enter in the field tries the passphrase; the answer stands beside the field, with the focus, before anything is asked.
    await page.typeInto(fieldLabelled('Passphrase for this backup'), 'not the passphrase')
    await driver.findElement(fieldLabelled('Passphrase for this backup')).sendKeys(Key.ENTER)
    await eventually(() => text('[data-test="open-error"]'), 'Wrong passphrase, or the backup file has been changed or damaged')
    expect(await driver.executeScript('return document.activeElement?.dataset.test')).toBe('open-error')
    expect(await driver.findElements(By.xpath("//h2[normalize-space()='Replace all current data?']"))).toHaveLength(0)
    expect(await contactNames()).toEqual(['Before Backup', 'After Backup'])
    expect(existsSync(join(home.configDir, 'restore-staged.db'))).toBe(false)
    // A wrong passphrase fails before anything is saved.
    expect(safetyBackups()).toEqual([])

    // Kept as docs/backup-page.png.
    await page.screenshot('backup-page')
  })

  it('refuses a sealed backup whose database is damaged, and the data stays as it was', async () => {
    const session = sessions[0]
    // The right passphrase, magic and length; garbage in every page after the first.
    const opened = await decryptBackup(new Uint8Array(readFileSync(saved)), PASS)
    const db = new Uint8Array(opened.db)
    const pageSize = Buffer.from(db).readUInt16BE(16)
    db.set(new Uint8Array(db.length - pageSize).map((_, i) => (i * 7919 + 13) % 251), pageSize)
    const damaged = join(home.home, 'Documents', 'damaged.qlrbak')
    writeFileSync(damaged, await encryptBackup({ db, keyHex: opened.keyHex, passphrase: PASS, schemaVersion: 8,
      appVersion: '2.0.2', iterations: 1000 }))
    await chooseBackup(session, damaged)
    await restoreWith(PASS)
    await eventually(() => text('[role="alert"]'),
      'The database inside this backup is damaged, so it was not restored. Nothing has been changed.')
    expect(await contactNames()).toEqual(['Before Backup', 'After Backup'])
    expect(existsSync(join(home.configDir, 'restore-staged.db'))).toBe(false)
    await page.screenshot('backup-damaged-inside')
    // The safety backup made before the check stays, as after any later failure.
    expect(safetyBackups()).toHaveLength(1)
    rmSync(join(backupsFolder, safetyBackups()[0]))
  })

  it('shows "unknown" for what a crafted header holds instead of a date, version or size', async () => {
    const session = sessions[0]
    const header = Buffer.from(JSON.stringify({ app: 'Quillory', format: 1, created: 'soon', appVersion: 7, dbBytes: 'many' }))
    const prefix = Buffer.alloc(12)
    prefix.write('QLRYBAK1')
    prefix.writeUInt32BE(header.length, 8)
    const crafted = join(home.home, 'Documents', 'crafted.qlrbak')
    writeFileSync(crafted, Buffer.concat([prefix, header, Buffer.alloc(64)]))
    await chooseBackup(session, crafted)
    // The line of the file chosen before may show until the page has read this one.
    await eventually(() => text('[data-test="header-line"]'), 'Made unknown · Quillory unknown · unknown amount of data')
  })

  it('a pipe or a file larger than any backup is refused at once, without being read', async () => {
    const session = sessions[0]
    const [app] = session.appPids()
    const pipe = join(home.home, 'Documents', 'pipe.qlrbak')
    execFileSync('mkfifo', [pipe])
    scriptDialog(session, pipe)
    await page.click(byText('button', 'Choose a backup file…'))
    await eventually(() => text('[role="alert"]'), 'This is not a Quillory backup file')

    // 1 GiB, sparse: a file that would take the host and the page to gigabytes if it were read whole.
    const huge = join(home.home, 'Documents', 'huge.qlrbak')
    const fd = openSync(huge, 'w')
    ftruncateSync(fd, 1024 ** 3)
    closeSync(fd)
    const web = childPidsOf(app)
    const before = { host: memory(app), web: web.map(memory), read: bytesRead(app) }
    scriptDialog(session, huge)
    await page.click(byText('button', 'Choose a backup file…'))
    await eventually(() => text('[role="alert"]'),
      'This file is too large to be a Quillory backup (more than 512 MB). Nothing has been changed.')
    const after = { host: memory(app), web: web.map(memory), read: bytesRead(app) }
    expect(after.read - before.read).toBeLessThan(64 * 1024 ** 2)
    console.log(`picking a 1 GiB file: host peak ${mb(before.host.peak)} → ${mb(after.host.peak)} MB (resident ${mb(after.host.resident)} MB), ` +
      `web processes peak ${before.web.map((m) => mb(m.peak)).join('/')} → ${after.web.map((m) => mb(m.peak)).join('/')} MB, ` +
      `host read ${((after.read - before.read) / 1024).toFixed(0)} KiB`)
    expect(await driver.executeScript('return 1 + 1')).toBe(2)
    rmSync(huge)
    rmSync(pipe)
  })

  it('restores the backup, restarts, and shows the data as it was with the safety backup kept', async () => {
    const session = sessions[0]
    const [app] = session.appPids()
    expect(app).toBeGreaterThan(0)
    await chooseBackup(session, saved)
    await restoreWith(PASS)
    await eventually(async () => (await text('[role="status"]')).replace(/saved to .*\. /, 'saved to … '),
      'Your previous data was saved to … Restarting…')
    const status = await text('[role="status"]')
    const safety = join(backupsFolder, safetyBackups()[0] ?? 'none')
    expect(status).toBe(`Your previous data was saved to ${safety}. Restarting…`)
    expect(safetyBackups()).toHaveLength(1)
    expect(safetyBackups()[0]).toMatch(/^before-restore-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.qlrbak$/)

    // The restart runs the start-up swap in the same process: the staged file becomes the database.
    const replaced = () => readdirSync(home.configDir).filter((name) => /^quillory\.replaced-\d+\.db$/.test(name)).length
    await eventually(() => [existsSync(join(home.configDir, 'restore-staged.db')), replaced()], [false, 1])
    // The restarted program is no longer the driver's: it is ended here and a new session opened.
    await endProcess(app)
    await sessions.shift()!.close().catch(() => {})

    await open(false)
    await openBackupPage()
    await eventually(() => text('[data-test="counts"]'),
      '0 bank accounts · 0 checks · 0 other register entries · 0 loans · 0 loan entries · 1 contact')
    expect(await contactNames()).toEqual(['Before Backup'])
    expect(safetyBackups()).toHaveLength(1)
  })
})
