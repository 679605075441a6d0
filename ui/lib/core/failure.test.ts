import { describe, expect, it } from 'vitest'
import { failureText } from './failure'

describe('failureText', () => {
  it.each([
    [new Error('Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'), 'Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'],
    // The kind of an interface error is no text for the user.
    [new RangeError('Account number is too long'), 'Account number is too long'],
    [new Error("Check number 3001 is already used in this account's register."), "Check number 3001 is already used in this account's register."],
    ['database is locked', 'database is locked'],
    [{ code: 'unverified', message: "the update's signature does not match the package" }, "the update's signature does not match the package"],
    [{ message: 'no code' }, '[object Object]'],
    [42, '42'],
  ])('shows %s as its text', (failure, text) => {
    expect(failureText(failure)).toBe(text)
  })
})
