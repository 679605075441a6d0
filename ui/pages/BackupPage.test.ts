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
  openBackup: vi.fn(),
  closeBackup: vi.fn(),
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

// What opening the chosen file gives; the page only hands it on.
const OPENED = { header: HEADER, db: new Uint8Array(16), keyHex: 'ab'.repeat(32) }

let page: VueWrapper | undefined
beforeEach(() => {
  ops.openBackup.mockResolvedValue(OPENED)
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

// Enter in the passphrase field submits the same form as "Restore…".
const submitRestore = async (w: VueWrapper) => {
  await w.findAll('form').at(-1)!.trigger('submit')
  await flushPromises()
}

// A file chosen and opened with the right passphrase, and the replacement confirmed.
async function confirmedRestore(w: VueWrapper) {
  await chooseFile(w)
  await passwordFields(w)[0].setValue('blue river stone')
  await submitRestore(w)
  await button(w, 'Restore and restart').trigger('click')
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
    expect(ops.backUpToFile).toHaveBeenCalledWith('blue river stone', expect.anything())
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

  it('shows the backup by step, and Cancel before the save dialog stops it and closes the form', async () => {
    let watch!: { onStep: (step: string) => void; signal: AbortSignal }
    let finish!: (path: string | null) => void
    ops.backUpToFile.mockImplementation((_pass, given) => {
      watch = given
      return new Promise((done) => (finish = done))
    })
    const w = await openPage()
    await fillForm(w, 'blue river stone', 'blue river stone')
    await w.get('form').trigger('submit')
    watch.onStep('checking')
    await flushPromises()
    expect(w.get('[data-test="backup-progress"] p').text()).toBe('Step 1 of 3: checking your data…')
    watch.onStep('sealing')
    await flushPromises()
    expect(w.get('[data-test="backup-progress"] progress').attributes('value')).toBe('1')
    await button(w, 'Cancel').trigger('click')
    expect(watch.signal.aborted).toBe(true)
    finish(null)
    await flushPromises()
    expect(w.find('form').exists()).toBe(false)
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.find('[role="status"]').exists()).toBe(false)
  })

  it('once the file is being written, the backup can no longer be cancelled', async () => {
    let watch!: { onStep: (step: string) => void; signal: AbortSignal }
    ops.backUpToFile.mockImplementation((_pass, given) => {
      watch = given
      return new Promise(() => {})
    })
    const w = await openPage()
    await fillForm(w, 'blue river stone', 'blue river stone')
    await w.get('form').trigger('submit')
    watch.onStep('writing')
    await flushPromises()
    expect(w.get('[data-test="backup-progress"] p').text()).toBe('Step 3 of 3: writing the file…')
    expect(button(w, 'Cancel').attributes('disabled')).toBeDefined()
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
    await confirmedRestore(w)
    await flushPromises()
    expect(green(w)).toBe(
      "Your current database is damaged, so no safety backup of it was made; it is kept in the app's folder beside the restored one. Restarting…",
    )
  })

  it('a failed restore shows its text and cancels the staged restore', async () => {
    ops.restoreFromFile.mockRejectedValue(new Error('failed to write file at path: /cfg/restore-staged.db'))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('blue river stone')
    await submitRestore(w)
    expect(document.body.querySelector('[role="dialog"] h2')?.textContent).toBe('Replace all current data?')
    await button(w, 'Restore and restart').trigger('click')
    await flushPromises()
    expect(red(w)).toBe('failed to write file at path: /cfg/restore-staged.db')
    expect(ops.cancelRestore).toHaveBeenCalledTimes(1)
    expect(ops.restartApp).not.toHaveBeenCalled()
    expect(button(w, 'Restore…').exists()).toBe(true)
  })

  it('a wrong passphrase is told beside its field, with the focus, before anything is asked', async () => {
    ops.openBackup.mockRejectedValue(new Error('Wrong passphrase, or the backup file has been changed or damaged'))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('not it at all')
    await submitRestore(w)
    expect(ops.openBackup).toHaveBeenCalledWith('/media/usb/Quillory-backup-2026-03-01.qlrbak', 'not it at all')
    expect(document.body.querySelector('[role="dialog"]')).toBeNull()
    const told = w.get('[data-test="open-error"]')
    expect(told.text()).toBe('Wrong passphrase, or the backup file has been changed or damaged')
    expect(document.activeElement).toBe(told.element)
    expect(passwordFields(w)[0].attributes('aria-describedby')).toBe(told.attributes('id'))
    expect(ops.restoreFromFile).not.toHaveBeenCalled()
    expect(ops.cancelRestore).not.toHaveBeenCalled()
  })

  it('asks before replacing only once the file opened, and lets go of it when the user says no', async () => {
    let open!: (opened: typeof OPENED) => void
    ops.openBackup.mockReturnValue(new Promise((done) => (open = done)))
    const w = await openPage()
    await chooseFile(w)
    await passwordFields(w)[0].setValue('blue river stone')
    await w.findAll('form').at(-1)!.trigger('submit')
    const submit = w.findAll('button[type="submit"]').at(-1)!
    expect(submit.text()).toBe('Opening the backup…')
    expect(submit.attributes('disabled')).toBeDefined()
    expect(document.body.querySelector('[role="dialog"]')).toBeNull()
    open(OPENED)
    await flushPromises()
    expect(document.body.querySelector('[role="dialog"] h2')?.textContent).toBe('Replace all current data?')
    await button(w, 'Cancel').trigger('click')
    expect(ops.closeBackup).toHaveBeenCalledWith(OPENED)
    expect(ops.restoreFromFile).not.toHaveBeenCalled()
  })

  it('shows the restore by step and its share done', async () => {
    let finish!: (path: string) => void
    ops.restoreFromFile.mockImplementation((_opened, _pass, onStep: (step: string) => void) => {
      onStep('sealing')
      return new Promise((done) => (finish = done))
    })
    ops.restartApp.mockReturnValue(new Promise(() => {}))
    const w = await openPage()
    await confirmedRestore(w)
    await flushPromises()
    const shown = w.get('[data-test="restore-progress"]')
    expect(shown.get('p').text()).toBe('Step 2 of 3: sealing it with the passphrase…')
    expect((shown.get('progress').element as HTMLProgressElement).getAttribute('value')).toBe('1')
    finish('/cfg/backups/before-restore-2026-03-31T12-00-00.qlrbak')
    await flushPromises()
    expect(w.find('[data-test="restore-progress"]').exists()).toBe(false)
  })

  it('after a staged restore shows where the safety backup went and restarts 1,200 ms later', async () => {
    vi.useFakeTimers()
    ops.restoreFromFile.mockResolvedValue('/cfg/backups/before-restore-2026-03-31T12-00-00.qlrbak')
    ops.restartApp.mockReturnValue(new Promise(() => {}))
    const w = await openPage()
    await confirmedRestore(w)
    await flushPromises()
    expect(ops.openBackup).toHaveBeenCalledWith('/media/usb/Quillory-backup-2026-03-01.qlrbak', 'blue river stone')
    expect(ops.restoreFromFile).toHaveBeenCalledWith(OPENED, 'blue river stone', expect.any(Function))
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
    await confirmedRestore(w)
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
