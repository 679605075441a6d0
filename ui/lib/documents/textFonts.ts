// The sans-serif for text that the PDF standard fonts cannot encode: Liberation
// Sans, whose Latin widths are Helvetica's, so a text drawn in it keeps every
// measured position. The host hands out its faces; they are read once per run
// and each document embeds (a subset of) only the faces its text needs.

import type { jsPDF } from 'jspdf'
import { bytesToBinary } from '../core/base64'
import { failureText } from '../core/failure'
import { textFont, type TextFontStyle } from '../core/host'
import { embedTrueType, parseTrueType, type ParsedFont } from './trueType'

export type { TextFontStyle }

/** The name each face goes by in a document, also its PostScript name there. */
export const TEXT_FONT_NAMES: Readonly<Record<TextFontStyle, string>> = Object.freeze({
  normal: 'LiberationSans',
  bold: 'LiberationSans-Bold',
  italic: 'LiberationSans-Italic',
})

const STYLES = Object.keys(TEXT_FONT_NAMES) as TextFontStyle[]

interface Face {
  /** The file as one character per byte, as it is embedded. */
  binary: string
  font: ParsedFont
}

const faces = new Map<TextFontStyle, Face>()
let loading: Promise<void> | undefined

async function loadFace(style: TextFontStyle): Promise<void> {
  const bytes = await textFont(style)
  const font = parseTrueType(bytes)
  if (!font.cmap.unicode) throw new Error(`the ${style} text font has no Unicode character map`)
  faces.set(style, { binary: bytesToBinary(bytes), font })
}

export const TEXT_FONTS_UNREADABLE =
  'The fonts for printing names and addresses could not be read: nothing was printed. ' +
  'Reinstall Quillory together with the Liberation fonts it depends on.'

/**
 * Reads the faces the run does not hold yet. Fails when one cannot be read,
 * before anything is drawn: a text never prints as "?" for want of a face the
 * program comes with. A face that failed is asked for again next time.
 */
export function loadTextFonts(): Promise<void> {
  loading ??= Promise.allSettled(STYLES.filter((style) => !faces.has(style)).map(loadFace)).then((results) => {
    loading = undefined
    const failed = results.find((result): result is PromiseRejectedResult => result.status === 'rejected')
    if (failed) throw new Error(`${TEXT_FONTS_UNREADABLE} What the system reported: ${failureText(failed.reason)}`)
  })
  return loading
}

/** The glyph of a character (one code point), or undefined when the face is not loaded or has none. */
function glyphOf(style: TextFontStyle, ch: string): number | undefined {
  const code = ch.codePointAt(0)!
  // The library writes each UTF-16 unit as one glyph: beyond the first plane nothing can be drawn.
  if (code > 0xffff) return undefined
  const glyph = faces.get(style)?.font.cmap.unicode!.codeMap[code]
  return glyph ? glyph : undefined
}

export function hasGlyph(style: TextFontStyle, ch: string): boolean {
  return glyphOf(style, ch) !== undefined
}

/**
 * Width in 1/1000 em of a character the face draws, as the document states it:
 * the library writes each glyph's width cut to a whole unit, and a viewer
 * places the glyphs by those widths.
 */
export function textFontWidth(style: TextFontStyle, ch: string): number {
  const glyph = glyphOf(style, ch)
  if (glyph === undefined) return 0
  const { font } = faces.get(style)!
  return Math.trunc((font.hmtx.forGlyph(glyph).advance * 1000) / font.head.unitsPerEm)
}

const embedded = new WeakMap<jsPDF, Set<TextFontStyle>>()

/** Makes the face the document's font, added the first time the document draws in it; the face must be loaded. */
export function useTextFont(doc: jsPDF, style: TextFontStyle, size: number): void {
  const name = TEXT_FONT_NAMES[style]
  let added = embedded.get(doc)
  if (!added) embedded.set(doc, (added = new Set()))
  if (!added.has(style)) {
    embedTrueType(doc, `${name}.ttf`, name, faces.get(style)!.binary)
    added.add(style)
  }
  doc.setFont(name, 'normal')
  doc.setFontSize(size)
}
