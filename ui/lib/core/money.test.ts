import { describe, expect, it } from 'vitest'
import { formatCents, formatMoney, parseCents, plainCents } from './money'

describe('parseCents', () => {
  it.each([
    ['12.34', 1234],
    [' $1,234.5 ', 123450],
    ['12.', 1200],
    ['0', 0],
    ['00.10', 10],
    ['1 000', 100000],
    ['1,2,3', 12300],
    [12.5, 1250],
    [7, 700],
    ['\t$ 9.99\n', 999],
    ['1\u00a0000', 100000],
  ])('reads %j as %d', (input, cents) => {
    expect(parseCents(input)).toBe(cents)
  })

  it.each(['.5', '-5', '1.234', 'abc', '', '   ', '+5', '1.2.3', '١٢', null, undefined])(
    'refuses %j',
    (input) => {
      expect(parseCents(input)).toBeNull()
    },
  )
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
