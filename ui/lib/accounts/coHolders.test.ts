import { describe, expect, it } from 'vitest'
import { holdersText, parseCoHolders, serializeCoHolders } from './coHolders'

describe('parseCoHolders', () => {
  it.each([
    [null, []],
    ['', []],
    ['[]', []],
    ['not json', []],
    ['{"joiner":"and","name":"Bo"}', []],
    ['"Bo"', []],
    ['[{"joiner":"or","name":"  Bo Lee "}]', [{ joiner: 'or', name: 'Bo Lee' }]],
    ['[{"joiner":"and/or","name":"Bo"}]', [{ joiner: 'and/or', name: 'Bo' }]],
    ['[{"joiner":"OR","name":"Bo"},{"joiner":"but","name":"Cy"},{"name":"Di"}]', [
      { joiner: 'and', name: 'Bo' },
      { joiner: 'and', name: 'Cy' },
      { joiner: 'and', name: 'Di' },
    ]],
    ['[{"joiner":"or","name":42}]', [{ joiner: 'or', name: '42' }]],
  ])('%j', (text, holders) => {
    expect(parseCoHolders(text)).toEqual(holders)
  })

  it('keeps three, not counting elements without a name', () => {
    const stored = JSON.stringify([
      { joiner: 'or', name: 'A' },
      { joiner: 'or' },
      null,
      { joiner: 'or', name: '   ' },
      { joiner: 'and', name: 'B' },
      { joiner: 'and/or', name: 'C' },
      { joiner: 'or', name: 'D' },
    ])
    expect(parseCoHolders(stored)).toEqual([
      { joiner: 'or', name: 'A' },
      { joiner: 'and', name: 'B' },
      { joiner: 'and/or', name: 'C' },
    ])
  })
})

describe('serializeCoHolders and holdersText', () => {
  it('trims names, drops empty ones and keeps three, without spaces', () => {
    const text = serializeCoHolders([
      { joiner: 'and', name: ' Bo ' },
      { joiner: 'or', name: '' },
      { joiner: 'or', name: 'Cy' },
      { joiner: 'and/or', name: 'Di' },
      { joiner: 'and', name: 'Ed' },
    ])
    expect(text).toBe('[{"joiner":"and","name":"Bo"},{"joiner":"or","name":"Cy"},{"joiner":"and/or","name":"Di"}]')
    expect(serializeCoHolders([])).toBe('[]')
    expect(parseCoHolders(text)).toHaveLength(3)
  })

  it('joins the holders on one line', () => {
    expect(holdersText('Ann Lee', [])).toBe('Ann Lee')
    expect(holdersText('Ann Lee', [{ joiner: 'and', name: 'Bo Lee' }, { joiner: 'and/or', name: 'Cy Lee' }])).toBe(
      'Ann Lee and Bo Lee and/or Cy Lee',
    )
  })
})
