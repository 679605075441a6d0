import { describe, expect, it } from 'vitest'
import { amountInWords } from './amountInWords'

describe('amountInWords', () => {
  it.each([
    [0, 'Zero and 00/100'],
    [5, 'Zero and 05/100'],
    [99, 'Zero and 99/100'],
    [101, 'One and 01/100'],
    [1000, 'Ten and 00/100'],
    [1100, 'Eleven and 00/100'],
    [1900, 'Nineteen and 00/100'],
    [2000, 'Twenty and 00/100'],
    [2100, 'Twenty-One and 00/100'],
    [4200, 'Forty-Two and 00/100'],
    [9900, 'Ninety-Nine and 00/100'],
    [10000, 'One Hundred and 00/100'],
    [11500, 'One Hundred Fifteen and 00/100'],
    [100100, 'One Thousand One and 00/100'],
    [123456, 'One Thousand Two Hundred Thirty-Four and 56/100'],
    [1001500, 'Ten Thousand Fifteen and 00/100'],
    [100000000, 'One Million and 00/100'],
    [1000000000, 'Ten Million and 00/100'],
    [100000001, 'One Million and 01/100'],
    [100100000, 'One Million One Thousand and 00/100'],
    [7000003000, 'Seventy Million Thirty and 00/100'],
    [
      99999999999,
      'Nine Hundred Ninety-Nine Million Nine Hundred Ninety-Nine Thousand Nine Hundred Ninety-Nine and 99/100',
    ],
  ])('%d cents → %s', (cents, words) => {
    expect(amountInWords(cents)).toBe(words)
  })

  it.each([
    [1.5, 'cents must be a non-negative integer'],
    [-1, 'cents must be a non-negative integer'],
    [Number.NaN, 'cents must be a non-negative integer'],
    [Number.POSITIVE_INFINITY, 'cents must be a non-negative integer'],
    [100000000000, 'amount too large for a check'],
    [100000000099, 'amount too large for a check'],
  ])('refuses %d with "%s"', (cents, message) => {
    const attempt = () => amountInWords(cents)
    expect(attempt).toThrow(RangeError)
    expect(attempt).toThrow(new RegExp(`^${message}$`))
  })
})
