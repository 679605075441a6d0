import { describe, expect, it } from 'vitest'
import { amountLimitText, amountTooLarge, MAX_AMOUNT_CENTS } from './entryLimits'

describe('typed amounts', () => {
  it('take up to $100,000,000.00, far inside the exact whole numbers', () => {
    expect(amountTooLarge(MAX_AMOUNT_CENTS)).toBe(false)
    expect(amountTooLarge(MAX_AMOUNT_CENTS + 1)).toBe(true)
    expect(Number.isSafeInteger(MAX_AMOUNT_CENTS * 100_000)).toBe(true)
    expect(amountLimitText('Escrow amount')).toBe('Escrow amount must be at most $100,000,000.00')
  })
})
