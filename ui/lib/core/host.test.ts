// The bridge end to end against the real host core.
import { existsSync, mkdirSync, readFileSync, symlinkSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { useFileHost } from '../../test/fileHost'
import { LARGE_BODY_TEST_LIMIT_MS } from '../../test/limits'
import { rejection } from '../../test/rejection'
import { appVersion, invoke, invokeBytes, joinPath, mkdir, readFile, removeFile, resolveDirectory, writeFile, writeFileInParts } from './host'

const fileHost = useFileHost()

describe('command bridge', () => {
  it('answers a host command, a granted service command and raw bytes', async () => {
    const key = await invoke<string>('master_key')
    expect(key).toMatch(/^[0-9a-f]{64}$/)
    expect(await invoke<string>('master_key')).toBe(key)
    expect(await appVersion()).toBe('2.0.2')
    const font = await invokeBytes('micr_font')
    expect(font.length).toBeGreaterThan(1000)
  })

  it('rejects with plain texts, not objects', async () => {
    expect(await rejection(invoke('plugin:shell|execute', { program: 'sh' }))).toBe(
      'Command plugin:shell|execute not allowed by ACL',
    )
    expect(await rejection(invoke('no_such_command'))).toBe('command no_such_command not found')
    expect(await rejection(invoke('stage_restore_key', { keyHex: 'ABC' }))).toBe('not a valid key')
    const missing = await rejection(invoke('stage_restore_key', {}))
    expect(typeof missing).toBe('string')
    expect(missing).toMatch(/keyHex/)
    expect(await rejection(invoke('stage_restore_key', { keyHex: 42 }))).toMatch(/keyHex/)
  })

  it('writes parts one after another, and reads with room before the bytes', async () => {
    const config = await resolveDirectory('AppConfig')
    await mkdir(config, { recursive: true })
    const target = await joinPath(config, 'parts.bin')
    const parts = [new Uint8Array([1, 2, 3]), new Uint8Array(0), new Uint8Array([9, 8, 7, 6]).subarray(1, 3)]
    await writeFileInParts(target, parts)
    expect([...readFileSync(target)]).toEqual([1, 2, 3, 8, 7])
    const read = await readFile(target, { room: 68 })
    expect([...read]).toEqual([1, 2, 3, 8, 7])
    expect(read.byteOffset).toBe(68)
    expect(read.buffer.byteLength).toBe(68 + 5)
    expect([...(await readFile(target, { length: 2, room: 4 }))]).toEqual([1, 2])
  })

  it('writes raw bodies inside the scopes and refuses paths outside them', async () => {
    const { home, tempDir } = fileHost()
    const temp = await resolveDirectory('Temp')
    const target = await joinPath(temp, 'a b', '..', 'report #1.pdf')
    expect(target).toBe(join(tempDir, 'report #1.pdf'))
    const bytes = new Uint8Array([37, 80, 68, 70, 0, 255])
    await writeFile(target, bytes)
    expect(new Uint8Array(readFileSync(target))).toEqual(bytes)

    const outside = join(home, 'elsewhere.pdf')
    expect(await rejection(writeFile(outside, bytes))).toBe(`forbidden path: ${outside}`)
    expect(existsSync(outside)).toBe(false)

    // A symbolic link inside the temporary folder that leads out of every scope.
    mkdirSync(join(home, 'secret'))
    symlinkSync(join(home, 'secret'), join(tempDir, 'link'))
    expect(await rejection(writeFile(join(tempDir, 'link', 'x.pdf'), bytes))).toMatch(/^forbidden path: /)
    expect(await rejection(readFile(join(tempDir, '..', 'secret', 'x')))).toMatch(/^forbidden path: /)
  })

  // 80 MiB through a pipe both ways: on two busy cores this far outlasts an ordinary test.
  it('carries a body the size of a large backup whole, both ways', async () => {
    // The configuration folder, where a backup's copy is written and read.
    const folder = await resolveDirectory('AppConfig')
    await mkdir(folder, { recursive: true })
    const target = await joinPath(folder, 'large.bin')
    // Every byte differs from its neighbours, so a piece lost, repeated or moved shows.
    const bytes = new Uint8Array(40 * 1024 * 1024 + 3)
    for (let i = 0; i < bytes.length; i++) bytes[i] = (Math.imul(i, 2654435761) >>> 24) ^ (i & 0xff)
    await writeFile(target, bytes)
    expect(Buffer.from(readFileSync(target)).equals(bytes)).toBe(true)
    const back = await readFile(target)
    expect(back.length).toBe(bytes.length)
    expect(Buffer.from(back.buffer, back.byteOffset, back.length).equals(bytes)).toBe(true)
  }, LARGE_BODY_TEST_LIMIT_MS)

  it('bounds all headers of a call together at 64 KiB, before any is parsed', async () => {
    const temp = await resolveDirectory('Temp')
    const target = await joinPath(temp, 'options.bin')
    const headers = (options: string) => ({ 'x-path': encodeURIComponent(target), 'x-options': options })
    const send = (options: string) => fileHost().transport('plugin:fs|write_file', headers(options), new Uint8Array([1]))
    // '{"append":false,"pad":"…"}' filling the bound exactly, then one byte past it.
    const fill = (size: number) => {
      const fixed = `{"append":false,"pad":""}`.length + 'x-path'.length + encodeURIComponent(target).length + 'x-options'.length
      return `{"append":false,"pad":"${' '.repeat(size - fixed)}"}`
    }
    expect((await send(fill(64 * 1024))).ok).toBe(true)
    expect([...readFileSync(target)]).toEqual([1])
    for (const options of [fill(64 * 1024 + 1), `{"a":[${'{},'.repeat(16 * 1024 * 1024)}{}]}`]) {
      const answer = await send(options)
      expect(answer.ok).toBe(false)
      expect(new TextDecoder().decode(answer.body)).toBe('a call carries 64 KiB of headers at most')
    }
    expect(await appVersion()).toBe('2.0.2')
  })

  it('never writes, removes or replaces the live database files or the lock', async () => {
    const config = await resolveDirectory('AppConfig')
    await invoke('plugin:sql|load', { db: 'sqlite:quillory.db' })
    for (const name of ['quillory.db', 'quillory.db-wal', 'quillory.db-shm', 'quillory.lock']) {
      const path = await joinPath(config, name)
      const refusal = `forbidden path: ${path}: the live database's files and lock cannot be written or removed`
      const before = existsSync(path) ? readFileSync(path) : null
      expect(await rejection(writeFile(path, new Uint8Array([0])))).toBe(refusal)
      expect(await rejection(writeFile(path, new Uint8Array([0]), { append: true }))).toBe(refusal)
      expect(await rejection(removeFile(path))).toBe(refusal)
      expect(await rejection(removeFile(path, { recursive: true }))).toBe(refusal)
      expect(existsSync(path) ? readFileSync(path) : null).toEqual(before)
    }
    expect(existsSync(join(config, 'quillory.db-wal'))).toBe(true)
    expect(await invoke('plugin:sql|select', { db: 'sqlite:quillory.db', query: 'SELECT 1 AS one', values: [] })).toBeTruthy()
  })

  it('keeps serving after malformed requests', async () => {
    expect(await rejection(invoke('plugin:fs|read_file', { path: 7 }))).toMatch(/path/)
    // {"big":"…"} is the text plus 10 characters; the limit is 16 MiB of arguments.
    const limit = 16 * 1024 * 1024
    expect(await invoke('plugin:app|version', { big: 'x'.repeat(limit - 10) })).toBe('2.0.2')
    expect(await rejection(invoke('plugin:app|version', { big: 'x'.repeat(limit - 9) }))).toBe('request body too large')
    // Nested far deeper than a parsed value can be copied on the stack: refused, and the host lives on.
    const deep = new TextEncoder().encode(`{"a":${'['.repeat(200_000)}${']'.repeat(200_000)}}`)
    const answer = await fileHost().transport('plugin:app|version', { 'Content-Type': 'application/json' }, deep)
    expect(answer.ok).toBe(false)
    expect(new TextDecoder().decode(answer.body)).toBe('the command arguments are nested deeper than 32 levels')
    expect(await appVersion()).toBe('2.0.2')
  })
})
