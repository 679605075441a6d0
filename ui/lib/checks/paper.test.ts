import { describe, expect, it } from 'vitest'
import { formatCheckDate, PAPER_DEFAULTS } from './paper'

describe('formatCheckDate', () => {
  it.each([
    ['2026-03-05', '03/05/2026', '3/5/2026', 'Mar 5, 2026'],
    ['2026-12-31', '12/31/2026', '12/31/2026', 'Dec 31, 2026'],
    ['2026-01-09', '01/09/2026', '1/9/2026', 'Jan 9, 2026'],
    ['2025-10-10', '10/10/2025', '10/10/2025', 'Oct 10, 2025'],
    ['0999-01-01', '01/01/999', '1/1/999', 'Jan 1, 999'],
  ])('%s', (date, padded, plain, named) => {
    expect(formatCheckDate(date, 'MM/dd/yyyy')).toBe(padded)
    expect(formatCheckDate(date, 'M/d/yyyy')).toBe(plain)
    expect(formatCheckDate(date, 'MMM d, yyyy')).toBe(named)
  })

  it.each(['dd.MM.yyyy', '', 'mmm d, yyyy'])('writes an unknown format %j as MM/dd/yyyy', (format) => {
    expect(formatCheckDate('2026-03-05', format)).toBe('03/05/2026')
  })
})

describe('PAPER_DEFAULTS', () => {
  it('has the defaults in the record order', () => {
    expect(Object.entries(PAPER_DEFAULTS)).toEqual([
      ['checksPerPage', 3],
      ['position', 'top'],
      ['marginLeft', 0.5],
      ['marginRight', 0.5],
      ['marginTop', 0.25],
      ['micrBottomMargin', 0.5],
      ['micrFontSize', 12],
      ['offsetX', 0],
      ['offsetY', 0],
      ['dateFormat', 'MM/dd/yyyy'],
      ['showFractional', true],
      ['background', 'blue'],
    ])
  })
})
