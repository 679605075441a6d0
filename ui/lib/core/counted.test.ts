import { describe, expect, it } from 'vitest'
import { counted } from './counted'

describe('counted', () => {
  it.each([
    [0, 'loan entry', 'loan entries', '0 loan entries'],
    [1, 'loan entry', 'loan entries', '1 loan entry'],
    [2, 'loan entry', 'loan entries', '2 loan entries'],
    [1, 'payment', undefined, '1 payment'],
    [12, 'payment', undefined, '12 payments'],
  ])('%i %s', (n, singular, plural, text) => {
    expect(counted(n, singular, plural)).toBe(text)
  })
})
