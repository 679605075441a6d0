// What the header reader and a restore do with a chosen file before reading
// it, shown without building a large one: the host is stood in for.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { BACKUP_MESSAGES, MAX_BACKUP_BYTES, encryptBackup } from './backupFile'

const host = vi.hoisted(() => ({
  readFile: vi.fn(),
  statPath: vi.fn(),
  writeFile: vi.fn(),
  mkdir: vi.fn(),
  masterKey: vi.fn(),
  appVersion: vi.fn(async () => '2.0.2'),
  stageRestoreKey: vi.fn(),
  restartApp: vi.fn(),
  cancelRestore: vi.fn(),
  joinPath: vi.fn(),
  resolveDirectory: vi.fn(),
  removeFile: vi.fn(),
  openDialog: vi.fn(),
  saveDialog: vi.fn(),
}))
vi.mock('../core/host', () => host)
vi.mock('../core/repo', () => ({ currentSchemaVersion: async () => 8, exec: vi.fn(), query: vi.fn(), setLastBackup: vi.fn() }))

const { openBackup, readBackupHeader } = await import('./backup')

beforeEach(() => vi.clearAllMocks())

const nothingWritten = () => {
  expect(host.mkdir).not.toHaveBeenCalled()
  expect(host.writeFile).not.toHaveBeenCalled()
  expect(host.stageRestoreKey).not.toHaveBeenCalled()
}

describe('a chosen file', () => {
  it.each([
    ['larger than any backup', { isFile: true, isDirectory: false, size: MAX_BACKUP_BYTES + 1 }, BACKUP_MESSAGES.fileTooLarge],
    ['a pipe or a device', { isFile: false, isDirectory: false, size: 0 }, BACKUP_MESSAGES.notBackup],
    ['a folder', { isFile: false, isDirectory: true, size: 4096 }, BACKUP_MESSAGES.notBackup],
  ])('%s is refused before any of it is read', async (_, info, message) => {
    host.statPath.mockResolvedValue(info)
    await expect(readBackupHeader('/media/usb/chosen.qlrbak')).rejects.toThrow(message)
    await expect(openBackup('/media/usb/chosen.qlrbak', 'river stone lantern')).rejects.toThrow(message)
    expect(host.readFile).not.toHaveBeenCalled()
    nothingWritten()
  })

  it('shows its header from the header bytes alone', async () => {
    const file = await encryptBackup({
      db: new Uint8Array(Buffer.concat([Buffer.from('SQLite format 3\0'), Buffer.alloc(4080)])),
      keyHex: 'a'.repeat(64),
      passphrase: 'river stone lantern',
      schemaVersion: 8,
      appVersion: '2.0.2',
      iterations: 1000,
    })
    host.statPath.mockResolvedValue({ isFile: true, isDirectory: false, size: file.length })
    host.readFile.mockImplementation(async (_path: string, options: { length?: number } = {}) =>
      file.subarray(0, options.length ?? file.length),
    )
    const header = await readBackupHeader('/media/usb/chosen.qlrbak')
    expect(header).toMatchObject({ app: 'Quillory', format: 1, dbBytes: 4096, schemaVersion: 8 })
    const headerLength = new DataView(file.buffer).getUint32(8)
    expect(host.readFile.mock.calls).toEqual([
      ['/media/usb/chosen.qlrbak', { length: 12 }],
      ['/media/usb/chosen.qlrbak', { length: 12 + headerLength }],
    ])
  })

  it('with a header length beyond any header is damaged, and nothing more of it is read', async () => {
    const prefix = new Uint8Array(12)
    prefix.set(new TextEncoder().encode('QLRYBAK1'))
    new DataView(prefix.buffer).setUint32(8, 0xffff_ffff)
    host.statPath.mockResolvedValue({ isFile: true, isDirectory: false, size: MAX_BACKUP_BYTES })
    host.readFile.mockResolvedValue(prefix)
    await expect(readBackupHeader('/media/usb/chosen.qlrbak')).rejects.toThrow(BACKUP_MESSAGES.damaged)
    expect(host.readFile).toHaveBeenCalledTimes(1)
  })
})
