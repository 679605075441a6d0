// Drawing on the loan documents: text placed by its baseline, aligned and measured with
// the exact Helvetica widths, and kept to what the standard fonts can encode.
//
// The standard Helvetica faces encode WinAnsi only, and the PDF library garbles
// a whole string as soon as one character lies outside it. So every text is
// first made printable: WinAnsi characters (accented Latin letters, "—", "–",
// "…", "·", "€", curly quotes) pass unchanged and read back out of the PDF as
// they went in; any other letter prints as its base letter (ő → o, Ş → S,
// Ł → L, ﬁ → fi), other spacing as a blank, invisible format characters (the
// soft hyphen among them) not at all, and whatever is left (Chinese, emoji) as "?".

import type { jsPDF } from 'jspdf'
import { helveticaWidth } from './helveticaMetrics'

export type TextStyle = 'normal' | 'bold' | 'italic'
export type TextAlign = 'left' | 'right' | 'center'

export interface TextOptions {
  size: number
  style?: TextStyle
  /** Grey level of the text, 0 (black) to 255. */
  gray?: number
  align?: TextAlign
}

/** Shown in place of a character that has no WinAnsi form at all. */
export const UNPRINTABLE = '?'

/** Letters and marks that do not decompose to a WinAnsi character. */
const NEAREST: Readonly<Record<string, string>> = {
  Ł: 'L', ł: 'l', Đ: 'D', đ: 'd', Ħ: 'H', ħ: 'h', ı: 'i', Ŀ: 'L', ŀ: 'l', ĸ: 'k', Ŧ: 'T', ŧ: 't',
  Ŋ: 'N', ŋ: 'n', Ə: 'E', ə: 'e', Ɛ: 'E', ɛ: 'e', Ɔ: 'O', ɔ: 'o', Ʒ: 'Z', ʒ: 'z',
  '\u2010': '-', '\u2011': '-', '\u2012': '-', '\u2212': '-', '\u2015': '—',
  '\u2032': "'", '\u2033': '"', '\u02bc': '’', '\u02bb': '‘', '\u2044': '/',
}

const printableCache = new Map<string, string>()

/** Invisible in text, but the fonts would print it as a hyphen. */
const SOFT_HYPHEN = '\u00ad'

function isWinAnsi(ch: string): boolean {
  return ch !== SOFT_HYPHEN && helveticaWidth(ch, 'normal') !== undefined
}

function nearest(ch: string): string {
  if (/\p{Cf}/u.test(ch)) return ''
  if (/\s/u.test(ch)) return ' '
  if (/\p{Cc}/u.test(ch)) return ''
  const mapped = NEAREST[ch]
  if (mapped !== undefined) return mapped
  const base = [...ch.normalize('NFKD')].filter((c) => !/\p{M}/u.test(c)).map((c) => (isWinAnsi(c) ? c : NEAREST[c]))
  if (base.length > 0 && base.every((c) => c !== undefined)) return base.join('')
  return UNPRINTABLE
}

/** The text as the standard fonts print it (see the head of this file). */
export function printableText(text: string): string {
  let out = ''
  for (const ch of text) {
    if (isWinAnsi(ch)) {
      out += ch
      continue
    }
    let replaced = printableCache.get(ch)
    if (replaced === undefined) {
      replaced = nearest(ch)
      printableCache.set(ch, replaced)
    }
    out += replaced
  }
  return out
}

// Helvetica-Oblique has the upright face's widths.
const metricsFace = (style: TextStyle) => (style === 'bold' ? 'bold' : 'normal')

/** Width in inches of the text as printed, with the standard Helvetica metrics. */
export function textWidth(text: string, size: number, style: TextStyle = 'normal'): number {
  const face = metricsFace(style)
  let units = 0
  for (const ch of printableText(text)) units += helveticaWidth(ch, face) ?? 0
  return (units * size) / 1000 / 72
}

/** WinAnsi bytes 0x80 to 0x9F; the five the encoding leaves unused are blanks here. */
const WIN_ANSI_80 = '€ ‚ƒ„…†‡ˆ‰Š‹Œ Ž  ‘’“”•–—˜™š›œ žŸ'

/** The byte of each WinAnsi character, as the standard fonts' encoding numbers it. */
const WIN_ANSI_CODES: ReadonlyMap<string, number> = new Map([
  ...Array.from({ length: 0x7f - 0x20 }, (_, i) => [String.fromCharCode(0x20 + i), 0x20 + i] as const),
  ...[...WIN_ANSI_80].map((ch, i) => [ch, 0x80 + i] as const).filter(([ch]) => ch !== ' '),
  ...Array.from({ length: 0x100 - 0xa0 }, (_, i) => [String.fromCharCode(0xa0 + i), 0xa0 + i] as const),
])

/** The part of the PDF library's internals that writes page content and names its fonts. */
interface PageContent {
  internal: {
    write(...content: string[]): void
    getFont(family: string, style: string): { id: string }
  }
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

/**
 * Draws the text with its baseline at y; x is its start, end or middle by `align`.
 * The text object is written directly: the library's own text call costs some
 * 40 µs of option handling, which made a 40-year schedule take a third of a second.
 */
export function drawText(doc: jsPDF, text: string, x: number, y: number, options: TextOptions): void {
  const { size, style = 'normal', gray = 0, align = 'left' } = options
  const shown = printableText(text)
  if (shown === '') return
  const width = align === 'left' ? 0 : textWidth(shown, size, style)
  const left = align === 'left' ? x : align === 'right' ? x - width : x - width / 2
  const { internal } = doc as unknown as PageContent
  const font = internal.getFont('helvetica', style).id
  const position = `${doc.getHorizontalCoordinateString(left)} ${doc.getVerticalCoordinateString(y)}`
  internal.write(`BT\n/${font} ${size} Tf\n${(gray / 255).toFixed(3)} g\n${position} Td\n${pdfString(shown)} Tj\nET`)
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
  for (const word of printableText(text).split(' ')) {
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
  let chars = [...printableText(text)]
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
