import { describe, expect, it } from 'vitest'
import { FAILURE_CODES, failureCode, failureText } from './failure'

describe('failureText', () => {
  it.each([
    [new Error('Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'), 'Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'],
    // The kind of an interface error is no text for the user.
    [new RangeError('Account number is too long'), 'Account number is too long'],
    [new Error("Check number 3001 is already used in this account's register."), "Check number 3001 is already used in this account's register."],
    ['database is locked', 'database is locked'],
    // A code the pages have no words for shows the text as it came.
    [{ code: 'unverified', message: "the update's signature does not match the package" }, "the update's signature does not match the package"],
    [{ message: 'no code' }, '[object Object]'],
    [42, '42'],
  ])('shows %s as its text', (failure, text) => {
    expect(failureText(failure)).toBe(text)
  })
})

describe('a coded failure', () => {
  it('reads as what happened, what was kept and what to do, the system\'s text after it', () => {
    expect(failureText({ code: 'database-full', message: 'database or disk is full' })).toBe(
      'The disk holding your data is full: nothing was saved. Free some space and try again. What the system reported: database or disk is full',
    )
    expect(failureText({ code: 'database-locked', message: 'database is locked' })).toMatch(
      /^Another program is using your database .*: nothing was saved\. Close it and try again\. What the system reported: database is locked$/,
    )
  })

  it.each(FAILURE_CODES)('%s has words of its own that say what was kept', (code) => {
    const text = failureText({ code, message: 'the raw text' })
    expect(text).toMatch(/nothing (was|more was) (saved|changed)/)
    expect(text.endsWith(' What the system reported: the raw text')).toBe(true)
    expect(failureCode({ code, message: '' })).toBe(code)
  })

  it('a plain text with the same words is no code', () => {
    expect(failureCode('database is locked')).toBeNull()
    expect(failureCode({ code: 'not-one-of-ours', message: 'database is locked' })).toBeNull()
  })
})
