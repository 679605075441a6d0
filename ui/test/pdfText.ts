// Reading a written PDF back with poppler, as a user's viewer would show it.
import { execFileSync } from 'node:child_process'

/** Inches from the page top and the height of a band across the page. */
export interface PageBand {
  top: number
  height: number
}

/** The text of every page (or of one band of each), laid out as on the page; pages end with a form feed. */
export function pdfText(path: string, band?: PageBand): string {
  const crop = band ? ['-x', '0', '-y', String(band.top * 72), '-W', String(8.5 * 72), '-H', String(band.height * 72)] : []
  return execFileSync('pdftotext', ['-layout', '-r', '72', ...crop, path, '-'], { encoding: 'utf8' })
}

export function pdfPageCount(path: string): number {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' })
  return Number(/^Pages:\s+(\d+)/m.exec(info)![1])
}

/** The MICR characters of a text, white space dropped: drawn one by one, they come back spaced. */
export function micrCharacters(text: string): string {
  return text.replace(/\s/g, '')
}
