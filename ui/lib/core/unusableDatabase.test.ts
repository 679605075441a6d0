import { describe, expect, it } from 'vitest'
import { unusableReason } from './unusableDatabase'

describe('unusableReason', () => {
  it.each([
    ['the database has migration 9, which this version of Quillory does not know; it was made by a newer version', /newer version/, true],
    ['database is locked', /Another program is holding the database/, false],
    ['file is not a database', /damaged/, true],
    ['database disk image is malformed', /damaged/, true],
    ['the database file is cut off: it holds 8192 bytes where its header counts 40960', /damaged/, true],
    ['attempt to write a readonly database', /cannot write to its data folder/, false],
    ['unable to open database file /home/u/.config/com.brevik.quillory/quillory.db: unable to open database file', /cannot write/, false],
    ['something no one foresaw', /cannot be opened/, true],
  ])('tells %j apart', (text, advice, restore) => {
    const reason = unusableReason(text)
    expect(reason.advice).toBe(unusableReason(text).advice)
    expect(reason.advice).toMatch(advice)
    expect(reason.restore).toBe(restore)
  })

  it('names the kind a restore acts on', () => {
    expect(unusableReason('database is locked').kind).toBe('locked')
    expect(unusableReason('the database has migration 9, which this version of Quillory does not know; it was made by a newer version').kind).toBe('newer')
    expect(unusableReason('file is not a database').kind).toBe('damaged')
    expect(unusableReason('anything else').kind).toBe('unknown')
  })
})
