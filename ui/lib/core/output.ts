// Every printed document leaves the program the same way: a PDF file in the
// temporary folder, opened in the system's default viewer.

import type { jsPDF } from 'jspdf'
import { joinPath, openPath, resolveDirectory, writeFile } from './host'

/** Path separators and everything else Windows refuses in a file name. */
const UNSAFE_IN_FILE_NAME = /[<>:"/\\|?*\u0000-\u001f]/g

/**
 * File systems take names of at most 255 bytes: the stem keeps 200 of them in
 * UTF-8, which leaves room for "-{ms}.pdf" and holds on every system.
 */
export const MAX_STEM_BYTES = 200

/**
 * The name stem with every unsafe character replaced, so the file lands
 * directly in its folder, and cut at a character to at most MAX_STEM_BYTES.
 */
export function safeFileName(name: string): string {
  const encoder = new TextEncoder()
  let stem = ''
  let bytes = 0
  for (const ch of name.replace(UNSAFE_IN_FILE_NAME, '_')) {
    bytes += encoder.encode(ch).length
    if (bytes > MAX_STEM_BYTES) break
    stem += ch
  }
  return stem
}

/**
 * What the print messages say once a document is open: viewers here default
 * to shrinking a page to the printable area, which moves a check's MICR line
 * off its grid and shrinks its pitch.
 */
export const OPENED_IN_VIEWER = 'Opened in your PDF viewer. Print at actual size (100%, no fit to page).'

/**
 * Writes the document as "{name}-{ms}.pdf" into the temporary folder and opens
 * it; fails with the host's text. Every document asks the viewer to print it
 * at actual size.
 */
export async function openPdf(doc: jsPDF, name: string): Promise<void> {
  doc.viewerPreferences({ PrintScaling: 'None' })
  const folder = await resolveDirectory('Temp')
  const path = await joinPath(folder, `${safeFileName(name)}-${Date.now()}.pdf`)
  await writeFile(path, new Uint8Array(doc.output('arraybuffer')))
  await openPath(path)
}
