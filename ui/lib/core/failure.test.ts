import { describe, expect, it } from 'vitest'
import { errorText, failureText } from './failure'

describe('failureText', () => {
  it.each([
    [new Error('Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'), 'Escrow would go negative on 2024-03-01 ($-10.00). Deposit the shortage first.'],
    [new RangeError('Account number is too long'), 'Account number is too long'],
    ['database is locked', 'database is locked'],
    [42, '42'],
  ])('shows %s as its text', (failure, text) => {
    expect(failureText(failure)).toBe(text)
  })
})

describe('errorText', () => {
  it.each([
    [new RangeError('Account number too long'), 'RangeError: Account number too long'],
    [new Error('boom'), 'Error: boom'],
    ['forbidden path: /x', 'forbidden path: /x'],
  ])('shows %s with its kind', (failure, text) => {
    expect(errorText(failure)).toBe(text)
  })
})
