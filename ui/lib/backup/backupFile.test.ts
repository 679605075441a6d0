// The sealed backup file: its byte layout against an independent reader and
// writer made with Node's own crypto, and every message of the two readers.
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  BACKUP_MESSAGES as M,
  MAX_BACKUP_BYTES,
  SQLITE_MAGIC,
  decryptBackup,
  encryptBackup,
  parseBackupFile,
  prepareBackupKey,
  sealBackup,
  PAYLOAD_ROOM,
  type BackupRequest,
} from './backupFile'

afterEach(() => vi.restoreAllMocks())

const KEY = '0123456789abcdef'.repeat(4)
const PASS = 'correct horse battery'
// Few rounds keep the table fast; the count is read from each file.
const FAST = 1000

function database(length = 4096): Uint8Array {
  const db = new Uint8Array(length)
  db.set(SQLITE_MAGIC)
  for (let i = SQLITE_MAGIC.length; i < length; i++) db[i] = (i * 31) & 0xff
  return db
}

function request(fields: Partial<BackupRequest> = {}): BackupRequest {
  return {
    db: database(),
    keyHex: KEY,
    passphrase: PASS,
    schemaVersion: 8,
    appVersion: '2.0.2',
    created: '2024-05-01T13:45:10.123Z',
    iterations: FAST,
    ...fields,
  }
}

const u32 = (n: number) => {
  const b = Buffer.alloc(4)
  b.writeUInt32BE(n)
  return b
}

interface NodeSealing {
  header?: Record<string, unknown>
  payload?: Buffer
}

/** A backup file sealed by Node's own crypto, straight from the byte layout. */
function nodeSealed({ header = {}, payload }: NodeSealing = {}): Uint8Array {
  const db = Buffer.from(database())
  const salt = randomBytes(16)
  const iv = randomBytes(12)
  const fields = {
    app: 'Quillory',
    format: 1,
    created: '2025-01-02T03:04:05.678Z',
    appVersion: '2.0.1',
    schemaVersion: 7,
    dbBytes: db.length,
    kdf: { name: 'PBKDF2-SHA256', iterations: FAST, salt: salt.toString('base64') },
    cipher: { name: 'AES-256-GCM', iv: iv.toString('base64') },
    ...header,
  }
  const headerBytes = Buffer.from(JSON.stringify(fields), 'utf8')
  const body = payload ?? Buffer.concat([u32(64), Buffer.from(KEY), db])
  const key = pbkdf2Sync(Buffer.from(PASS.normalize('NFC')), salt, FAST, 32, 'sha256')
  const cipher = createCipheriv('aes-256-gcm', key, iv)
  cipher.setAAD(headerBytes)
  const sealed = Buffer.concat([cipher.update(body), cipher.final(), cipher.getAuthTag()])
  return new Uint8Array(Buffer.concat([Buffer.from('QLRYBAK1'), u32(headerBytes.length), headerBytes, sealed]))
}

/** Opens a file with Node's own crypto: its header, key text and database. */
function nodeOpened(file: Uint8Array, passphrase: string) {
  const bytes = Buffer.from(file)
  expect(bytes.subarray(0, 8).toString('latin1')).toBe('QLRYBAK1')
  const length = bytes.readUInt32BE(8)
  const headerBytes = bytes.subarray(12, 12 + length)
  const header = JSON.parse(headerBytes.toString('utf8'))
  const sealed = bytes.subarray(12 + length)
  const salt = Buffer.from(header.kdf.salt, 'base64')
  const key = pbkdf2Sync(Buffer.from(passphrase.normalize('NFC')), salt, header.kdf.iterations, 32, 'sha256')
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(header.cipher.iv, 'base64'))
  decipher.setAAD(headerBytes)
  decipher.setAuthTag(sealed.subarray(sealed.length - 16))
  const plain = Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()])
  const keyLength = plain.readUInt32BE(0)
  return {
    header,
    headerText: headerBytes.toString('utf8'),
    keyLength,
    keyHex: plain.subarray(4, 4 + keyLength).toString(),
    db: new Uint8Array(plain.subarray(4 + keyLength)),
  }
}

const flipped = (file: Uint8Array, at: number) => {
  const copy = file.slice()
  copy[at] ^= 0x01
  return copy
}

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise
  } catch (err) {
    expect((err as Error).name).toBe('BackupError')
    return (err as Error).message
  }
  throw new Error('expected a failure')
}

describe('the file layout, against an independent implementation', () => {
  it('a file sealed here opens with Node crypto: compact header in key order, L = 64, the database byte for byte', async () => {
    const db = database()
    // No count given: the default of 600,000 is written.
    const file = await encryptBackup(request({ db, iterations: undefined }))
    const opened = nodeOpened(file, PASS)
    expect(Object.keys(opened.header)).toEqual([
      'app', 'format', 'created', 'appVersion', 'schemaVersion', 'dbBytes', 'kdf', 'cipher',
    ])
    expect(opened.header).toMatchObject({
      app: 'Quillory', format: 1, created: '2024-05-01T13:45:10.123Z', appVersion: '2.0.2', schemaVersion: 8,
      dbBytes: 4096, kdf: { name: 'PBKDF2-SHA256', iterations: 600000 }, cipher: { name: 'AES-256-GCM' },
    })
    expect(Object.keys(opened.header.kdf)).toEqual(['name', 'iterations', 'salt'])
    expect(opened.header.kdf.salt).toMatch(/^[A-Za-z0-9+/]{22}==$/)
    expect(opened.header.cipher.iv).toMatch(/^[A-Za-z0-9+/]{16}$/)
    expect(opened.headerText).toBe(JSON.stringify(opened.header))
    expect(opened.keyLength).toBe(64)
    expect(opened.keyHex).toBe(KEY)
    expect(opened.db).toEqual(db)
    expect(file.length).toBe(12 + Buffer.byteLength(opened.headerText) + 4 + 64 + 4096 + 16)
  }, 120_000)

  it('a 4,096-byte database under a 250-byte header makes a file of 4,442 bytes', async () => {
    const file = await encryptBackup(request({ created: '2024-05-01T13:45:10Z', appVersion: '2', iterations: 600 }))
    expect(parseBackupFile(file).headerBytes.length).toBe(250)
    expect(file.length).toBe(4442)
  })

  it('a file sealed by Node crypto opens here, and parses without any passphrase', async () => {
    const file = nodeSealed()
    const parsed = parseBackupFile(file)
    expect(parsed.header.dbBytes).toBe(4096)
    expect(parsed.header.schemaVersion).toBe(7)
    expect(parsed.body.length).toBe(4 + 64 + 4096 + 16)
    const opened = await decryptBackup(file, PASS)
    expect(opened.keyHex).toBe(KEY)
    expect(opened.db).toEqual(database())
    expect(opened.header).toEqual(parsed.header)
  })

  it('a file made by an earlier build of this program opens, database and key byte for byte', async () => {
    const file = new Uint8Array(readFileSync(new URL('./fixtures/made-before.qlrbak', import.meta.url)))
    const opened = await decryptBackup(file, 'fixture passphrase, made before')
    const db = new Uint8Array(8192)
    db.set(SQLITE_MAGIC)
    for (let i = SQLITE_MAGIC.length; i < db.length; i++) db[i] = (i * 131 + 7) & 0xff
    expect(opened.db).toEqual(db)
    expect(opened.keyHex).toBe('fedcba9876543210'.repeat(4))
    expect(opened.header).toMatchObject({ created: '2026-12-16T21:45:00.000Z', schemaVersion: 8, dbBytes: 8192 })
    expect(opened.header).toEqual(nodeOpened(file, 'fixture passphrase, made before').header)
  })

  it('a file sealed with a key prepared ahead opens with Node crypto and carries that key\'s salt, IV and count', async () => {
    const prepared = prepareBackupKey(PASS, 1500)
    const file = await encryptBackup(request({ iterations: undefined }), { key: prepared })
    const opened = nodeOpened(file, PASS)
    expect(opened.header.kdf).toEqual({
      name: 'PBKDF2-SHA256', iterations: 1500, salt: Buffer.from(prepared.salt).toString('base64'),
    })
    expect(opened.header.cipher.iv).toBe(Buffer.from(prepared.iv).toString('base64'))
    expect(opened.keyHex).toBe(KEY)
    expect(opened.db).toEqual(database())
  })

  it('sealed in parts, with the payload made and sealed in the room before a database given away, or in a copy', async () => {
    const cases = [
      { what: 'room before it, given away', room: PAYLOAD_ROOM + 8, takeDb: true, copied: false },
      { what: 'room before it, kept by the caller', room: PAYLOAD_ROOM + 8, takeDb: false, copied: true },
      { what: 'too little room, given away', room: PAYLOAD_ROOM - 1, takeDb: true, copied: true },
    ]
    for (const { what, room, takeDb, copied } of cases) {
      const buffer = new Uint8Array(room + 4096)
      buffer.fill(0xee, 0, room)
      const db = buffer.subarray(room)
      db.set(database())
      // What the caller's buffer holds when the engine is first asked, so before sealing can settle.
      const original = crypto.subtle.encrypt.bind(crypto.subtle)
      let heldWhenSealing = -1
      const encrypt = vi.spyOn(crypto.subtle, 'encrypt').mockImplementation((...args) => {
        if (heldWhenSealing === -1) heldWhenSealing = buffer.byteLength
        return original(...args)
      })
      const parts = await sealBackup(request({ db }), { takeDb })
      expect(encrypt, what).toHaveBeenCalled()
      encrypt.mockRestore()
      expect(heldWhenSealing, what).toBe(takeDb ? 0 : room + 4096)
      // What was sealed: the caller's bytes where they lay, or a buffer of their own.
      const [front, payload, tag] = parts
      expect(payload.byteOffset === 0 && payload.buffer.byteLength === payload.length, what).toBe(copied)
      expect(tag.length, what).toBe(16)
      const file = new Uint8Array(parts.flatMap((part) => [...part]))
      const opened = nodeOpened(file, PASS)
      expect(opened.keyHex, what).toBe(KEY)
      expect(opened.db, what).toEqual(database())
      expect(front.length, what).toBe(12 + Buffer.byteLength(opened.headerText))
      // Given away, the caller's buffer is empty; kept, it is as it was.
      expect(buffer.byteLength, what).toBe(takeDb ? 0 : room + 4096)
      if (!takeDb) {
        expect(buffer.subarray(0, room).every((b) => b === 0xee), what).toBe(true)
        expect(db, what).toEqual(database())
      }
    }
  })

  it('opened from a file given away, the file is opened where it lies and the caller\'s views are empty before the engine is asked, also when it fails', async () => {
    const cases = [
      { what: 'given away', takeFile: true, passphrase: PASS },
      { what: 'kept by the caller', takeFile: false, passphrase: PASS },
      { what: 'given away, wrong passphrase', takeFile: true, passphrase: 'not it' },
      { what: 'kept by the caller, wrong passphrase', takeFile: false, passphrase: 'not it' },
      { what: 'given away, not a backup', takeFile: true, passphrase: PASS, notBackup: true },
    ]
    for (const { what, takeFile, passphrase, notBackup } of cases) {
      const made = nodeSealed()
      const file = notBackup ? database() : made.slice()
      const size = file.byteLength
      const original = crypto.subtle.encrypt.bind(crypto.subtle)
      let heldWhenOpening = -1
      const encrypt = vi.spyOn(crypto.subtle, 'encrypt').mockImplementation((...args) => {
        if (heldWhenOpening === -1) heldWhenOpening = file.byteLength
        return original(...args)
      })
      const opening = decryptBackup(file, passphrase, { takeFile })
      if (passphrase === PASS && !notBackup) {
        const opened = await opening
        expect(opened.db, what).toEqual(database())
        expect(opened.keyHex, what).toBe(KEY)
        // Opened where it lay: the database is a view of the file's own buffer.
        expect(opened.db.buffer.byteLength, what).toBe(takeFile ? size : 4 + 64 + 4096)
      } else {
        expect(await failure(opening), what).toBe(notBackup ? M.notBackup : M.wrongPassphrase)
      }
      // A file that is no backup never reaches the engine.
      expect(heldWhenOpening, what).toBe(notBackup ? -1 : takeFile ? 0 : size)
      encrypt.mockRestore()
      expect(file.byteLength, what).toBe(takeFile ? 0 : size)
      // Kept by the caller, the file is as it was.
      if (!takeFile) expect(file, what).toEqual(made)
    }
  })

  it('a key prepared for an empty passphrase derives nothing, and sealing with it is refused', async () => {
    const derive = vi.spyOn(crypto.subtle, 'deriveKey')
    const prepared = prepareBackupKey('')
    expect(prepared.key).toBeNull()
    expect(await failure(encryptBackup(request({ passphrase: '' }), { key: prepared }))).toBe(M.passphraseRequired)
    expect(derive).not.toHaveBeenCalled()
  })

  it('takes a new salt and IV every time', async () => {
    const [a, b] = [parseBackupFile(await encryptBackup(request())), parseBackupFile(await encryptBackup(request()))]
    expect(a.header.kdf.salt).not.toBe(b.header.kdf.salt)
    expect(a.header.cipher.iv).not.toBe(b.header.cipher.iv)
  })

  it('opens with the passphrase typed composed a file made with it typed decomposed', async () => {
    const composed = 'Café crème brûlée'.normalize('NFC')
    const decomposed = composed.normalize('NFD')
    expect(decomposed).not.toBe(composed)
    const file = await encryptBackup(request({ passphrase: decomposed }))
    expect((await decryptBackup(file, composed)).keyHex).toBe(KEY)
    expect(nodeOpened(file, composed).keyHex).toBe(KEY)
  })
})

describe('encryptBackup refuses', () => {
  it.each([
    ['an empty passphrase', request({ passphrase: '' }), M.passphraseRequired],
    ['bytes that are not SQLite', request({ db: new TextEncoder().encode('SQLite format 2\0 and more') }), M.notSqlite],
    ['a database shorter than the SQLite magic', request({ db: SQLITE_MAGIC.subarray(0, 15) }), M.notSqlite],
  ])('%s', async (_, req, message) => {
    expect(await failure(encryptBackup(req))).toBe(message)
  })

  it('a database whose backup would pass the single write limit, before any key is derived', async () => {
    const derive = vi.spyOn(crypto.subtle, 'deriveKey')
    // The untouched pages of a zeroed array take no memory.
    const db = new Uint8Array(MAX_BACKUP_BYTES - 300)
    db.set(SQLITE_MAGIC)
    expect(await failure(encryptBackup(request({ db })))).toBe(M.tooLarge)
    expect(derive).not.toHaveBeenCalled()
  })
})

describe('parseBackupFile and decryptBackup messages', () => {
  const magic = new TextEncoder().encode('QLRYBAK1')
  const withLength = (length: number, rest: number[] = []) => new Uint8Array([...magic, ...u32(length), ...rest])
  const withHeader = (text: string) => {
    const bytes = new TextEncoder().encode(text)
    return new Uint8Array([...magic, ...u32(bytes.length), ...bytes, 1, 2, 3])
  }

  it.each([
    ['11 bytes', new Uint8Array([...magic, 0, 0, 0]), M.notBackup],
    ['other magic', new Uint8Array([...new TextEncoder().encode('QLRYBAK2'), ...u32(2), 123, 125]), M.notBackup],
    ['a header length of 0', withLength(0, [1, 2, 3]), M.damaged],
    ['a header running past the end', withLength(10, [123, 125]), M.damaged],
    ['a header longer than any this program writes', withLength(64 * 1024 + 1, new Array(64 * 1024 + 1).fill(32)), M.damaged],
    ['a header that is not JSON', withHeader('{"app":"Quillory",'), M.damaged],
    ['a header that is not UTF-8', new Uint8Array([...magic, ...u32(3), 0x22, 0xff, 0x22]), M.damaged],
    ['format 2', withHeader('{"app":"Quillory","format":2}'), M.unsupported],
    ['format "1"', withHeader('{"app":"Quillory","format":"1"}'), M.unsupported],
    ['another app', withHeader('{"app":"quillory","format":1}'), M.unsupported],
    ['a JSON array', withHeader('[1]'), M.unsupported],
  ])('%s: both readers say the same', async (_, bytes, message) => {
    expect(() => parseBackupFile(bytes)).toThrow(message)
    expect(await failure(decryptBackup(bytes, PASS))).toBe(message)
  })

  it('one byte changed anywhere: each region gives its message', async () => {
    const file = await encryptBackup(request())
    const headerBytes = parseBackupFile(file).headerBytes
    const h = headerBytes.length
    const schemaDigit = 12 + new TextDecoder().decode(headerBytes).indexOf('"schemaVersion":8') + 16
    expect(String.fromCharCode(file[schemaDigit])).toBe('8')
    const cases: [string, number, string][] = [
      ['magic', 3, M.notBackup],
      ['header length', 11, M.damaged],
      ['a digit of schemaVersion in the header', schemaDigit, M.wrongPassphrase],
      ['the sealed key length', 12 + h + 1, M.wrongPassphrase],
      ['the sealed key', 12 + h + 10, M.wrongPassphrase],
      ['the sealed database', 12 + h + 2000, M.wrongPassphrase],
      ['the tag', file.length - 1, M.wrongPassphrase],
    ]
    for (const [region, at, message] of cases)
      expect([region, await failure(decryptBackup(flipped(file, at), PASS))]).toEqual([region, message])
    expect((await decryptBackup(file, PASS)).db).toEqual(database())
  })

  it.each([
    ['the wrong passphrase', (f: Uint8Array) => f, 'correct horse battery!'],
    ['the tag cut off', (f: Uint8Array) => f.subarray(0, f.length - 16), PASS],
    ['the last byte cut off', (f: Uint8Array) => f.subarray(0, f.length - 1), PASS],
    ['nothing after the header', (f: Uint8Array) => f.subarray(0, 12 + parseBackupFile(f).headerBytes.length), PASS],
  ])('%s: the wrong-passphrase message', async (_, change, passphrase) => {
    const file = await encryptBackup(request())
    expect(await failure(decryptBackup(change(file), passphrase))).toBe(M.wrongPassphrase)
  })

  it.each([
    ['no kdf', { kdf: undefined }],
    ['no cipher', { cipher: undefined }],
    ['a salt that is not base64', { kdf: { name: 'PBKDF2-SHA256', iterations: FAST, salt: '***' } }],
    ['an IV that is not base64', { cipher: { name: 'AES-256-GCM', iv: '!' } }],
    ['an iteration count as text', { kdf: { name: 'PBKDF2-SHA256', iterations: '1000', salt: 'AAAAAAAAAAAAAAAAAAAAAA==' } }],
  ])('%s: the wrong-passphrase message', async (_, header) => {
    expect(await failure(decryptBackup(nodeSealed({ header }), PASS))).toBe(M.wrongPassphrase)
  })

  it.each([2 ** 32 - 1, 10_000_001, 0, -1, 1.5])(
    'an iteration count of %s is refused at once, before any key is derived',
    async (iterations) => {
      const derive = vi.spyOn(crypto.subtle, 'deriveKey')
      const file = nodeSealed({ header: { kdf: { name: 'PBKDF2-SHA256', iterations, salt: 'AAAAAAAAAAAAAAAAAAAAAA==' } } })
      expect(await failure(decryptBackup(file, PASS))).toBe(M.wrongPassphrase)
      expect(derive).not.toHaveBeenCalled()
    },
  )

  it('an iteration count of 1 is usable', async () => {
    const file = await encryptBackup(request({ iterations: 1 }))
    expect((await decryptBackup(file, PASS)).keyHex).toBe(KEY)
  })

  it.each([
    ['an upper-case key text', Buffer.concat([u32(64), Buffer.from(KEY.toUpperCase()), Buffer.from(database())])],
    ['a key of 63 characters', Buffer.concat([u32(63), Buffer.from(KEY.slice(1)), Buffer.from(database())])],
    ['a key length running into the database', Buffer.concat([u32(1000), Buffer.from(KEY), Buffer.from(database())])],
    ['a payload shorter than its length field', Buffer.from([0, 0])],
    ['an empty payload', Buffer.alloc(0)],
  ])('%s: no valid encryption key', async (_, payload) => {
    expect(await failure(decryptBackup(nodeSealed({ payload }), PASS))).toBe(M.noKey)
  })

  it('a key text sealed unchecked by encryptBackup is refused when read', async () => {
    const file = await encryptBackup(request({ keyHex: 'not a key' }))
    expect(await failure(decryptBackup(file, PASS))).toBe(M.noKey)
  })

  it.each([
    ['a database that is not SQLite', Buffer.concat([u32(64), Buffer.from(KEY), Buffer.from('not a database at all')]), {}],
    ['a database shorter than dbBytes', Buffer.concat([u32(64), Buffer.from(KEY), Buffer.from(database(4000))]), {}],
    ['dbBytes larger than the database', undefined, { dbBytes: 4097 }],
    ['a key length past the end, leaving no database', Buffer.concat([u32(1000), Buffer.from(KEY)]), {}],
  ])('%s: the database inside is damaged', async (_, payload, header) => {
    expect(await failure(decryptBackup(nodeSealed({ payload, header }), PASS))).toBe(M.databaseDamaged)
  })
})
