import { describe, expect, it } from 'vitest'
import { isCompact } from './useRegisterColumns'

// Every column at full size with three 7-character figures (the headings'
// width) takes 862.08 px: 492 fixed, 3 × 75.36 for the figures, 144 for the description.
describe('isCompact', () => {
  const headings = { payment: 7, deposit: 7, balance: 7 }

  it.each([
    [862, headings, true],
    [863, headings, false],
    [863, { ...headings, balance: 12 }, true],
    [905, { ...headings, balance: 12 }, false],
    [Number.POSITIVE_INFINITY, { payment: 20, deposit: 20, balance: 20 }, false],
  ])('a card %d px wide with figures %o is compact: %s', (width, figures, compact) => {
    expect(isCompact(width, figures)).toBe(compact)
  })
})
