// Making backups of the live database and restoring one. A restore never
// touches the live database: it saves the current data first, then stages the
// restored database and its key for the host to swap in at the next start.
import { version as APP_VERSION } from '../../package.json'
import {
  BACKUP_KDF_ITERATIONS,
  BackupError,
  MAX_BACKUP_BYTES,
  decryptBackup,
  encryptBackup,
  parseBackupFile,
  type BackupHeader,
} from './backupFile'
import { getMasterKeyHex } from '../core/crypto'
import {
  invoke,
  joinPath,
  mkdir,
  openDialog,
  readFile,
  removeFile,
  resolveDirectory,
  saveDialog,
  writeFile,
  type DialogFilter,
} from '../core/host'
import { currentSchemaVersion, exec, query, setLastBackup } from '../core/repo'

export interface DataCounts {
  accounts: number
  checks: number
  transactions: number
  loans: number
  payments: number
  contacts: number
}

export const BACKUP_FILTER: DialogFilter = { name: 'Quillory backup', extensions: ['qlrbak'] }

export const INTEGRITY_FAILED =
  'The database failed its integrity check, so a backup was not made. Nothing has been changed.'

export const RESTORE_TOO_LARGE =
  'This backup holds a database too large to restore here (more than 512 MB). Nothing has been changed.'

export function newerBackupMessage(backupVersion: number, appVersion: number): string {
  return `This backup was made by a newer version of Quillory (database version ${backupVersion}; this app understands up to ${appVersion}). Update the app first.`
}

/** The current time in UTC as 2024-05-01T13-45-10, usable in a file name. */
export function restoreStamp(now = new Date()): string {
  return now.toISOString().replace(/[:.]/g, '-').slice(0, 19)
}

export function defaultBackupName(now = new Date()): string {
  return `Quillory-backup-${now.toISOString().slice(0, 10)}.qlrbak`
}

const COUNT_QUERIES: [keyof DataCounts, string][] = [
  ['accounts', 'SELECT count(*) n FROM accounts'],
  ['checks', "SELECT count(*) n FROM transactions WHERE type='check'"],
  ['transactions', 'SELECT count(*) n FROM transactions'],
  ['loans', 'SELECT count(*) n FROM loans'],
  ['payments', 'SELECT count(*) n FROM loan_events'],
  ['contacts', 'SELECT count(*) n FROM contacts'],
]

export async function dataCounts(): Promise<DataCounts> {
  const counts = {} as DataCounts
  for (const [field, sql] of COUNT_QUERIES) counts[field] = (await query<{ n: number }>(sql))[0].n
  return counts
}

const configFile = async (...names: string[]) => joinPath(await resolveDirectory('AppConfig'), ...names)

// The only text spliced into SQL: a path the program built itself, quoted as a literal.
const sqlText = (text: string) => `'${text.replaceAll("'", "''")}'`

/** The sealed file of the live database, after SQLite has checked it. */
export async function makeBackup(passphrase: string): Promise<Uint8Array> {
  const check = await query<{ integrity_check: string }>('PRAGMA integrity_check')
  if (check.length !== 1 || check[0].integrity_check !== 'ok') throw new BackupError(INTEGRITY_FAILED)

  const copyPath = await configFile(`backup-tmp-${Date.now()}.db`)
  await exec(`VACUUM INTO ${sqlText(copyPath)}`)
  try {
    const db = await readFile(copyPath)
    const keyHex = await getMasterKeyHex()
    const schemaVersion = await currentSchemaVersion()
    return await encryptBackup({
      db,
      keyHex,
      passphrase,
      schemaVersion,
      appVersion: APP_VERSION,
      created: new Date().toISOString(),
      iterations: BACKUP_KDF_ITERATIONS,
    })
  } finally {
    // The copy is the whole database in the clear: it never stays behind.
    await removeFile(copyPath).catch(() => {})
  }
}

/** The path written, or null when the user cancelled the save dialog. */
export async function backUpToFile(passphrase: string): Promise<string | null> {
  const file = await makeBackup(passphrase)
  const path = await saveDialog({ defaultPath: defaultBackupName(), filters: [BACKUP_FILTER] })
  if (path === null) return null
  await writeFile(path, file)
  await setLastBackup(new Date().toISOString())
  return path
}

export async function pickBackupFile(): Promise<string | null> {
  const answer: unknown = await openDialog({ filters: [BACKUP_FILTER] })
  if (typeof answer === 'string') return answer
  if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return answer[0]
  return null
}

export async function readBackupHeader(path: string): Promise<BackupHeader> {
  return parseBackupFile(await readFile(path)).header
}

/** Saves the current data, stages the backup's database and key; the path of the safety backup. */
export async function restoreFromFile(path: string, passphrase: string): Promise<string> {
  const restored = await decryptBackup(await readFile(path), passphrase)
  const current = await currentSchemaVersion()
  if (restored.header.schemaVersion > current)
    throw new BackupError(newerBackupMessage(restored.header.schemaVersion, current))
  // Checked before the safety backup, so nothing is written for a file that cannot be staged.
  if (restored.db.length > MAX_BACKUP_BYTES) throw new BackupError(RESTORE_TOO_LARGE)

  const folder = await configFile('backups')
  await mkdir(folder, { recursive: true }).catch(() => {})
  const safetyPath = await joinPath(folder, `before-restore-${restoreStamp()}.qlrbak`)
  await writeFile(safetyPath, await makeBackup(passphrase))

  await writeFile(await configFile('restore-staged.db'), restored.db)
  await invoke('stage_restore_key', { keyHex: restored.keyHex })
  return safetyPath
}

/** Restarts the application; on success the call never completes. */
export function restartApp(): Promise<never> {
  return invoke<never>('restart_app')
}

export async function cancelRestore(): Promise<void> {
  await invoke('cancel_restore')
}
