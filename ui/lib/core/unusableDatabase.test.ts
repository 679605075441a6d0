import { describe, expect, it } from 'vitest'
import { FAILURE_CODES } from './failure'
import { unusableReason } from './unusableDatabase'

describe('unusableReason', () => {
  it.each([
    ['database-newer', 'newer', /newer version/, true],
    ['database-locked', 'locked', /Another program is using your database/, false],
    ['database-damaged', 'damaged', /damaged/, true],
    ['database-not-writable', 'folder', /cannot write to its data folder/, false],
    ['database-foreign', 'foreign', /changed by another program/, true],
    ['database-full', 'full', /disk holding your data is full/, false],
    ['database-moved', 'moved', /moved or deleted/, false],
  ])('tells %s by its code', (code, kind, advice, restore) => {
    const reason = unusableReason({ code, message: 'whatever the system said' })
    expect(reason).toMatchObject({ kind, restore })
    expect(reason.advice).toMatch(advice)
  })

  it('reads the code alone: a reworded text keeps the advice, a text without a code gets none of it', () => {
    expect(unusableReason({ code: 'database-locked', message: 'la base de données est verrouillée' }).kind).toBe('locked')
    for (const text of ['database is locked', 'file is not a database', 'attempt to write a readonly database'])
      expect(unusableReason(text).kind).toBe('unknown')
    expect(unusableReason({ code: 'something-new', message: 'database is locked' }).kind).toBe('unknown')
  })

  it('gives every database code advice of its own', () => {
    const databaseCodes = FAILURE_CODES.filter((code) => code.startsWith('database-'))
    const advice = databaseCodes.map((code) => unusableReason({ code, message: '' }).advice)
    expect(advice).not.toContain(unusableReason('').advice)
    expect(new Set(advice).size).toBe(databaseCodes.length)
  })
})
