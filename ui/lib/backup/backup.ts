// Making backups of the live database and restoring one. A restore never
// touches the live database: it stages the restored database, saves the
// current data, then stages the key that lets the host swap the restored
// database in at the next start.
import {
  BACKUP_KDF_ITERATIONS,
  BACKUP_MESSAGES,
  BackupError,
  MAX_BACKUP_BYTES,
  PAYLOAD_ROOM,
  PREFIX_BYTES,
  decryptBackup,
  headerEnd,
  joinAndRelease,
  parseBackupFile,
  prepareBackupKey,
  releaseBytes,
  releaseParts,
  sealBackup,
  type BackupHeader,
  type BackupKey,
  type DecryptedBackup,
} from './backupFile'
import type { BackupStep, OnStep } from './backupSteps'
import { masterKeyProblem, type MasterKeyProblem } from '../accounts/masterKey'
import { getMasterKeyHex } from '../core/crypto'
import {
  appVersion,
  joinPath,
  mkdir,
  openDialog,
  readFile,
  removeFile,
  resolveDirectory,
  saveDialog,
  stageRestoreKey,
  statPath,
  writeFile,
  writeFileInParts,
  type DialogFilter,
} from '../core/host'
import { currentSchemaVersion, databaseLoadFailure, exec, query, setLastBackup } from '../core/repo'
import { failureCode } from '../core/failure'
import { unusableReason } from '../core/unusableDatabase'

export interface DataCounts {
  accounts: number
  checks: number
  transactions: number
  loans: number
  payments: number
  contacts: number
}

export interface BackupWatch {
  // Told as each step begins.
  onStep?: OnStep
  // Aborted, the backup stops before its save dialog opens and leaves nothing behind.
  signal?: AbortSignal
}

export const BACKUP_FILTER: DialogFilter = { name: 'Quillory backup', extensions: ['qlrbak'] }

export const INTEGRITY_FAILED =
  'The database failed its integrity check, so a backup was not made. Nothing has been changed.'

export const LIVE_DATABASE_HELD =
  'Another program is holding your current database (another Quillory, a backup or sync tool, a database browser), so it cannot be replaced now. Close it and restore again. Nothing has been changed.'

export function newerBackupMessage(backupVersion: number, appVersion: number): string {
  return `This backup was made by a newer version of Quillory (database version ${backupVersion}; this app understands up to ${appVersion}). Update the app first.`
}

const KEY_PROBLEMS: Readonly<Record<MasterKeyProblem, string>> = {
  missing: "the key that protects your account numbers is missing from this computer's keyring",
  mismatch: "the key in this computer's keyring does not match the account numbers stored",
}

const KEY_COMES_FROM: Readonly<Record<MasterKeyProblem, string>> = {
  missing: 'Restoring a backup made on this computer brings it back.',
  mismatch: 'A key that matches comes with a backup made on the computer where the numbers were entered.',
}

export function backupKeyMessage(problem: MasterKeyProblem): string {
  return `A backup was not made: ${KEY_PROBLEMS[problem]}, and a backup sealed without the right key could never open them. ${KEY_COMES_FROM[problem]}`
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

async function liveDatabaseIsSound(): Promise<boolean> {
  const check = await query<{ integrity_check: string }>('PRAGMA integrity_check')
  return check.length === 1 && check[0].integrity_check === 'ok'
}

/**
 * A complete copy of the live database made by SQLite, read whole, with room
 * before it for the payload's key; the copy's file never stays behind.
 */
async function copyLiveDatabase(): Promise<Uint8Array> {
  const copyPath = await configFile(`backup-tmp-${Date.now()}.db`)
  try {
    // SQLite would make the file readable by everyone; it fills an empty one made here as the user's alone.
    await writeFile(copyPath, new Uint8Array())
    await exec(`VACUUM INTO ${sqlText(copyPath)}`)
    return await readFile(copyPath, { room: PAYLOAD_ROOM })
  } finally {
    // The copy is the whole database in the clear: it goes as soon as it is
    // read, and a copy that failed half written (a full disk) goes too.
    await removeFile(copyPath).catch(() => {})
  }
}

/**
 * What `use` makes of the live database's bytes once `isSound` says so, or
 * null. SQLite copies it while it checks it, on another connection, and the
 * copy is worked on meanwhile in memory; what is made of it is given out only
 * after the check passed (`drop` lets go of it otherwise), and any copy is
 * gone from the disk before this returns.
 */
async function soundCopy<T>(
  isSound: () => Promise<boolean>,
  use: (db: Uint8Array) => Promise<T>,
  drop: (made: T) => void,
): Promise<T | null> {
  const making = copyLiveDatabase().then(use)
  let sound: boolean
  try {
    sound = await isSound()
  } catch (err) {
    await making.then(drop, () => {})
    throw err
  }
  if (sound) return making
  await making.then(drop, () => {})
  return null
}

// The copy as it was read.
const asRead = async (db: Uint8Array) => db

/** The sealed file of the live database in its two parts, after SQLite has checked it. */
async function makeBackupParts(passphrase: string, { onStep, signal }: BackupWatch = {}): Promise<Uint8Array[]> {
  onStep?.('checking')
  const problem = await masterKeyProblem()
  if (problem) throw new BackupError(backupKeyMessage(problem))
  signal?.throwIfAborted()
  // The key is derived in the web view while the host checks and copies the database.
  const key = prepareBackupKey(passphrase, BACKUP_KDF_ITERATIONS)
  const seal = (db: Uint8Array) => sealDatabase(db, passphrase, key, { onStep, signal })
  const sealed = await soundCopy(liveDatabaseIsSound, seal, releaseParts)
  if (!sealed) throw new BackupError(INTEGRITY_FAILED)
  return sealed
}

/** The sealed file of the live database, after SQLite has checked it. */
export async function makeBackup(passphrase: string): Promise<Uint8Array> {
  return joinAndRelease(await makeBackupParts(passphrase))
}

async function sealDatabase(
  db: Uint8Array,
  passphrase: string,
  key: BackupKey,
  { onStep, signal }: BackupWatch = {},
): Promise<Uint8Array[]> {
  try {
    signal?.throwIfAborted()
    onStep?.('sealing')
    const [keyHex, schemaVersion, version] = await Promise.all([
      getMasterKeyHex(),
      currentSchemaVersion(),
      // Stamped with the version the host reports, the program's one version.
      appVersion(),
    ])
    // The copy read is this module's own: sealing lets go of it once it is in the payload.
    return await sealBackup(
      { db, keyHex, passphrase, schemaVersion, appVersion: version, created: new Date().toISOString() },
      { key, takeDb: true },
    )
  } catch (err) {
    releaseBytes(db)
    throw err
  }
}

/**
 * The path written, or null when the user cancelled: the save dialog, or
 * the backup before that dialog opened (through `watch.signal`).
 */
export async function backUpToFile(passphrase: string, watch: BackupWatch = {}): Promise<string | null> {
  const { signal, onStep } = watch
  let file: Uint8Array[]
  try {
    file = await makeBackupParts(passphrase, watch)
  } catch (err) {
    // Whatever was under way when the user cancelled ended with nothing kept.
    if (signal?.aborted) return null
    throw err
  }
  let path: string | null
  try {
    if (signal?.aborted) return null
    path = await saveDialog({ defaultPath: defaultBackupName(), filters: [BACKUP_FILTER] })
    if (path === null) return null
    onStep?.('writing')
    await writeFileInParts(path, file)
  } finally {
    releaseParts(file)
  }
  await setLastBackup(new Date().toISOString())
  return path
}

export async function pickBackupFile(): Promise<string | null> {
  const answer: unknown = await openDialog({ filters: [BACKUP_FILTER] })
  if (typeof answer === 'string') return answer
  if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return answer[0]
  return null
}

// A chosen file is looked at before any of it is read: a pipe or a device is
// no backup, and no backup is larger than one write of it can be.
async function checkBackupFile(path: string): Promise<void> {
  const info = await statPath(path)
  if (!info.isFile) throw new BackupError(BACKUP_MESSAGES.notBackup)
  if (info.size > MAX_BACKUP_BYTES) throw new BackupError(BACKUP_MESSAGES.fileTooLarge)
}

/** The header, read from the file's first bytes only. */
export async function readBackupHeader(path: string): Promise<BackupHeader> {
  await checkBackupFile(path)
  const end = headerEnd(await readFile(path, { length: PREFIX_BYTES }))
  return parseBackupFile(await readFile(path, { length: end })).header
}

// What a restore can keep of the live database: a copy SQLite made after
// checking it, the file's bytes as they are (a database this version cannot
// open), or nothing (a damaged one, which the start-up swap keeps aside).
type LiveCopy = { sealable: Uint8Array } | { plain: true } | null

const isHeld = (failure: unknown) => failureCode(failure) === 'database-locked'

async function liveCopy(): Promise<LiveCopy> {
  const failure = await databaseLoadFailure()
  if (failure !== null) {
    const { kind } = unusableReason(failure)
    if (kind === 'locked') throw new BackupError(LIVE_DATABASE_HELD)
    return kind === 'damaged' ? null : { plain: true }
  }
  let copy: Uint8Array | null
  try {
    copy = await soundCopy(liveDatabaseIsSound, asRead, releaseBytes)
  } catch (err) {
    if (isHeld(err)) throw new BackupError(LIVE_DATABASE_HELD)
    return null
  }
  return copy ? { sealable: copy } : null
}

/** The live database file and its log, byte for byte, under `stem`; the database file's path. */
async function plainCopy(stem: string): Promise<string> {
  const live = await configFile('quillory.db')
  const target = `${stem}.db`
  const bytes = await readFile(live)
  await writeFile(target, bytes).finally(() => releaseBytes(bytes))
  const log = await readFile(`${live}-wal`).catch(() => null)
  if (log) await writeFile(`${target}-wal`, log).finally(() => releaseBytes(log))
  return target
}

/**
 * The chosen backup opened with its passphrase and found fit to restore:
 * done before the user is asked to replace anything. `closeBackup` lets go
 * of it when the user decides otherwise.
 */
export async function openBackup(path: string, passphrase: string): Promise<DecryptedBackup> {
  await checkBackupFile(path)
  // The file's bytes are this module's own: opening lets go of them once the engine has copied them.
  const opened = await decryptBackup(await readFile(path), passphrase, { takeFile: true })
  try {
    // A database that cannot be read has no version to compare; a newer backup
    // is then refused by the migrations at the next start.
    const current = await currentSchemaVersion().catch(() => null)
    if (current !== null && opened.header.schemaVersion > current)
      throw new BackupError(newerBackupMessage(opened.header.schemaVersion, current))
  } catch (err) {
    closeBackup(opened)
    throw err
  }
  return opened
}

export function closeBackup(opened: DecryptedBackup): void {
  releaseBytes(opened.db)
  // A buffer the window's binding pinned is freed by the collector only once nothing refers to it.
  opened.db = new Uint8Array(0)
}

/**
 * Stages the opened backup's database, saves the current data, then stages
 * the backup's key, which makes the restore take effect at the next start; the
 * path of the safety backup, or null when the live database is damaged, so
 * no safety backup could be made (the start-up swap keeps it aside as
 * quillory.replaced-{seconds}.db). A live database that this version cannot
 * open is kept as a plain copy of its file; one that another program holds
 * refuses the restore until it is free. The opened backup is let go.
 */
export async function restoreFromFile(
  opened: DecryptedBackup,
  passphrase: string,
  tell: OnStep = () => {},
): Promise<string | null> {
  let current: BackupStep | null = null
  const onStep = (step: BackupStep) => {
    if (step !== current) tell((current = step))
  }
  try {
    onStep('checking')
    // The safety backup's key is derived while the live database is checked and copied.
    const safetyKey = prepareBackupKey(passphrase, BACKUP_KDF_ITERATIONS)
    const staged = await configFile('restore-staged.db')
    // The restored database is written and let go first, so that it is never
    // held beside the live one's copy and its sealing. Without its key, which
    // is staged last, the next start drops it; a failure here removes it.
    try {
      await writeFile(staged, opened.db)
      closeBackup(opened)
      // The restore is most needed when the live database is damaged: it then
      // goes ahead without a safety backup.
      const safetyPath = await saveLiveData(await liveCopy(), passphrase, safetyKey, onStep)
      onStep('writing')
      // The host checks the staged database before it takes the key.
      await stageRestoreKey(opened.keyHex)
      return safetyPath
    } catch (err) {
      await removeFile(staged).catch(() => {})
      throw err
    }
  } finally {
    closeBackup(opened)
  }
}

/** The safety backup of what `liveCopy` kept, in "backups"; its path, or null when nothing was kept. */
async function saveLiveData(copy: LiveCopy, passphrase: string, key: BackupKey, onStep: OnStep): Promise<string | null> {
  if (!copy) return null
  const sealable = 'sealable' in copy ? copy.sealable : null
  try {
    const folder = await configFile('backups')
    await mkdir(folder, { recursive: true }).catch(() => {})
    const stem = await joinPath(folder, `before-restore-${restoreStamp()}`)
    if (!sealable) {
      onStep('writing')
      return await plainCopy(stem)
    }
    if (await masterKeyProblem()) {
      // Without the key that opens its numbers, the current data is kept as the plain database file it is.
      onStep('writing')
      await writeFile(`${stem}.db`, sealable)
      return `${stem}.db`
    }
    const safety = await sealDatabase(sealable, passphrase, key, { onStep })
    onStep('writing')
    await writeFileInParts(`${stem}.qlrbak`, safety).finally(() => releaseParts(safety))
    return `${stem}.qlrbak`
  } finally {
    if (sealable) releaseBytes(sealable)
  }
}

// The backup page's restart and cancel are the host's own.
export { cancelRestore, restartApp } from '../core/host'
