import { describe, expect, it } from 'vitest'
import { amountProblem, COMMA_FOR_CENTS, formatCents, formatMoney, parseCents, plainCents, TOO_MANY_DECIMALS } from './money'

describe('parseCents', () => {
  it.each([
    ['12.34', 1234],
    [' $1,234.5 ', 123450],
    ['12.', 1200],
    ['0', 0],
    ['00.10', 10],
    ['1 000', 100000],
    ['.5', 50],
    ['$.05', 5],
    ['1,000', 100000],
    ['1,234,567.89', 123456789],
    ['999,999,999.99', 99999999999],
    [12.5, 1250],
    [7, 700],
    ['\t$ 9.99\n', 999],
    ['1\u00a0000', 100000],
  ])('reads %j as %d', (input, cents) => {
    expect(parseCents(input)).toBe(cents)
    expect(amountProblem(input)).toBeNull()
  })

  it.each(['-5', 'abc', '', '   ', '.', '$', '+5', '1.2.3', '١٢', null, undefined])('refuses %j without a reason of its own', (input) => {
    expect(parseCents(input)).toBeNull()
    expect(amountProblem(input)).toBeNull()
  })

  // Pasted from a decimal-comma locale these once read as 100 times the amount.
  it.each([
    ['1,00', COMMA_FOR_CENTS],
    ['12,34', COMMA_FOR_CENTS],
    ['$1 000,50', COMMA_FOR_CENTS],
    ['1.000,50', COMMA_FOR_CENTS],
    ['1,2,3', COMMA_FOR_CENTS],
    ['1,0000', COMMA_FOR_CENTS],
    ['12,345,67', COMMA_FOR_CENTS],
    [',5', COMMA_FOR_CENTS],
    ['1,234.5,6', COMMA_FOR_CENTS],
    ['0.001', TOO_MANY_DECIMALS],
    ['1.234', TOO_MANY_DECIMALS],
    ['.125', TOO_MANY_DECIMALS],
  ])('refuses %j: %s', (input, problem) => {
    expect(parseCents(input)).toBeNull()
    expect(amountProblem(input)).toBe(problem)
  })
})

describe('formatCents and formatMoney', () => {
  it.each([
    [0, '0.00'],
    [5, '0.05'],
    [-5, '-0.05'],
    [100, '1.00'],
    [99999, '999.99'],
    [100000, '1,000.00'],
    [123456789, '1,234,567.89'],
    [-123456, '-1,234.56'],
    [100000000000, '1,000,000,000.00'],
  ])('formatCents(%d) is %s', (cents, text) => {
    expect(formatCents(cents)).toBe(text)
  })

  it.each([
    [123456, '$1,234.56'],
    [-1234, '$-12.34'],
    [0, '$0.00'],
  ])('formatMoney(%d) is %s', (cents, text) => {
    expect(formatMoney(cents)).toBe(text)
  })

  it.each([
    [123456, '1234.56'],
    [-50000, '-500.00'],
    [5, '0.05'],
    [100000000000, '1000000000.00'],
  ])('plainCents(%d) is %s', (cents, text) => {
    expect(plainCents(cents)).toBe(text)
  })

  it('reads back what it writes', () => {
    for (const cents of [0, 1, 99, 1234, 100000, 98765432]) {
      expect(parseCents(formatMoney(cents))).toBe(cents)
    }
  })
})
