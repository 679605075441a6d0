// Checks drawn onto US Letter pages of one PDF document, three to a page or
// one, with the MICR line at its character positions from the check's right edge.

import { GState, jsPDF } from 'jspdf'
import type { CheckAccount, CheckData } from './accountBlock'
import { amountInWords } from './amountInWords'
import { AMOUNT_BOX_HEIGHT, AMOUNT_BOX_WIDTH, CHECK_HEIGHT, CHECK_WIDTH, checkLayout, SIGNATURE_WIDTH, type LayoutSettings } from './checkLayout'
import { drawText, drawTextsInCurrentFont, inWinAnsi, textWidth, unprintableCharacters } from '../documents/pdfDraw'
import { loadTextFonts } from '../documents/textFonts'
import { bytesToBinary } from '../core/base64'
import { embedTrueType, parseTrueType } from '../documents/trueType'
import { directionControlProblem } from '../core/typedText'
import { micrFont } from '../core/host'
import { MICR_PITCH, micrPositions, type MicrPosition } from './micr'
import { formatCents } from '../core/money'
import { pauseNowAndThen } from '../core/pause'
import { formatCheckDate, paperProblem, type CheckPosition, type PaperSettings } from './paper'
import { readSignatureImage, SIGNATURE_NOT_DRAWN } from './signatureImage'

export { amountInWords }
export { SIGNATURE_NOT_DRAWN }

export const POSITION_TOPS: Readonly<Record<CheckPosition, number>> = Object.freeze({ top: 0, middle: 3.5, bottom: 7 })
export const MICR_FONT_FAMILY = 'GnuMICR'
export const MICR_FONT_FILE = 'micr-e13b.ttf'

export interface CheckSlot {
  /** 0-based page index. */
  page: number
  /** Inches from the top of the page to the top of the check's zone. */
  zoneTop: number
}

export interface RenderedChecks {
  doc: jsPDF
  /** False when Courier stood in for the MICR font. */
  micrLoaded: boolean
  /** Each text once: what the drawn checks lack (a signature image that could not be drawn). */
  warnings: string[]
}

export interface HolderSizes {
  nameSize: number
  nameStep: number
  addrSize: number
  addrStep: number
}

export const NORMAL_HOLDER_SIZES: Readonly<HolderSizes> = Object.freeze({ nameSize: 10, nameStep: 0.16, addrSize: 8, addrStep: 0.125 })
export const COMPACT_HOLDER_SIZES: Readonly<HolderSizes> = Object.freeze({ nameSize: 9, nameStep: 0.14, addrSize: 7.5, addrStep: 0.115 })

const ZONE_TOPS_THREE_UP = [0, 3.5, 7]
const LINE_WIDTH = 0.008
const VOID_TEXT = 'VOID - SAMPLE'
const VOID_ANGLE = 30
/** From the check's top line down to 0.08 in above the pay line. */
const HOLDER_ROOM = 0.82
/** Layout sums such as 0.32 + 0.5 must compare equal to 0.82. */
const EPSILON = 1e-9

type FontStyle = 'normal' | 'bold'
type Align = 'left' | 'right' | 'center'

/** Places a text by its top: the baseline lies 0.85 × size below it. */
function put(doc: jsPDF, text: string, x: number, top: number, size: number, style: FontStyle, align: Align = 'left'): void {
  drawText(doc, text, x, top + (0.85 * size) / 72, { size, style, align })
}

/**
 * The MICR line, each character centred on its position and standing on `baseline`,
 * in the MICR font or Courier. The font is set once and each character's width
 * measured once, and the line is one text object: a run of hundreds of checks
 * draws thousands of characters.
 */
function drawMicrLine(doc: jsPDF, micr: readonly MicrPosition[], right: number, baseline: number, size: number, family: string): void {
  doc.setFont(family, 'normal')
  doc.setFontSize(size)
  const widths = new Map<string, number>()
  const placed = micr.map(({ ch, fromRight }) => {
    let width = widths.get(ch)
    if (width === undefined) {
      width = doc.getTextWidth(ch)
      widths.set(ch, width)
    }
    return { text: ch, x: right - fromRight - MICR_PITCH / 2 - width / 2, y: baseline }
  })
  drawTextsInCurrentFont(doc, placed)
}

/** The texts a check prints from its data: what they are, and their style. */
function printedTexts(check: CheckData): [what: string, text: string, style: FontStyle][] {
  const { account } = check
  return [
    ['The payee', check.payee, 'bold'],
    ['The memo', check.memo, 'normal'],
    ["The account holder's name", account.holderName, 'bold'],
    ...account.coHolders.map((holder) => ["An additional account holder's name", holder.name, 'normal'] as [string, string, FontStyle]),
    ...account.holderLines.map((line) => ["The account holder's address", line, 'normal'] as [string, string, FontStyle]),
    ["The account holder's phone", account.holderPhone, 'normal'],
    ['The bank name', account.bankName, 'bold'],
    ...account.bankLines.map((line) => ["The bank's address", line, 'normal'] as [string, string, FontStyle]),
    ["The bank's web address", account.bankWebsite, 'normal'],
    ['The fractional routing number', account.fractionalRouting, 'normal'],
  ]
}

/**
 * Why a check cannot be printed as written: the first of its texts holding
 * a direction control or characters that no font of the checks can draw, or null when every check
 * prints whole. A check never prints something other than what was typed.
 * Reads the text fonts when a text needs them.
 */
export async function unprintableText(checks: readonly CheckData[]): Promise<string | null> {
  const texts = checks.flatMap(printedTexts)
  for (const [what, text] of texts) {
    const direction = directionControlProblem(what, text)
    if (direction !== null) return direction
  }
  if (texts.every(([, text]) => inWinAnsi(text))) return null
  await loadTextFonts()
  for (const [what, text, style] of texts) {
    const missing = unprintableCharacters(text, style)
    if (missing !== '') return `${what} holds characters that cannot be printed: ${missing}`
  }
  return null
}

export const PAYEE_SIZE = 11
export const MEMO_SIZE = 9
/** The payee starts this far right of the content's left edge; its line ends clear of the amount box. */
export const PAYEE_INSET = 0.8
/** The memo starts this far right of the content's left edge; its line ends at MEMO_LINE_END. */
export const MEMO_INSET = 0.45
export const MEMO_LINE_END = 2.9
export const WORDS_SIZE = 10

export const PAYEE_TOO_LONG = 'The payee is too long for its line on the check. Shorten it: a check prints it whole, never cut or shrunk.'
export const MEMO_TOO_LONG = 'The memo is too long for its line on the check. Shorten it: a check prints it whole, never cut or shrunk.'

/** Inches each typed line has on the printed check, from where its text starts to where its line ends. */
export function lineRooms(settings: LayoutSettings): { payee: number; memo: number } {
  const layout = checkLayout(settings)
  return { payee: layout.payeeLineEnd - layout.left - PAYEE_INSET, memo: MEMO_LINE_END - MEMO_INSET }
}

/**
 * Why the payee or memo cannot be printed on its line, or null: a text wider
 * than its line would run into the amount box or the signature. Non-WinAnsi
 * texts are measured on the text fonts, which must be loaded.
 */
export function lineFitProblem(texts: Pick<CheckData, 'payee' | 'memo'>, settings: LayoutSettings): string | null {
  const rooms = lineRooms(settings)
  if (textWidth(texts.payee, PAYEE_SIZE, 'bold') > rooms.payee + EPSILON) return PAYEE_TOO_LONG
  if (textWidth(texts.memo, MEMO_SIZE) > rooms.memo + EPSILON) return MEMO_TOO_LONG
  return null
}

/**
 * The amount in words as its line prints it: at 10 pt followed by stars to
 * the end of the line; words wider than the line (from about $78 million at
 * the default margins) are set in the size, to a tenth of a point, that fits
 * them without stars, so they never run over "DOLLARS". The narrowest content
 * the paper settings take keeps the largest amount above 6 pt.
 */
export function wordsOnLine(amountCents: number, room: number): { text: string; size: number } {
  const words = amountInWords(amountCents) + ' '
  const width = textWidth(words, WORDS_SIZE)
  const size = width > room ? Math.floor(((WORDS_SIZE * room) / width) * 10) / 10 : WORDS_SIZE
  const stars = Math.max(0, Math.floor((room - textWidth(words, size)) / textWidth('*', size)) - 1)
  return { text: words + '*'.repeat(stars), size }
}

export function checkSlot(i: number, settings: PaperSettings): CheckSlot {
  if (settings.checksPerPage === 3) return { page: Math.floor(i / 3), zoneTop: ZONE_TOPS_THREE_UP[i % 3] }
  return { page: i, zoneTop: POSITION_TOPS[settings.position] ?? POSITION_TOPS.top }
}

/** Embeds the host's MICR font in the document; false when it cannot be had or is refused. */
export async function loadMicrFont(doc: jsPDF): Promise<boolean> {
  try {
    const bytes = await micrFont()
    // Parsed first so a refused file never reaches the document's font list.
    parseTrueType(bytes)
    embedTrueType(doc, MICR_FONT_FILE, MICR_FONT_FAMILY, bytesToBinary(bytes))
    return true
  } catch {
    return false
  }
}

function drawVoidOverlay(doc: jsPDF, centreX: number, centreY: number): void {
  doc.saveGraphicsState()
  doc.setGState(new GState({ opacity: 0.15 }))
  doc.setFont('helvetica', 'bold')
  doc.setFontSize(48)
  const half = textWidth(VOID_TEXT, 48, 'bold') / 2
  const angle = (VOID_ANGLE * Math.PI) / 180
  doc.text(VOID_TEXT, centreX - Math.cos(angle) * half, centreY + Math.sin(angle) * half, { angle: VOID_ANGLE })
  doc.restoreGraphicsState()
}

/** The holder block's sizes and whether its phone is shown, by the fitting rule; the preview shows the same. */
export function holderSizing(account: CheckAccount): { sizes: HolderSizes; showPhone: boolean } {
  const nameLines = 1 + account.coHolders.length
  const need = (sizes: HolderSizes, phone: boolean) =>
    nameLines * sizes.nameStep + (account.holderLines.length + (phone && account.holderPhone ? 1 : 0)) * sizes.addrStep
  if (need(NORMAL_HOLDER_SIZES, true) <= HOLDER_ROOM + EPSILON) return { sizes: NORMAL_HOLDER_SIZES, showPhone: true }
  if (need(NORMAL_HOLDER_SIZES, false) <= HOLDER_ROOM + EPSILON) return { sizes: NORMAL_HOLDER_SIZES, showPhone: false }
  return { sizes: COMPACT_HOLDER_SIZES, showPhone: false }
}

function drawHolderBlock(doc: jsPDF, account: CheckAccount, left: number, top: number): void {
  const { sizes, showPhone } = holderSizing(account)
  let y = top
  put(doc, account.holderName, left, y, sizes.nameSize, 'bold')
  for (const holder of account.coHolders) {
    y += sizes.nameStep
    put(doc, `${holder.joiner} ${holder.name}`, left, y, sizes.nameSize, 'normal')
  }
  y += sizes.nameStep
  const lines = showPhone && account.holderPhone ? [...account.holderLines, account.holderPhone] : account.holderLines
  for (const line of lines) {
    put(doc, line, left, y, sizes.addrSize, 'normal')
    y += sizes.addrStep
  }
}

function drawBankBlock(doc: jsPDF, account: CheckAccount, left: number, top: number, memoLine: number): void {
  const room = memoLine - 0.05 - top
  const n = account.bankLines.length
  const compact = 0.16 + n * 0.14 > room + EPSILON
  const nameSize = compact ? 8.5 : 9
  const lineSize = compact ? 7.5 : 8
  const firstGap = compact ? 0.14 : 0.16
  const step = compact ? Math.min(0.14, Math.max(0.105, (room - 0.14) / n)) : 0.14

  put(doc, account.bankName, left, top, nameSize, 'bold')
  account.bankLines.forEach((line, i) => {
    const y = top + firstGap + i * step
    put(doc, line, left, y, lineSize, 'normal')
    if (i === 0 && account.bankWebsite) {
      put(doc, account.bankWebsite, left + textWidth(line, lineSize) + 0.2, y, lineSize, 'normal')
    }
  })
}

/** False when the image cannot be drawn; the check is then drawn without it. */
function drawSignatureImage(doc: jsPDF, dataUrl: string, x: number, y: number): boolean {
  const image = readSignatureImage(dataUrl)
  if (image === null) return false
  try {
    doc.addImage(image.bytes, image.format, x, y, 1.5, 0.42)
    return true
  } catch {
    // The library's own text means nothing to the user; the caller reports it.
    return false
  }
}

/**
 * Draws one check on the document's current page, in the zone starting `zoneTop`
 * below the page top. Returns the texts to show the user about what was left out.
 */
export function drawCheck(doc: jsPDF, check: CheckData, settings: PaperSettings, zoneTop: number, micrLoaded: boolean): string[] {
  const warnings: string[] = []
  const { account } = check
  const layout = checkLayout(settings, zoneTop)
  // Both fail on data that cannot be printed, before anything is drawn.
  const words = wordsOnLine(check.amountCents, layout.wordsWidth)
  const micr = micrPositions(account.routing, account.accountNumber, check.checkNumber)

  const { left, right, top, payLine, wordsLine, memoLine, signatureLeft } = layout

  doc.setTextColor(0)
  doc.setDrawColor(0)
  doc.setLineWidth(LINE_WIDTH)

  if (check.isVoid) drawVoidOverlay(doc, CHECK_WIDTH / 2 + settings.offsetX, layout.zoneTop + CHECK_HEIGHT / 2)

  drawHolderBlock(doc, account, left, top)

  put(doc, String(check.checkNumber), right, top, 10, 'bold', 'right')
  if (settings.showFractional && account.fractionalRouting) {
    put(doc, account.fractionalRouting, right, top + 0.18, 8, 'normal', 'right')
  }

  put(doc, 'DATE', right - 1.45, top + 0.38, 9, 'normal', 'right')
  put(doc, formatCheckDate(check.date, settings.dateFormat), right - 0.65, top + 0.36, 10, 'normal', 'center')
  doc.line(right - 1.3, top + 0.55, right, top + 0.55)

  put(doc, 'PAY TO THE', left, payLine, 8, 'normal')
  put(doc, 'ORDER OF', left, payLine + (1.15 * 8) / 72, 8, 'normal')
  put(doc, check.payee, left + PAYEE_INSET, payLine + 0.08, PAYEE_SIZE, 'bold')
  doc.line(left + 0.75, payLine + 0.3, layout.payeeLineEnd, payLine + 0.3)

  doc.rect(layout.amountBoxLeft, payLine - 0.02, AMOUNT_BOX_WIDTH, AMOUNT_BOX_HEIGHT, 'S')
  put(doc, `**${formatCents(check.amountCents)}**`, right - AMOUNT_BOX_WIDTH / 2, payLine + 0.06, 11, 'bold', 'center')

  put(doc, words.text, left, wordsLine, words.size, 'normal')
  doc.line(left, wordsLine + 0.2, left + layout.wordsWidth, wordsLine + 0.2)
  put(doc, 'DOLLARS', right, wordsLine + 0.03, 9, 'normal', 'right')

  drawBankBlock(doc, account, left, wordsLine + 0.32, memoLine)

  put(doc, 'MEMO', left, memoLine + 0.04, 8, 'normal')
  put(doc, check.memo, left + MEMO_INSET, memoLine + 0.02, MEMO_SIZE, 'normal')
  doc.line(left + 0.4, memoLine + 0.17, left + MEMO_LINE_END, memoLine + 0.17)

  if (account.signatureDataUrl && !drawSignatureImage(doc, account.signatureDataUrl, signatureLeft + 0.5, memoLine - 0.28)) {
    warnings.push(SIGNATURE_NOT_DRAWN)
  }
  doc.line(signatureLeft, memoLine + 0.17, right, memoLine + 0.17)
  put(doc, 'AUTHORIZED SIGNATURE', signatureLeft + SIGNATURE_WIDTH / 2, memoLine + 0.21, 7, 'normal', 'center')

  drawMicrLine(doc, micr, CHECK_WIDTH + settings.offsetX, layout.micrBaseline, settings.micrFontSize, micrLoaded ? MICR_FONT_FAMILY : 'courier')
  return warnings
}

/** Fails, before anything is drawn, on paper settings or a check that cannot be printed as written. */
/** Draws the checks in order, telling `onDrawn` how many are drawn after each. */
export async function renderChecks(
  checks: CheckData[],
  settings: PaperSettings,
  onDrawn?: (drawn: number) => void,
): Promise<RenderedChecks> {
  const problem =
    paperProblem(settings) ?? (await unprintableText(checks)) ?? checks.map((check) => lineFitProblem(check, settings)).find((text) => text !== null) ?? null
  if (problem !== null) throw new Error(problem)
  const doc = new jsPDF({ unit: 'in', format: 'letter', orientation: 'portrait', compress: true })
  const micrLoaded = await loadMicrFont(doc)
  const warnings = new Set<string>()
  const pause = pauseNowAndThen()
  for (const [i, check] of checks.entries()) {
    const slot = checkSlot(i, settings)
    while (doc.getNumberOfPages() < slot.page + 1) doc.addPage()
    doc.setPage(slot.page + 1)
    for (const text of drawCheck(doc, check, settings, slot.zoneTop, micrLoaded)) warnings.add(text)
    onDrawn?.(i + 1)
    const paused = pause()
    if (paused) await paused
  }
  return { doc, micrLoaded, warnings: [...warnings] }
}

/** A void alignment check for calibrating the paper, dated today in UTC. */
export function testCheckData(account: CheckAccount): CheckData {
  return {
    checkNumber: 1001,
    date: new Date().toISOString().slice(0, 10),
    payee: 'VOID - TEST CHECK - VOID',
    memo: 'Alignment test',
    amountCents: 123456,
    isVoid: true,
    account,
  }
}
