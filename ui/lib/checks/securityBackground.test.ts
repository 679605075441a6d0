import { describe, expect, it } from 'vitest'
import { PATTERN_BOTTOM_GAP, PATTERN_MARGIN, SECURITY_PALETTES, rgbCss, securityPalette, securityWaves, wavesPath } from './securityBackground'

const waves = securityWaves(8.5, 3.5)
const inBounds = ([x, y]: readonly [number, number]) => x >= 0.1 && x <= 8.4 && y >= 0.1 && y <= 2.85

describe('securityWaves', () => {
  it('keeps every point inside the pattern: 0.1 in from the left, top and right, 0.65 in from the bottom', () => {
    expect([PATTERN_MARGIN, PATTERN_BOTTOM_GAP]).toEqual([0.1, 0.65])
    expect(waves.flat().every(inBounds)).toBe(true)
  })

  it('draws the bands that never leave the bounds as whole curves of 416 samples from 0.1 to 8.4', () => {
    const whole = waves.filter((line) => line.length === 416)
    // Bands 2 to 23 lie at least the amplitude (0.11 in) inside both bounds; two curves each.
    expect(whole.length).toBeGreaterThanOrEqual(2 * 22)
    for (const line of whole) {
      expect(line[0][0]).toBeCloseTo(0.1, 12)
      expect(line.at(-1)![0]).toBe(8.4)
      expect(line[1][0] - line[0][0]).toBeCloseTo(0.02, 12)
    }
  })

  it.each([
    // band v, sign: y = c + s × 0.11 × sin(2π (x − 0.1) ÷ 1.1 + 0.45 v)
    [5, 1],
    [5, -1],
    [12, 1],
    [12, -1],
  ])('band %i with sign %i follows the sine curve around its centre', (v, s) => {
    const centre = 0.1 + (2.75 * v) / 25
    const line = waves.find((l) => Math.abs(l[0][1] - (centre + s * 0.11 * Math.sin(0.45 * v))) < 1e-12 && l.length === 416)!
    expect(line).toBeDefined()
    const [x, y] = line[100]
    expect(y).toBeCloseTo(centre + s * 0.11 * Math.sin((2 * Math.PI * (x - 0.1)) / 1.1 + 0.45 * v), 12)
  })

  it('cuts the edge bands into runs where they cross the top or bottom bound', () => {
    // Band 0 is centred on the top bound, band 25 on the bottom one: half of each curve is outside.
    const top = waves.filter((line) => line.every(([, y]) => y < 0.1 + 0.11 + 1e-9) && line.length < 416)
    const bottom = waves.filter((line) => line.every(([, y]) => y > 2.85 - 0.11 - 1e-9) && line.length < 416)
    expect(top.length).toBeGreaterThanOrEqual(2 * 7)
    expect(bottom.length).toBeGreaterThanOrEqual(2 * 7)
    // A cut run stops at the sample before the curve leaves: the next sample would be outside.
    for (const run of [...top, ...bottom]) {
      expect(run.length).toBeGreaterThanOrEqual(2)
      expect(run.length).toBeLessThan(416)
    }
  })

  it('draws nothing for a run of a single sample', () => {
    // With the bottom bound on the top bound (height 0.75) only a sample exactly on
    // 0.1 is inside: the first sample of band 0, whose sine is 0. It stands alone.
    expect(0.1 + 0.11 * Math.sin(0)).toBe(0.1)
    expect(securityWaves(8.5, 0.75)).toEqual([])
  })

  it('orders the polylines band by band, the rising curve before the falling one', () => {
    const curves: Array<[number, number]> = []
    for (let v = 0; v < 26; v++) for (const sign of [1, -1]) curves.push([v, sign])
    // Each whole curve's first point tells its band and sign.
    const order = waves
      .filter((line) => line.length === 416)
      .map((line) =>
        curves.findIndex(([v, sign]) => Math.abs(line[0][1] - (0.1 + (2.75 * v) / 25 + sign * 0.11 * Math.sin(0.45 * v))) < 1e-12),
      )
    expect(order.every((i) => i >= 0)).toBe(true)
    expect(order).toEqual([...order].sort((a, b) => a - b))
    expect(new Set(order).size).toBe(order.length)
  })
})

describe('palettes', () => {
  it.each([
    ['blue', 'rgb(239,245,252)', 'rgb(165,192,224)', 'rgb(105,148,200)'],
    ['green', 'rgb(240,248,241)', 'rgb(166,206,172)', 'rgb(108,164,118)'],
  ])('%s: fill %s, lines %s, border %s', (background, fill, line, border) => {
    const palette = securityPalette(background)!
    expect([rgbCss(palette.fill), rgbCss(palette.line), rgbCss(palette.border)]).toEqual([fill, line, border])
    expect(palette).toBe(SECURITY_PALETTES[background as 'blue' | 'green'])
  })

  it.each(['none', 'red', '', 'toString', 'constructor'])('%j means a white check without a pattern', (background) => {
    expect(securityPalette(background)).toBeUndefined()
  })
})

describe('wavesPath', () => {
  it('moves to the first point of each polyline and draws lines to the rest', () => {
    expect(
      wavesPath([
        [[0.1, 0.2], [0.12, 0.25], [0.14, 0.3]],
        [[1, 2], [1.02, 2.00004]],
      ]),
    ).toBe('M0.1 0.2L0.12 0.25L0.14 0.3M1 2L1.02 2')
  })
})
