// What a restore does with a database too large to stage, shown without
// building one: the host and the reader are stood in for.
import { describe, expect, it, vi } from 'vitest'
import { MAX_BACKUP_BYTES } from './backupFile'

const host = vi.hoisted(() => ({
  readFile: vi.fn(async () => new Uint8Array(0)),
  writeFile: vi.fn(),
  mkdir: vi.fn(),
  invoke: vi.fn(),
  joinPath: vi.fn(),
  resolveDirectory: vi.fn(),
  removeFile: vi.fn(),
  openDialog: vi.fn(),
  saveDialog: vi.fn(),
}))
vi.mock('../core/host', () => host)
vi.mock('../core/repo', () => ({ currentSchemaVersion: async () => 8, exec: vi.fn(), query: vi.fn(), setLastBackup: vi.fn() }))
vi.mock('./backupFile', async (original) => ({
  ...(await original<typeof import('./backupFile')>()),
  decryptBackup: async () => ({ header: { schemaVersion: 8 }, keyHex: 'a'.repeat(64), db: { length: MAX_BACKUP_BYTES + 1 } }),
}))

const { restoreFromFile, RESTORE_TOO_LARGE } = await import('./backup')

describe('restoreFromFile', () => {
  it('refuses a database larger than one write can carry before anything is saved or staged', async () => {
    await expect(restoreFromFile('/media/usb/huge.qlrbak', 'river stone lantern')).rejects.toThrow(RESTORE_TOO_LARGE)
    expect(host.mkdir).not.toHaveBeenCalled()
    expect(host.writeFile).not.toHaveBeenCalled()
    expect(host.invoke).not.toHaveBeenCalled()
  })
})
