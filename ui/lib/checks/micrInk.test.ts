// The MICR line as a reader at the bank sees it: the check rasterised at
// 300 dpi, with ink in the clear band at the bottom of the check only where
// the MICR characters stand, standing on a line 3/16 in above the bottom
// edge, and none in the positions 1 to 13 kept for the encoded amount.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkData } from '../../test/checkFixtures'
import { micrFont } from '../core/host'
import { PAPER_DEFAULTS } from './paper'
import { CHECK_HEIGHT } from './checkLayout'
import { renderChecks } from './renderCheck'

vi.mock('../core/host', () => ({ micrFont: vi.fn(), textFont: vi.fn(async () => Promise.reject('no text font here')) }))

const FONT_BYTES = new Uint8Array(readFileSync(new URL('../../../host/resources/fonts/micr-e13b.ttf', import.meta.url)))
const DPI = 300
const CLEAR_BAND = 0.625 // the bottom 5/8 in of a check is kept for the MICR line
const BASELINE = CHECK_HEIGHT - 3 / 16 // the MICR baseline with the default settings
const INK_TOP = BASELINE - 0.117 // baseline less the 0.117-in character height
const INK_BOTTOM = BASELINE
// Position 14's right side and position 52's left side, from the page's left edge.
const LINE_RIGHT = 8.5 - (5 / 16 + 13 / 8)
const LINE_LEFT = 8.5 - (5 / 16 + 52 / 8)

const workDir = mkdtempSync(join(tmpdir(), 'quillory-micr-ink-'))
afterAll(() => rmSync(workDir, { recursive: true, force: true }))
beforeEach(() => {
  vi.mocked(micrFont).mockImplementation(async () => {
    return FONT_BYTES
  })
})

interface Gray {
  width: number
  height: number
  pixels: Uint8Array
}

// pdftoppm's -gray output is a binary PGM: "P5 w h 255\n" then one byte a pixel.
function readPgm(bytes: Buffer): Gray {
  const header = bytes.subarray(0, 64).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+255\s/)
  if (!header) throw new Error('not a binary PGM')
  return { width: Number(header[1]), height: Number(header[2]), pixels: bytes.subarray(header[0].length) }
}

async function rasterise(): Promise<Gray> {
  const { doc, micrLoaded } = await renderChecks([checkData()], PAPER_DEFAULTS)
  expect(micrLoaded).toBe(true)
  const pdf = join(workDir, 'check.pdf')
  writeFileSync(pdf, new Uint8Array(doc.output('arraybuffer')))
  execFileSync('pdftoppm', ['-r', String(DPI), '-gray', '-singlefile', '-f', '1', '-l', '1', pdf, join(workDir, 'check')])
  return readPgm(readFileSync(join(workDir, 'check.pgm')))
}

/** Columns (in inches from the page's left edge) that hold dark pixels between two heights. */
function inkedColumns(image: Gray, fromInch: number, toInch: number): number[] {
  const columns = new Set<number>()
  for (let y = Math.round(fromInch * DPI); y < Math.round(toInch * DPI); y++)
    for (let x = 0; x < image.width; x++) if (image.pixels[y * image.width + x] < 128) columns.add(x)
  return [...columns].map((x) => x / DPI)
}

/** Rows (in inches from the page top) between two heights that hold dark pixels. */
function inkedRows(image: Gray, fromInch: number, toInch: number): number[] {
  const rows: number[] = []
  for (let y = Math.round(fromInch * DPI); y < Math.round(toInch * DPI); y++) {
    const row = image.pixels.subarray(y * image.width, (y + 1) * image.width)
    if (row.some((value) => value < 128)) rows.push(y / DPI)
  }
  return rows
}

describe('the rendered MICR line', () => {
  it('has ink in the clear band only at the height of the MICR characters', async () => {
    const image = await rasterise()
    const rows = inkedRows(image, CHECK_HEIGHT - CLEAR_BAND, CHECK_HEIGHT)
    expect(rows.length).toBeGreaterThan(0)
    const tolerance = 2 / DPI // anti-aliasing at the edges of the strokes
    expect(Math.min(...rows)).toBeGreaterThanOrEqual(INK_TOP - tolerance)
    expect(Math.max(...rows)).toBeLessThanOrEqual(INK_BOTTOM + tolerance)
    // The characters fill their height: ink from near the top to near the baseline.
    expect(Math.max(...rows) - Math.min(...rows)).toBeGreaterThan(0.117 - 3 * tolerance)
    // Right to left: blank up to position 14, whose on-us symbol is the first ink; the line ends by position 52.
    const columns = inkedColumns(image, CHECK_HEIGHT - CLEAR_BAND, CHECK_HEIGHT)
    expect(Math.max(...columns)).toBeLessThanOrEqual(LINE_RIGHT + tolerance)
    expect(Math.max(...columns)).toBeGreaterThan(LINE_RIGHT - 1 / 8)
    expect(Math.min(...columns)).toBeGreaterThanOrEqual(LINE_LEFT - tolerance)
  })
})
