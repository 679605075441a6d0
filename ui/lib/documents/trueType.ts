// TrueType fonts in jsPDF documents: one parser and one way to embed a file,
// for the MICR font and the text faces alike.
import { jsPDF } from 'jspdf'

/** What the library's font parser gives; only the parts read here. */
export interface ParsedFont {
  cmap: { unicode?: { codeMap: Record<number, number> } }
  hmtx: { forGlyph(glyph: number): { advance: number } }
  head: { unitsPerEm: number }
}

/** The font as the library reads it when embedding; throws on a file it cannot read. */
export function parseTrueType(bytes: Uint8Array): ParsedFont {
  return (jsPDF.API as unknown as { TTFFont: { open(bytes: Uint8Array): ParsedFont } }).TTFFont.open(bytes)
}

// The library takes a file given as one character per byte only when it begins so.
const TRUE_TYPE_VERSION = '\x00\x01\x00\x00'

/**
 * Adds a TrueType file to the document as `family`'s normal face under the
 * file name `file`. `binary` is the file as one character per byte, so there
 * is no Base64 to decode; a file of another kind is refused before the
 * document's font list is touched.
 */
export function embedTrueType(doc: jsPDF, file: string, family: string, binary: string): void {
  if (!binary.startsWith(TRUE_TYPE_VERSION)) throw new Error(`${file} is not a TrueType font file`)
  doc.addFileToVFS(file, binary)
  doc.addFont(file, family, 'normal', 'normal', 'Identity-H')
}
