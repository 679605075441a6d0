// @vitest-environment happy-dom
// The backup page's own rules and order of steps, over stand-ins for the
// backup operations (they run against the real host in backup.host.test.ts
// and in the real window in e2e/backup.e2e.ts).
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { BackupHeader } from '../lib/backup/backupFile'

const ops = vi.hoisted(() => ({
  dataCounts: vi.fn(),
  backUpToFile: vi.fn(),
  pickBackupFile: vi.fn(),
  readBackupHeader: vi.fn(),
  restoreFromFile: vi.fn(),
  restartApp: vi.fn(),
  cancelRestore: vi.fn(),
  lastBackupAt: vi.fn(),
}))
vi.mock('../lib/backup/backup', () => ops)
vi.mock('../lib/core/repo', () => ({ lastBackupAt: ops.lastBackupAt }))

const { default: BackupPage } = await import('./BackupPage.vue')

const HEADER: BackupHeader = {
  app: 'Quillory',
  format: 1,
  created: '2026-03-01T10:00:00.000Z',
  appVersion: '2.0.2',
  schemaVersion: 8,
  dbBytes: 1536,
  kdf: { name: 'PBKDF2-SHA256', iterations: 600000, salt: 'AAAAAAAAAAAAAAAAAAAAAA==' },
  cipher: { name: 'AES-256-GCM', iv: 'AAAAAAAAAAAAAAAA' },
}

let page: VueWrapper | undefined
beforeEach(() => {
  ops.dataCounts.mockResolvedValue({ accounts: 1, checks: 1, transactions: 3, loans: 0, payments: 2, contacts: 1 })
  ops.lastBackupAt.mockResolvedValue(null)
  ops.cancelRestore.mockResolvedValue(undefined)
})
afterEach(() => {
  vi.useRealTimers()
  vi.resetAllMocks()
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

async function openPage(): Promise<VueWrapper> {
  page = mount(BackupPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const button = (w: VueWrapper, label: string) => {
  const found = w.findAll('button').find((b) => b.text() === label)
  if (!found) throw new Error(`no button ${label}`)
  return found
}
const red = (w: VueWrapper) => w.find('[role="alert"]').text()
const green = (w: VueWrapper) => w.find('[role="status"]').text()
const passwordFields = (w: VueWrapper) => w.findAll('input[type="password"]')

async function fillForm(w: VueWrapper, passphrase: string, repeat: string) {
  await button(w, 'Back up now…').trigger('click')
  const [first, second] = passwordFields(w)
  await first.setValue(passphrase)
  await second.setValue(repeat)
}

async function chooseFile(w: VueWrapper) {
  ops.pickBackupFile.mockResolvedValue('/media/usb/Quillory-backup-2026-03-01.qlrbak')
  ops.readBackupHeader.mockResolvedValue(HEADER)
  await button(w, 'Choose a backup file…').trigger('click')
  await flushPromises()
}

describe('BackupPage', () => {
  it('shows the counts line and "never" in amber without a backup', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Backup & Restore')
    expect(w.get('[data-test="counts"]').text()).toBe(
      '1 bank account · 1 check · 2 other register entries · 0 loans · 2 loan entries · 1 contact',
    )
    const last = w.get('[data-test="last-backup"]')
    expect(last.text()).toBe('never')
    expect(last.classes()).toEqual(expect.arrayContaining(['text-amber-700', 'font-medium']))
  })

  it('shows a recent last backup in the normal colour', async () => {
    ops.lastBackupAt.mockResolvedValue(new Date(Date.now() - 2 * 86_400_000).toISOString())
    const w = await openPage()
    expect(w.get('[data-test="last-backup"]').classes()).not.toContain('text-amber-700')
  })

  it('checks the passphrase live and on submit, then the repetition, before anything runs', async () => {
    const w = await openPage()
    await fillForm(w, 'ninechars', 'ninechars')
    expect(w.find('form p.text-red-700').text()).toBe('Use at least 10 characters (a few words works well)')
    await w.get('form').trigger('submit')
    expect(red(w)).toBe('Use at least 10 characters (a few words works well)')
    await passwordFields(w)[0].setValue('aaaaaaaaaa')
    await w.get('form').trigger('submit')
    expect(red(w)).toBe('Choose something less repetitive')
    await passwordFields(w)[0].setValue('blue river stone')
    await w.get('form').trigger('submit')
    expect(red(w)).toBe('The two passphrases do not match')
    expect(ops.backUpToFile).not.toHaveBeenCalled()
  })

  it('saves a backup, shows where, closes the form and loads the counts again', async () => {
    ops.backUpToFile.mockResolvedValue('/home/ada/Quillory-backup-2026-03-01.qlrbak')
    const w = await openPage()
    await fillForm(w, 'blue river stone', 'blue river stone')
    await w.get('form').trigger('submit')
    await flushPromises()
    expect(ops.backUpToFile).toHaveBeenCalledWith('blue river stone')
    expect(green(w)).toBe('Backup saved to /home/ada/Quillory-backup-2026-03-01.qlrbak')
    expect(w.find('form').exists()).toBe(false)
    expect(ops.dataCounts).toHaveBeenCalledTimes(2)
    await button(w, 'Back up now…').trigger('click')
    expect(passwordFields(w).map((f) => (f.element as HTMLInputElement).value)).toEqual(['', ''])
  })

  it('a cancelled save dialog leaves the form open and filled, with no message', async () => {
    ops.backUpToFile.mockResolvedValue(null)
    const w = await openPage()
    await fillForm(w, 'blue river stone', 'blue river stone')
    await w.get('form').trigger('submit')
    await flushPromises()
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect(passwordFields(w).map((f) => (f.element as HTMLInputElement).value)).toEqual([
      'blue river stone',
      'blue river stone',
    ])
  })

  it('shows "Working…" while busy and a failure as its text', async () => {
    let fail!: (text: string) => void
    ops.backUpToFile.mockReturnValue(new Promise((_, reject) => (fail = reject)))
    const w = await openPage()
    await fillForm(w, 'blue river stone', 'blue river stone')
    await w.get('form').trigger('submit')
    const submit = w.get('button[type="submit"]')
    expect(submit.text()).toBe('Working…')
    expect(submit.attributes('disabled')).toBeDefined()
    fail('failed to write file at path: /x with error: No space left on device')
    await flushPromises()
    expect(red(w)).toBe('failed to write file at path: /x with error: No space left on device')
    expect(w.get('button[type="submit"]').text()).toBe('Choose where to save…')
  })

  it('a file that is not a backup shows its message and no restore controls', async () => {
    ops.pickBackupFile.mockResolvedValue('/tmp/notes.txt')
    ops.readBackupHeader.mockRejectedValue(new Error('This is not a Quillory backup file'))
    const w = await openPage()
    await button(w, 'Choose a backup file…').trigger('click')
    await flushPromises()
    expect(red(w)).toBe('This is not a Quillory backup file')
    expect(w.findAll('button').some((b) => b.text() === 'Restore…')).toBe(false)
  })

  it('a cancelled open dialog keeps the earlier choice; a failing one shows its text and keeps it too', async () => {
    const w = await openPage()
    await chooseFile(w)
    ops.pickBackupFile.mockResolvedValue(null)
    await button(w, 'Choose a backup file…').trigger('click')
    await flushPromises()
    expect(w.get('[data-test="chosen-path"]').text()).toBe('/media/usb/Quillory-backup-2026-03-01.qlrbak')
    ops.pickBackupFile.mockRejectedValue('the file chooser could not be shown')
    await button(w, 'Choose a backup file…').trigger('click')
    await flushPromises()
    expect(red(w)).toBe('the file chooser could not be shown')
    expect(w.get('[data-test="chosen-path"]').text()).toBe('/media/usb/Quillory-backup-2026-03-01.qlrbak')
  })

  it('shows the chosen file, its header line, and keeps Restore… disabled until a passphrase is typed', async () => {
    const w = await openPage()
    await chooseFile(w)
    expect(w.get('[data-test="chosen-path"]').text()).toBe('/media/usb/Quillory-backup-2026-03-01.qlrbak')
    expect(w.get('[data-test="header-line"]').text()).toBe(
      `Made ${new Date(HEADER.created).toLocaleString()} · Quillory 2.0.2 · 2 KB of data`,
    )
    expect(button(w, 'Restore…').attributes('disabled')).toBeDefined()
    await passwordFields(w)[0].setValue('blue river stone')
    expect(button(w, 'Restore…').attributes('disabled')).toBeUndefined()
  })

  it('a crafted header shows "unknown" for what cannot be shown', async () => {
    const w = await openPage()
    ops.pickBackupFile.mockResolvedValue('/media/usb/crafted.qlrbak')
    ops.readBackupHeader.mockResolvedValue({ ...HEADER, created: 'not a time', appVersion: 7, dbBytes: 'many' })
    await button(w, 'Choose a backup file…').trigger('click')
    await flushPromises()
    expect(w.get('[data-test="header-line"]').text()).toBe('Made unknown · Quillory unknown · unknown amount of data')
  })

  it('a restore over a damaged live database says no safety backup was made', async () => {
    vi.useFakeTimers()
    ops.restoreFromFile.mockResolvedValue(null)
    ops.restartApp.mockReturnValue(new Promise(() => {}))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('blue river stone')
    await button(w, 'Restore…').trigger('click')
    await button(w, 'Restore and restart').trigger('click')
    await flushPromises()
    expect(green(w)).toBe(
      "Your current database is damaged, so no safety backup of it was made; it is kept in the app's folder beside the restored one. Restarting…",
    )
  })

  it('a failed restore shows its text and cancels the staged restore', async () => {
    ops.restoreFromFile.mockRejectedValue(new Error('Wrong passphrase, or the backup file has been changed or damaged'))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('not it at all')
    await button(w, 'Restore…').trigger('click')
    expect(document.body.querySelector('[role="dialog"] h2')?.textContent).toBe('Replace all current data?')
    await button(w, 'Restore and restart').trigger('click')
    await flushPromises()
    expect(red(w)).toBe('Wrong passphrase, or the backup file has been changed or damaged')
    expect(ops.cancelRestore).toHaveBeenCalledTimes(1)
    expect(ops.restartApp).not.toHaveBeenCalled()
    expect(button(w, 'Restore…').exists()).toBe(true)
  })

  it('after a staged restore shows where the safety backup went and restarts 1,200 ms later', async () => {
    vi.useFakeTimers()
    ops.restoreFromFile.mockResolvedValue('/cfg/backups/before-restore-2026-03-31T12-00-00.qlrbak')
    ops.restartApp.mockReturnValue(new Promise(() => {}))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('blue river stone')
    await button(w, 'Restore…').trigger('click')
    await button(w, 'Restore and restart').trigger('click')
    await flushPromises()
    expect(ops.restoreFromFile).toHaveBeenCalledWith('/media/usb/Quillory-backup-2026-03-01.qlrbak', 'blue river stone')
    expect(green(w)).toBe(
      'Your previous data was saved to /cfg/backups/before-restore-2026-03-31T12-00-00.qlrbak. Restarting…',
    )
    expect(w.text()).toContain('Restarting…')
    expect(w.findAll('button').some((b) => b.text() === 'Choose a backup file…')).toBe(false)
    vi.advanceTimersByTime(1199)
    expect(ops.restartApp).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(ops.restartApp).toHaveBeenCalledTimes(1)
    expect(ops.cancelRestore).not.toHaveBeenCalled()
  })

  it('a restart that fails cancels the staged restore and says so', async () => {
    vi.useFakeTimers()
    ops.restoreFromFile.mockResolvedValue('/cfg/backups/before-restore-2026-03-31T12-00-00.qlrbak')
    ops.restartApp.mockRejectedValue('the shell could not restart')
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('blue river stone')
    await button(w, 'Restore…').trigger('click')
    await button(w, 'Restore and restart').trigger('click')
    await flushPromises()
    vi.advanceTimersByTime(1200)
    await flushPromises()
    expect(ops.cancelRestore).toHaveBeenCalledTimes(1)
    expect(red(w)).toBe(
      'The app could not restart (the shell could not restart), so the restore was cancelled. Your data is as it was.',
    )
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect(button(w, 'Choose a backup file…').exists()).toBe(true)
  })
})
