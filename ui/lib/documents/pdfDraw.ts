// Drawing on the printed documents: text placed by its baseline, aligned and
// measured with the widths of the font that draws it.
//
// The standard Helvetica faces encode WinAnsi only, and the PDF library garbles
// a whole string as soon as one character lies outside it. So a text wholly in
// WinAnsi (accented Latin letters, "—", "–", "…", "·", "€", curly quotes) is
// drawn in Helvetica, as always, and any other text in the embedded Liberation
// Sans, whose Latin widths are Helvetica's; both read back out of the PDF as
// they went in. A character that neither can draw (Chinese, emoji) prints as
// "?"; a check refuses such a text before it is written. Right-to-left text
// (Hebrew) is drawn in the order a reader reads it, by the PDF library's
// bidirectional-text engine; scripts whose letters join (Arabic) would need
// shaping that the fonts cannot give, so they count as characters no font draws.

import { jsPDF } from 'jspdf'
import { helveticaWidth } from './helveticaMetrics'
import { hasGlyph, textFontWidth, useTextFont, type TextFontStyle } from './textFonts'

export type TextStyle = TextFontStyle
export type TextAlign = 'left' | 'right' | 'center'

export interface TextOptions {
  size: number
  style?: TextStyle
  /** Grey level of the text, 0 (black) to 255. */
  gray?: number
  align?: TextAlign
}

/** Shown in place of a character that no font of the documents can draw. */
export const UNPRINTABLE = '?'

/** Invisible in text, but the fonts would print it as a hyphen. */
const SOFT_HYPHEN = '\u00ad'

function isWinAnsi(ch: string): boolean {
  return ch !== SOFT_HYPHEN && helveticaWidth(ch, 'normal') !== undefined
}

function allWinAnsi(text: string): boolean {
  for (const ch of text) if (!isWinAnsi(ch)) return false
  return true
}

/** Whether the standard fonts print the text whole, with no embedded face. */
export function inWinAnsi(text: string): boolean {
  return allWinAnsi(shownText(text))
}

/**
 * The text as the documents show it: composed (a letter typed with a separate
 * mark becomes the one character), line breaks and tabs as blanks, invisible
 * format and control characters (the soft hyphen among them) dropped.
 */
export function shownText(text: string): string {
  if (allWinAnsi(text)) return text
  let out = ''
  for (const ch of text.normalize('NFC')) {
    // Format characters first: the byte-order mark counts as white space too.
    if (/\p{Cf}/u.test(ch)) continue
    if (/\s/u.test(ch)) out += ' '
    else if (!/\p{Cc}/u.test(ch)) out += ch
  }
  return out
}

/** Letters that change shape with their neighbours: drawn one by one they would not read. */
const JOINING_SCRIPT = /[\p{Script=Arabic}\p{Script=Syriac}\p{Script=Nko}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Mongolian}]/u

function printable(ch: string, style: TextStyle): boolean {
  return isWinAnsi(ch) || (hasGlyph(style, ch) && !JOINING_SCRIPT.test(ch))
}

/** A character of a right-to-left script: with one, the text is reordered for drawing. */
const RIGHT_TO_LEFT = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u

interface BidiEngine {
  doBidiReorder(text: string): string
}
type BidiEngineConstructor = new (options: Record<string, boolean>) => BidiEngine

let bidi: BidiEngine | undefined

/**
 * The text in the order its characters stand from left to right, as a reader
 * sees a left-to-right line of it (the page, like the fields that typed it,
 * runs left to right): the Unicode bidirectional algorithm, brackets mirrored.
 */
export function visualOrder(text: string): string {
  if (!RIGHT_TO_LEFT.test(text)) return text
  bidi ??= new (jsPDF as unknown as { __bidiEngine__: BidiEngineConstructor }).__bidiEngine__({
    isInputVisual: false,
    isInputRtl: false,
    isOutputVisual: true,
    isOutputRtl: false,
    isSymmetricSwapping: true,
  })
  return bidi.doBidiReorder(text)
}

/**
 * In right-to-left text the engine cannot place these as a reader sees them:
 * it has no rule for bracket pairs, and a mark drawn before its letter would
 * stand over the letter beside it.
 */
const INEXACT_IN_RIGHT_TO_LEFT = /[\p{M}\p{Ps}\p{Pe}<>]/u

/** Whether the character is drawn as it reads, in a text that is right-to-left or not. */
function drawable(ch: string, style: TextStyle, rightToLeft: boolean): boolean {
  return printable(ch, style) && !(rightToLeft && INEXACT_IN_RIGHT_TO_LEFT.test(ch))
}

/** The characters of the text that no font of the documents can draw in the style, each once, in order; empty when it prints whole. */
export function unprintableCharacters(text: string, style: TextStyle = 'normal'): string {
  const shown = shownText(text)
  const rightToLeft = RIGHT_TO_LEFT.test(shown)
  const missing = new Set<string>()
  for (const ch of shown) if (!drawable(ch, style, rightToLeft)) missing.add(ch)
  return [...missing].join('')
}

interface Printed {
  text: string
  /** Drawn in the embedded face rather than the standard font. */
  embedded: boolean
}

/** The text as printed in the style, left to right, and whether the embedded face draws it. */
function printed(text: string, style: TextStyle): Printed {
  const shown = shownText(text)
  if (allWinAnsi(shown)) return { text: shown, embedded: false }
  const rightToLeft = RIGHT_TO_LEFT.test(shown)
  let out = ''
  let embedded = false
  for (const ch of shown) {
    if (!drawable(ch, style, rightToLeft)) out += UNPRINTABLE
    else {
      out += ch
      if (!isWinAnsi(ch)) embedded = true
    }
  }
  return { text: visualOrder(out), embedded }
}

// Helvetica-Oblique has the upright face's widths.
const metricsFace = (style: TextStyle) => (style === 'bold' ? 'bold' : 'normal')

function printedWidth({ text, embedded }: Printed, size: number, style: TextStyle): number {
  let units = 0
  if (embedded) for (const ch of text) units += textFontWidth(style, ch)
  else for (const ch of text) units += helveticaWidth(ch, metricsFace(style)) ?? 0
  return (units * size) / 1000 / 72
}

/** Width in inches of the text as printed, measured on the font that prints it. */
export function textWidth(text: string, size: number, style: TextStyle = 'normal'): number {
  return printedWidth(printed(text, style), size, style)
}

/** WinAnsi bytes 0x80 to 0x9F; the five the encoding leaves unused are blanks here. */
const WIN_ANSI_80 = '€ ‚ƒ„…†‡ˆ‰Š‹Œ Ž  ‘’“”•–—˜™š›œ žŸ'

/** The byte of each WinAnsi character, as the standard fonts' encoding numbers it. */
const WIN_ANSI_CODES: ReadonlyMap<string, number> = new Map([
  ...Array.from({ length: 0x7f - 0x20 }, (_, i) => [String.fromCharCode(0x20 + i), 0x20 + i] as const),
  ...[...WIN_ANSI_80].map((ch, i) => [ch, 0x80 + i] as const).filter(([ch]) => ch !== ' '),
  ...Array.from({ length: 0x100 - 0xa0 }, (_, i) => [String.fromCharCode(0xa0 + i), 0xa0 + i] as const),
])

/** A font as the PDF library holds it: its resource name and how its strings are encoded. */
interface PdfFont {
  id: string
  encoding: string
}

/** The part of the PDF library's internals that writes page content and names its fonts. */
interface PageContent {
  internal: {
    write(...content: string[]): void
    getFont(family?: string, style?: string): PdfFont
    getFontSize(): number
  }
  /** Glyph ids in hex for an embedded face; records the glyphs and their widths for its subset. */
  pdfEscape16(text: string, font: PdfFont): string
}

/** A PDF string of the text in WinAnsi bytes, with its delimiters and backslashes escaped. */
function pdfString(text: string): string {
  let out = ''
  for (const ch of text) {
    const code = WIN_ANSI_CODES.get(ch) ?? WIN_ANSI_CODES.get(UNPRINTABLE)!
    out += code === 0x28 || code === 0x29 || code === 0x5c ? '\\' + ch : String.fromCharCode(code)
  }
  return `(${out})`
}

/** A text and the start of its baseline, in the document's units. */
export interface PlacedText {
  text: string
  x: number
  y: number
}

/**
 * Writes the texts as one text object in the font and grey, each at its own
 * place: the first by Td, the rest by a text matrix that puts them exactly where
 * a text object of their own would. An embedded face takes glyph ids through
 * the library's own encoder, so its subset and widths hold every glyph drawn.
 */
function writeTextObject(doc: jsPDF, font: PdfFont, size: number, gray: number, texts: readonly PlacedText[]): void {
  const content = doc as unknown as PageContent
  const operand = (text: string) => (font.encoding === 'Identity-H' ? `<${content.pdfEscape16(text, font)}>` : pdfString(text))
  let out = `BT\n/${font.id} ${size} Tf\n${(gray / 255).toFixed(3)} g\n`
  texts.forEach(({ text, x, y }, i) => {
    const position = `${doc.getHorizontalCoordinateString(x)} ${doc.getVerticalCoordinateString(y)}`
    out += `${i === 0 ? `${position} Td` : `1 0 0 1 ${position} Tm`}\n${operand(text)} Tj\n`
  })
  content.internal.write(out + 'ET')
}

/**
 * Draws each text, as it stands, with its baseline starting at its place, in
 * the document's current font and size: one text object for all of them.
 * A MICR line is drawn so, a character at a time at its position.
 */
export function drawTextsInCurrentFont(doc: jsPDF, texts: readonly PlacedText[], gray = 0): void {
  if (texts.length === 0) return
  const { internal } = doc as unknown as PageContent
  writeTextObject(doc, internal.getFont(), internal.getFontSize(), gray, texts)
}

/**
 * Draws the text with its baseline at y; x is its start, end or middle by `align`.
 * Its text object is written directly: the library's own text call costs some
 * 40 µs of option handling, which made a 40-year schedule take a third of a
 * second. The embedded face is the document's font from then on.
 */
export function drawText(doc: jsPDF, text: string, x: number, y: number, options: TextOptions): void {
  const { size, style = 'normal', gray = 0, align = 'left' } = options
  const shown = printed(text, style)
  if (shown.text === '') return
  const width = align === 'left' ? 0 : printedWidth(shown, size, style)
  const left = align === 'left' ? x : align === 'right' ? x - width : x - width / 2
  const placed = [{ text: shown.text, x: left, y }]
  if (shown.embedded) {
    useTextFont(doc, style, size)
    drawTextsInCurrentFont(doc, placed, gray)
    return
  }
  const { internal } = doc as unknown as PageContent
  writeTextObject(doc, internal.getFont('helvetica', style), size, gray, placed)
}

/**
 * Breaks the text into lines no wider than `width` inches, the way the PDF
 * library's splitting does (greedy by words; a word longer than a line is
 * broken between characters), but measured with the exact widths.
 */
export function wrapToWidth(text: string, width: number, size: number, style: TextStyle = 'normal'): string[] {
  const fits = (t: string) => textWidth(t, size, style) <= width
  const lines: string[] = []
  let line = ''
  for (const word of shownText(text).split(' ')) {
    const joined = line === '' ? word : `${line} ${word}`
    if (fits(joined)) {
      line = joined
      continue
    }
    if (line !== '') lines.push(line)
    line = ''
    for (const ch of word) {
      if (line !== '' && !fits(line + ch)) {
        lines.push(line)
        line = ''
      }
      line += ch
    }
  }
  lines.push(line)
  return lines
}

const ELLIPSIS = '…'
/** Texts this short are never cut. */
const SHORTEST_CUT = 4

/**
 * The text, or the text cut two characters at a time (while it is longer than
 * four characters and wider than `width` inches) with its trailing blanks
 * dropped and "…" added; the ellipsis is not measured.
 */
export function truncateToWidth(text: string, width: number, size = 8.5, style: TextStyle = 'normal'): string {
  let chars = [...shownText(text)]
  let cut = false
  while (chars.length > SHORTEST_CUT && textWidth(chars.join(''), size, style) > width) {
    chars = chars.slice(0, -2)
    cut = true
  }
  return cut ? chars.join('').trimEnd() + ELLIPSIS : text
}

/** The text as it fits `room` inches, its ellipsis included: for a text that must not run into what stands beside it. */
export function fitToWidth(text: string, room: number, size: number, style: TextStyle = 'normal'): string {
  if (textWidth(text, size, style) <= room) return text
  return truncateToWidth(text, room - textWidth(ELLIPSIS, size, style), size, style)
}

/**
 * At most `maxLines` lines of the wrapped text, the last cut to the width
 * with "…" when the text goes on beyond it.
 */
export function wrapLines(text: string, width: number, size: number, maxLines: number, style: TextStyle = 'normal'): string[] {
  const lines = wrapToWidth(text, width, size, style)
  if (lines.length <= maxLines) return lines
  // The last line with the start of the next, so that it is cut with its "…".
  const last = `${lines[maxLines - 1]} ${lines[maxLines]}`
  return [...lines.slice(0, maxLines - 1), fitToWidth(last, width, size, style)]
}

/** A band of light grey behind a table row. */
export function shadeBand(doc: jsPDF, x: number, top: number, width: number, height: number): void {
  // Text colour is the fill colour in PDF, so the shade is set anew for each band.
  doc.setFillColor(245, 245, 245)
  doc.rect(x, top, width, height, 'F')
}

/** A straight line of the given grey and width; dashed with [drawn, gap] inches, then solid again. */
export function drawLine(doc: jsPDF, x1: number, y1: number, x2: number, y2: number, gray: number, width: number, dash?: [number, number]): void {
  doc.setDrawColor(gray)
  doc.setLineWidth(width)
  if (dash) doc.setLineDashPattern(dash, 0)
  doc.line(x1, y1, x2, y2)
  if (dash) doc.setLineDashPattern([], 0)
}
