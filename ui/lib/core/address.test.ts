import { describe, expect, it } from 'vitest'
import { cityStateZip } from './address'

describe('cityStateZip', () => {
  type Parts = [string | undefined, string | null, string | undefined]
  it.each<[Parts, string]>([
    [['Springfield', 'IL', '62701'], 'Springfield, IL 62701'],
    [['', 'IL', '62701'], 'IL 62701'],
    [['Springfield', '', ''], 'Springfield'],
    [['', '', '62701'], '62701'],
    [['', '', ''], ''],
    [[undefined, null, undefined], ''],
    [['Springfield', 'IL', ''], 'Springfield, IL'],
    [[' ', 'IL', ''], ' , IL'],
  ])('joins %j as %j', (parts, line) => {
    expect(cityStateZip(...parts)).toBe(line)
  })
})
