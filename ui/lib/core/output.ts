// Every printed document leaves the program the same way: a PDF file in the
// temporary folder, opened in the system's default viewer.

import type { jsPDF } from 'jspdf'
import { joinPath, openPath, resolveDirectory, writeFile } from './host'

/** Path separators and everything else Windows refuses in a file name. */
const UNSAFE_IN_FILE_NAME = /[<>:"/\\|?*\u0000-\u001f]/g

/** The name stem with every unsafe character replaced, so the file lands directly in its folder. */
export function safeFileName(name: string): string {
  return name.replace(UNSAFE_IN_FILE_NAME, '_')
}

/** Writes the document as "{name}-{ms}.pdf" into the temporary folder and opens it; fails with the host's text. */
export async function openPdf(doc: jsPDF, name: string): Promise<void> {
  const folder = await resolveDirectory('Temp')
  const path = await joinPath(folder, `${safeFileName(name)}-${Date.now()}.pdf`)
  await writeFile(path, new Uint8Array(doc.output('arraybuffer')))
  await openPath(path)
}
