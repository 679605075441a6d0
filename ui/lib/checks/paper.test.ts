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

  it.each(['', '2026-3-5', '2026-13-01', '2026-02-29', '2026-04-31', 'undefined', '05/03/2026'])(
    'prints %j, which is no calendar date, as it stands in every format, never as NaN',
    (date) => {
      for (const format of ['MM/dd/yyyy', 'M/d/yyyy', 'MMM d, yyyy']) expect(formatCheckDate(date, format)).toBe(date)
    },
  )

  it('takes 29 February in a leap year', () => {
    expect(formatCheckDate('2024-02-29', 'MMM d, yyyy')).toBe('Feb 29, 2024')
    expect(formatCheckDate('2000-02-29', 'M/d/yyyy')).toBe('2/29/2000')
    expect(formatCheckDate('1900-02-29', 'M/d/yyyy')).toBe('1900-02-29')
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
