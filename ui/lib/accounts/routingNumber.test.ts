import { describe, expect, it } from 'vitest'
import { isValidRoutingNumber } from './routingNumber'

describe('isValidRoutingNumber', () => {
  it.each([
    ['123456780', true],
    ['000000000', true],
    ['021000021', true],
    ['011000015', true],
    ['123456789', false],
    ['12345678', false],
    ['1234567800', false],
    [' 123456780', false],
    ['123456780 ', false],
    ['12345678O', false],
    ['-12345678', false],
    ['12345-780', false],
    ['１２３４５６７８０', false],
    ['', false],
  ])('%j → %s', (text, valid) => {
    expect(isValidRoutingNumber(text)).toBe(valid)
  })
})
