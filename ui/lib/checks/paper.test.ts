import { describe, expect, it } from 'vitest'
import { formatCheckDate, PAPER_DEFAULTS, PAPER_RANGES, paperProblem, type PaperSettings } from './paper'
import { checkSlot } from './renderCheck'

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
  it('cannot be changed by whoever reads them', () => {
    expect(Object.isFrozen(PAPER_DEFAULTS)).toBe(true)
    expect(() => {
      ;(PAPER_DEFAULTS as PaperSettings).micrFontSize = 20
    }).toThrow(TypeError)
  })

  it('print three checks to a page and the date as MM/dd/yyyy', () => {
    expect([0, 1, 2, 3, 5, 6].map((i) => checkSlot(i, PAPER_DEFAULTS).page)).toEqual([0, 0, 0, 1, 1, 2])
    expect(formatCheckDate('2026-03-05', PAPER_DEFAULTS.dateFormat)).toBe('03/05/2026')
  })

  it('are among the choices each setting offers, with no negative length', () => {
    expect(['top', 'middle', 'bottom']).toContain(PAPER_DEFAULTS.position)
    expect(['blue', 'green', 'none']).toContain(PAPER_DEFAULTS.background)
    for (const length of [PAPER_DEFAULTS.marginLeft, PAPER_DEFAULTS.marginRight, PAPER_DEFAULTS.marginTop, PAPER_DEFAULTS.micrBaseline])
      expect(length).toBeGreaterThanOrEqual(0)
    expect(PAPER_DEFAULTS.micrFontSize).toBeGreaterThan(0)
  })
})

describe('paperProblem', () => {
  it('takes the defaults and every setting at both ends of its range', () => {
    expect(paperProblem({ ...PAPER_DEFAULTS })).toBeNull()
    for (const { field, min, max } of PAPER_RANGES)
      for (const value of [min, max]) expect(paperProblem({ ...PAPER_DEFAULTS, [field]: value })).toBeNull()
  })

  it.each<[string, Partial<PaperSettings>, string]>([
    ['a cleared MICR font size', { micrFontSize: 0 }, 'MICR font size must be a number from 8 to 16 points'],
    ['a negative MICR font size', { micrFontSize: -12 }, 'MICR font size must be a number from 8 to 16 points'],
    ['an invisible MICR font size', { micrFontSize: 0.0001 }, 'MICR font size must be a number from 8 to 16 points'],
    ['an offset of 1e308', { offsetX: 1e308 }, 'Offset X must be a number from -0.5 to 0.5 inches'],
    ['an infinite offset', { offsetY: -Infinity }, 'Offset Y must be a number from -0.5 to 0.5 inches'],
    ['a stored text', { marginLeft: '0.5' as unknown as number }, 'Left margin must be a number from 0 to 1.5 inches'],
    ['not a number', { marginRight: Number.NaN }, 'Right margin must be a number from 0 to 1.5 inches'],
    ['a negative margin', { marginTop: -0.01 }, 'Top margin must be a number from 0 to 0.5 inches'],
    ['MICR below the band', { micrBaseline: 0.12 }, 'MICR from bottom must be a number from 0.125 to 0.625 inches'],
  ])('refuses %s, naming the setting', (_, change, text) => {
    expect(paperProblem({ ...PAPER_DEFAULTS, ...change })).toBe(text)
  })
})
