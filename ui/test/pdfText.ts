// A written PDF file read back through the shared reader, as lines of text.
import { readFileSync } from 'node:fs'
import { readPdf, type PdfPage } from './readPdf'

/** Inches from the page top and the height of a band across the page. */
export interface PageBand {
  top: number
  height: number
}

export function pdfPages(path: string): Promise<PdfPage[]> {
  return readPdf(new Uint8Array(readFileSync(path)))
}

/** Texts that share a baseline form one line, left to right; lines run down the page. */
function pageLines(page: PdfPage, band?: PageBand): string[] {
  const inBand = page.texts.filter((t) => !band || (t.top >= band.top && t.top < band.top + band.height))
  const sorted = [...inBand].sort((a, b) => a.baseline - b.baseline || a.x - b.x)
  const lines: { baseline: number; texts: string[] }[] = []
  for (const text of sorted) {
    const line = lines.at(-1)
    if (line && Math.abs(text.baseline - line.baseline) < 0.02) line.texts.push(text.str)
    else lines.push({ baseline: text.baseline, texts: [text.str] })
  }
  return lines.map((line) => line.texts.join(' '))
}

/** The text of every page (or of one band of each), line by line; pages end with a form feed. */
export async function pdfText(path: string, band?: PageBand): Promise<string> {
  return (await pdfPages(path)).map((page) => pageLines(page, band).join('\n') + '\n\f').join('')
}

export async function pdfPageCount(path: string): Promise<number> {
  return (await pdfPages(path)).length
}

/** The MICR characters of a text, white space dropped: drawn one by one, they come back spaced. */
export function micrCharacters(text: string): string {
  return text.replace(/\s/g, '')
}
