import { describe, expect, it } from 'vitest'
import { amountLimitText, amountTooLarge, dateProblem, isSoundDate, MAX_AMOUNT_CENTS } from './entryLimits'

describe('typed dates', () => {
  it.each([
    ['2026-03-15', true],
    ['1900-01-01', true],
    ['2199-12-31', true],
    // The year 2026 typed digit by digit, as the date input gives it.
    ['0002-03-15', false],
    ['0020-03-15', false],
    ['0202-03-15', false],
    ['1899-12-31', false],
    ['2200-01-01', false],
    ['2026-02-30', false],
    ['', false],
  ])('%j is sound: %s', (text, sound) => {
    expect(isSoundDate(text)).toBe(sound)
  })

  it('names the field in the refusal', () => {
    expect(dateProblem('', 'statement date')).toBe('Enter the statement date')
    expect(dateProblem('0202-03-15', 'statement date')).toBe('The statement date must be a date from 1900-01-01 to 2199-12-31')
    expect(dateProblem('2026-03-15', 'statement date')).toBeNull()
  })
})

describe('typed amounts', () => {
  it('take up to $100,000,000.00, far inside the exact whole numbers', () => {
    expect(amountTooLarge(MAX_AMOUNT_CENTS)).toBe(false)
    expect(amountTooLarge(MAX_AMOUNT_CENTS + 1)).toBe(true)
    expect(Number.isSafeInteger(MAX_AMOUNT_CENTS * 100_000)).toBe(true)
    expect(amountLimitText('Escrow amount')).toBe('Escrow amount must be at most $100,000,000.00')
  })
})
