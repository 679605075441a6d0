// The MICR line as a reader at the bank sees it: the check rasterised at
// 300 dpi, with ink in the clear band at the bottom of the check only where
// the MICR characters stand.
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
const MICR_TOP = 3.0 // the text top of the MICR line with the default settings
const INK_TOP = MICR_TOP + (0.85 * 12) / 72 - 0.117 // baseline less the 0.117-in character height
const INK_BOTTOM = MICR_TOP + (0.85 * 12) / 72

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
  })
})
