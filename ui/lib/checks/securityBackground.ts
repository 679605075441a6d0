// The on-screen check's security background: a fill, fine waves and a border.
// It exists only on the screen; the printed check is white.

import type { CheckBackground } from './paper'

export type Rgb = readonly [number, number, number]

export interface SecurityPalette {
  fill: Rgb
  line: Rgb
  border: Rgb
}

export const SECURITY_PALETTES: Readonly<Partial<Record<CheckBackground, SecurityPalette>>> = Object.freeze({
  blue: { fill: [239, 245, 252], line: [165, 192, 224], border: [105, 148, 200] },
  green: { fill: [240, 248, 241], line: [166, 206, 172], border: [108, 164, 118] },
})

/** Inset of the pattern and its border from the left, top and right edges, inches. */
export const PATTERN_MARGIN = 0.1
/** Height kept free of the pattern at the bottom, where the MICR line stands. */
export const PATTERN_BOTTOM_GAP = 0.65

const BANDS = 26
const STEP = 0.02
const AMPLITUDE = 0.11
const WAVELENGTH = 1.1
const PHASE_PER_BAND = 0.45

export type Point = readonly [x: number, y: number]

/** The palette of a background, or none for "none" and any value it does not know. */
export function securityPalette(background: string): SecurityPalette | undefined {
  return Object.hasOwn(SECURITY_PALETTES, background) ? SECURITY_PALETTES[background as CheckBackground] : undefined
}

export function rgbCss([r, g, b]: Rgb): string {
  return `rgb(${r},${g},${b})`
}

/**
 * Two mirrored sine curves per band, cut into runs where they leave the
 * pattern's bounds; a run of a single sample draws nothing. Points in inches
 * from the check's top-left corner.
 */
export function securityWaves(width: number, height: number): Point[][] {
  const x0 = PATTERN_MARGIN
  const x1 = width - PATTERN_MARGIN
  const y0 = PATTERN_MARGIN
  const y1 = height - PATTERN_BOTTOM_GAP
  // Counted, not stepped, so the last sample lands on x1 exactly.
  const samples = Math.round((x1 - x0) / STEP) + 1
  const lines: Point[][] = []
  for (let v = 0; v < BANDS; v++) {
    const centre = y0 + ((y1 - y0) * v) / (BANDS - 1)
    for (const sign of [1, -1]) {
      let run: Point[] = []
      const endRun = () => {
        if (run.length >= 2) lines.push(run)
        run = []
      }
      for (let i = 0; i < samples; i++) {
        const x = i === samples - 1 ? x1 : x0 + i * STEP
        const y = centre + sign * AMPLITUDE * Math.sin((2 * Math.PI * (x - x0)) / WAVELENGTH + PHASE_PER_BAND * v)
        if (y >= y0 && y <= y1) run.push([x, y])
        else endRun()
      }
      endRun()
    }
  }
  return lines
}

/** One SVG path of every polyline: a move to its first point, lines to the rest. */
export function wavesPath(lines: Point[][]): string {
  const round = (n: number) => Math.round(n * 10000) / 10000
  return lines.map((line) => line.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${round(x)} ${round(y)}`).join('')).join('')
}
