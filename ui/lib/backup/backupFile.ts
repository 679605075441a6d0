// The sealed backup file: magic, header length, a readable JSON header, then
// the master key and the database sealed with AES-256-GCM under a key derived
// from the user's passphrase. The header is the additional authenticated data,
// so a changed header makes the file unreadable.
import { base64ToBytes, bytesToBase64 } from '../core/base64'
import { joinBytes } from '../core/joinBytes'
import { isPinned } from '../core/pinnedBuffers'
import { TAG_BYTES, openInto, sealInPlace } from './gcmPieces'

export const BACKUP_MAGIC = new TextEncoder().encode('QLRYBAK1')
export const BACKUP_KDF_ITERATIONS = 600_000
export const SQLITE_MAGIC = new TextEncoder().encode('SQLite format 3\0')

// The count comes from the file before anything is authenticated: a crafted
// count must not keep the program deriving for hours.
export const MAX_KDF_ITERATIONS = 10_000_000

// One write of the file-system service carries at most this many bytes, so a
// longer backup could be sealed but never saved.
export const MAX_BACKUP_BYTES = 512 * 1024 * 1024

// The header this program writes is a few hundred bytes.
export const MAX_HEADER_BYTES = 64 * 1024

const SALT_BYTES = 16
const IV_BYTES = 12
export const PREFIX_BYTES = 12
const KEY_TEXT = /^[0-9a-f]{64}$/

export class BackupError extends Error {
  override name = 'BackupError'
}

export const BACKUP_MESSAGES = {
  passphraseRequired: 'A passphrase is required',
  notSqlite: 'That is not a SQLite database',
  tooLarge: 'This database is too large for one backup file (more than 512 MB). Nothing has been changed.',
  fileTooLarge: 'This file is too large to be a Quillory backup (more than 512 MB). Nothing has been changed.',
  notBackup: 'This is not a Quillory backup file',
  damaged: 'The backup file is damaged',
  unsupported: 'This backup was made by an unsupported version',
  wrongPassphrase: 'Wrong passphrase, or the backup file has been changed or damaged',
  noKey: 'The backup does not contain a valid encryption key',
  databaseDamaged: 'The database inside the backup is damaged',
  sealedShort: 'The backup could not be sealed whole. Nothing has been changed.',
} as const

export interface BackupHeader {
  app: string
  format: number
  created: string
  appVersion: string
  schemaVersion: number
  dbBytes: number
  kdf: { name: string; iterations: number; salt: string }
  cipher: { name: string; iv: string }
}

export interface BackupRequest {
  db: Uint8Array
  keyHex: string
  passphrase: string
  schemaVersion: number
  appVersion: string
  created?: string
  iterations?: number
}

export interface ParsedBackup {
  header: BackupHeader
  headerBytes: Uint8Array
  body: Uint8Array
}

export interface DecryptedBackup {
  header: BackupHeader
  db: Uint8Array
  keyHex: string
}

const encoder = new TextEncoder()

function startsWith(bytes: Uint8Array, prefix: Uint8Array): boolean {
  if (bytes.length < prefix.length) return false
  return prefix.every((byte, i) => bytes[i] === byte)
}

// Web Crypto takes views over plain ArrayBuffers only.
const plain = (bytes: Uint8Array) => bytes as Uint8Array<ArrayBuffer>

/**
 * PBKDF2-HMAC-SHA-256 over the NFC form of the passphrase, as a 256-bit AES
 * key that never leaves the engine. AES-GCM is worked in pieces over its
 * AES-CTR key stream, so the key is an AES-CTR one.
 */
export async function deriveBackupKey(passphrase: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const secret = await crypto.subtle.importKey('raw', encoder.encode(passphrase.normalize('NFC')), 'PBKDF2', false, [
    'deriveKey',
  ])
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: plain(salt), iterations },
    secret,
    { name: 'AES-CTR', length: 256 },
    false,
    ['encrypt'],
  )
}

/** A file's salt, IV and key; the key is derived as soon as this is made. */
export interface BackupKey {
  iterations: number
  salt: Uint8Array
  iv: Uint8Array
  // Null for an empty passphrase, which sealing refuses.
  key: Promise<CryptoKey> | null
}

/**
 * Starts deriving the key of a new file, so that the derivation overlaps what
 * the caller does before it seals (checking and copying the database).
 */
export function prepareBackupKey(passphrase: string, iterations = BACKUP_KDF_ITERATIONS): BackupKey {
  return keyFor(passphrase, iterations, freshSaltAndIv())
}

const freshSaltAndIv = () => ({
  salt: crypto.getRandomValues(new Uint8Array(SALT_BYTES)),
  iv: crypto.getRandomValues(new Uint8Array(IV_BYTES)),
})

function keyFor(passphrase: string, iterations: number, { salt, iv }: { salt: Uint8Array; iv: Uint8Array }): BackupKey {
  const key = passphrase === '' ? null : deriveBackupKey(passphrase, salt, iterations)
  // Awaited when sealing; a caller that fails before then leaves no unhandled rejection.
  key?.catch(() => {})
  return { iterations, salt, iv, key }
}

export interface SealingOptions {
  // Made by `prepareBackupKey` for the request's passphrase; its iteration count is the file's.
  key?: BackupKey
  // The request's `db` spans a buffer of the caller's own that is not used
  // again: when the buffer has room before `db` for the payload's key
  // (PAYLOAD_ROOM bytes), the payload is made and sealed there instead of in
  // a copy, else it is released once copied; either way the caller's views of
  // it are empty before sealing settles (but where the window's binding
  // pinned the buffer, which cannot be taken from the caller).
  takeDb?: boolean
}

// The payload's bytes before the database: the key text's length and the key text.
export const PAYLOAD_ROOM = 4 + 64

/**
 * Frees the buffer under `bytes` at once, where dropping it would wait for the
 * collector; every view of that buffer is empty afterwards. A buffer already
 * freed stays so, and one the window's binding pinned is left to the
 * collector: transferring it would only copy it.
 */
export function releaseBytes(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer; detached?: boolean }
  if (!buffer.detached && !isPinned(bytes)) buffer.transfer?.(0)
}

export const releaseParts = (parts: readonly Uint8Array[]): void => parts.forEach(releaseBytes)

/**
 * The same bytes in a buffer of this module's own, the caller's views of
 * theirs left empty; moved, not copied. A buffer the binding pinned would be
 * copied whole to move: it is used where it is.
 */
function takeOver(bytes: Uint8Array): Uint8Array {
  const buffer = bytes.buffer as ArrayBuffer & { transfer?: () => ArrayBuffer; detached?: boolean }
  if (buffer.detached || isPinned(bytes) || !buffer.transfer) return bytes
  const { byteOffset, length } = bytes
  return new Uint8Array(buffer.transfer(), byteOffset, length)
}

/** The parts' bytes one after another in a new buffer; the parts' buffers are let go. */
export function joinAndRelease(parts: readonly Uint8Array[]): Uint8Array {
  const whole = joinBytes(parts)
  releaseParts(parts)
  return whole
}

/** The sealed file. */
export async function encryptBackup(request: BackupRequest, options: SealingOptions = {}): Promise<Uint8Array> {
  return joinAndRelease(await sealBackup(request, options))
}

// The payload of `db` under the key text: in the room before `db` when the
// caller gave it away with room there, else in a new buffer.
function payloadOf(db: Uint8Array, keyBytes: Uint8Array, takeDb: boolean): Uint8Array {
  const prefix = 4 + keyBytes.length
  if (takeDb && db.byteOffset >= prefix) {
    const taken = takeOver(db)
    const payload = new Uint8Array(taken.buffer, taken.byteOffset - prefix, prefix + taken.length)
    writeKey(payload, keyBytes)
    return payload
  }
  const payload = new Uint8Array(prefix + db.length)
  writeKey(payload, keyBytes)
  payload.set(db, prefix)
  if (takeDb) releaseBytes(db)
  return payload
}

function writeKey(payload: Uint8Array, keyBytes: Uint8Array): void {
  new DataView(payload.buffer, payload.byteOffset).setUint32(0, keyBytes.length)
  payload.set(keyBytes, 4)
}

/**
 * The sealed file in parts, to be written one after the other: the magic,
 * the header's length and the header; the sealed payload; its tag.
 */
export async function sealBackup(request: BackupRequest, options: SealingOptions = {}): Promise<Uint8Array[]> {
  const prepared = options.key
  if (request.passphrase === '') throw new BackupError(BACKUP_MESSAGES.passphraseRequired)
  if (!startsWith(request.db, SQLITE_MAGIC)) throw new BackupError(BACKUP_MESSAGES.notSqlite)
  const iterations = prepared?.iterations ?? request.iterations ?? BACKUP_KDF_ITERATIONS
  const { salt, iv } = prepared ?? freshSaltAndIv()
  const header: BackupHeader = {
    app: 'Quillory',
    format: 1,
    created: request.created ?? new Date().toISOString(),
    appVersion: request.appVersion,
    schemaVersion: request.schemaVersion,
    dbBytes: request.db.length,
    kdf: { name: 'PBKDF2-SHA256', iterations, salt: bytesToBase64(salt) },
    cipher: { name: 'AES-256-GCM', iv: bytesToBase64(iv) },
  }
  const headerBytes = encoder.encode(JSON.stringify(header))
  const keyBytes = encoder.encode(request.keyHex)
  const payloadLength = 4 + keyBytes.length + request.db.length
  // Refused before the payload is built: nothing large is allocated for a file that could not be saved.
  if (PREFIX_BYTES + headerBytes.length + payloadLength + TAG_BYTES > MAX_BACKUP_BYTES)
    throw new BackupError(BACKUP_MESSAGES.tooLarge)

  const { key } = prepared ?? keyFor(request.passphrase, iterations, { salt, iv })
  if (!key) throw new BackupError(BACKUP_MESSAGES.passphraseRequired)
  const sealingKey = await key
  // Sealed where it lies, the payload is the only copy of the database here.
  const payload = payloadOf(request.db, keyBytes, options.takeDb ?? false)
  let tag: Uint8Array
  try {
    tag = await sealInPlace(sealingKey, iv, headerBytes, payload)
  } catch {
    // Part sealed, the payload still holds plain bytes.
    payload.fill(0)
    releaseBytes(payload)
    throw new BackupError(BACKUP_MESSAGES.sealedShort)
  }
  const front = new Uint8Array(PREFIX_BYTES + headerBytes.length)
  front.set(BACKUP_MAGIC)
  new DataView(front.buffer).setUint32(8, headerBytes.length)
  front.set(headerBytes, PREFIX_BYTES)
  return [front, payload, tag]
}

function isHeader(value: unknown): value is BackupHeader {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false
  const { app, format } = value as Record<string, unknown>
  return app === 'Quillory' && format === 1
}

/** From the file's first 12 bytes: how many bytes from its start hold the magic, the length and the header. */
export function headerEnd(prefix: Uint8Array): number {
  if (prefix.length < PREFIX_BYTES || !startsWith(prefix, BACKUP_MAGIC)) throw new BackupError(BACKUP_MESSAGES.notBackup)
  const length = new DataView(prefix.buffer, prefix.byteOffset, prefix.byteLength).getUint32(8)
  if (length === 0 || length > MAX_HEADER_BYTES) throw new BackupError(BACKUP_MESSAGES.damaged)
  return PREFIX_BYTES + length
}

/** The header and the sealed body, without the passphrase. */
export function parseBackupFile(bytes: Uint8Array): ParsedBackup {
  const end = headerEnd(bytes)
  if (end > bytes.length) throw new BackupError(BACKUP_MESSAGES.damaged)
  const headerBytes = bytes.subarray(PREFIX_BYTES, end)
  let parsed: unknown
  try {
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(headerBytes))
  } catch {
    throw new BackupError(BACKUP_MESSAGES.damaged)
  }
  if (!isHeader(parsed)) throw new BackupError(BACKUP_MESSAGES.unsupported)
  return { header: parsed, headerBytes, body: bytes.subarray(end) }
}

function usableIterations(count: unknown): number {
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 1 || count > MAX_KDF_ITERATIONS)
    throw new Error('an unusable iteration count')
  return count
}

// The body opened, checked whole before any of it is opened. With `inPlace`
// it is opened where it lies, else into a new buffer.
async function openBody({ header, headerBytes, body }: ParsedBackup, passphrase: string, inPlace: boolean): Promise<Uint8Array> {
  let opened = false
  let into: Uint8Array | null = null
  try {
    const iterations = usableIterations(header.kdf.iterations)
    const key = await deriveBackupKey(passphrase, base64ToBytes(header.kdf.salt), iterations)
    const iv = base64ToBytes(header.cipher.iv)
    if (body.length < TAG_BYTES) throw new Error('no room for the tag')
    const ciphertext = body.subarray(0, body.length - TAG_BYTES)
    into = inPlace ? ciphertext : new Uint8Array(ciphertext.length)
    opened = await openInto(key, iv, headerBytes, ciphertext, body.subarray(ciphertext.length), into)
  } catch {
    opened = false
  }
  // The tag cannot tell a wrong passphrase from a changed byte.
  if (!opened || !into) {
    // Only a failure while opening (never a wrong tag) can leave part of it opened.
    into?.fill(0)
    throw new BackupError(BACKUP_MESSAGES.wrongPassphrase)
  }
  return into
}

/**
 * The file opened with its passphrase. With `takeFile`, `bytes` spans a
 * buffer of the caller's own that is not used again: the file is opened
 * where it lies (the opened database is a view of that buffer) and the
 * caller's views of it are empty before this settles, also when it fails
 * (but where the window's binding pinned the buffer, which cannot be taken
 * from the caller).
 */
export async function decryptBackup(bytes: Uint8Array, passphrase: string, { takeFile = false } = {}): Promise<DecryptedBackup> {
  const file = takeFile ? takeOver(bytes) : bytes
  let decrypted: DecryptedBackup | null = null
  try {
    const parsed = parseBackupFile(file)
    decrypted = checkOpened(parsed.header, await openBody(parsed, passphrase, takeFile))
    return decrypted
  } finally {
    if (takeFile && !decrypted) releaseBytes(file)
  }
}

function checkOpened(header: BackupHeader, opened: Uint8Array): DecryptedBackup {
  // Only a file sealed with the right passphrase gets here with fewer than four bytes.
  if (opened.length < 4) throw new BackupError(BACKUP_MESSAGES.noKey)
  const keyLength = new DataView(opened.buffer, opened.byteOffset, opened.byteLength).getUint32(0)
  const keyEnd = Math.min(opened.length, 4 + keyLength)
  const keyHex = new TextDecoder().decode(opened.subarray(4, keyEnd))
  if (!KEY_TEXT.test(keyHex)) throw new BackupError(BACKUP_MESSAGES.noKey)
  const db = opened.subarray(keyEnd)
  if (!startsWith(db, SQLITE_MAGIC) || db.length !== header.dbBytes)
    throw new BackupError(BACKUP_MESSAGES.databaseDamaged)
  return { header, db, keyHex }
}
