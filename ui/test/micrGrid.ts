// Where a check's MICR characters landed, read back from the drawn page:
// each character's position number on the banks' grid (position 1's right
// side 5/16 in from the check's right edge, 1/8 in a position) and its baseline.
import { expect } from 'vitest'
import { centre, type PdfPage } from './readPdf'

export interface MeasuredMicr {
  /** The character drawn at each position. */
  placed: Map<number, string>
  /** Inches from the check's bottom edge up to each character's baseline. */
  aboveBottom: number[]
}

/**
 * The MICR line of the check whose bottom edge lies `checkBottom` in below the
 * page top and whose right edge lies `checkRight` in from the page's left edge.
 * Every character must sit centred in a whole position.
 */
export function measureMicr(page: PdfPage, font: string, checkBottom: number, checkRight: number): MeasuredMicr {
  const placed = new Map<number, string>()
  const aboveBottom: number[] = []
  for (const t of page.texts.filter((t) => t.font === font && t.baseline > checkBottom - 1 && t.baseline <= checkBottom)) {
    const rightSide = checkRight - (centre(t) + 0.0625)
    const position = (rightSide - 5 / 16) / 0.125 + 1
    expect(position, `${t.str} at ${centre(t)}`).toBeCloseTo(Math.round(position), 3)
    placed.set(Math.round(position), t.str)
    aboveBottom.push(checkBottom - t.baseline)
  }
  return { placed, aboveBottom }
}

/** The fields on the grid: nothing in 1 to 13, the on-us symbol at 14, transit 33 to 43, 44 blank, the check number closed at 45. */
export function expectOnGrid({ placed, aboveBottom }: MeasuredMicr, lastCheckDigit: string, baseline = 0.1875): void {
  for (let position = 1; position <= 13; position++) expect(placed.has(position), `position ${position}`).toBe(false)
  expect(placed.get(14)).toBe('C')
  expect(placed.get(33)).toBe('A')
  expect(placed.get(43)).toBe('A')
  expect(placed.has(44)).toBe(false)
  expect(placed.get(45)).toBe('C')
  expect(placed.get(46)).toBe(lastCheckDigit)
  expect(aboveBottom.length).toBeGreaterThan(0)
  for (const above of aboveBottom) expect(above).toBeCloseTo(baseline, 3)
}
