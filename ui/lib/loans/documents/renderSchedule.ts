// Every loan table the program prints (the schedule of a new loan, a loan's
// ledger, its projected schedule and the schedule as written): landscape
// letter pages under a short header, above a totals line.

import { jsPDF } from 'jspdf'
import type { LedgerLine, LedgerTotals } from '../loan'
import { formatCents, formatMoney } from '../../core/money'
import { drawLine, drawText, fitToWidth, shadeBand, textWidth, wrapToWidth } from '../../documents/pdfDraw'
import { sizeToFit } from '../../documents/textBlock'
import { overpaidLabel, withOverpaid } from '../receipt'

export interface ScheduleHeader {
  title: string
  borrower: string
  /** Printed under the borrower, first page only. */
  lines: string[]
}

export interface ScheduleColumn {
  heading: string
  /** Left edge, inches. */
  x: number
  /** Width, inches; a right-aligned text ends at x + width. */
  width: number
  right: boolean
  cell: (line: LedgerLine) => string
}

/** The totals of the lines printed; with escrow, the escrow they carry too. */
export type ScheduleTotals = LedgerTotals & { escrow?: number }

const LEFT = 0.5
const RULE_END = 10.2
/** A row whose baseline would lie lower starts a new page. */
const LAST_ROW_Y = 7.9
const ROW_STEP = 0.17
const ROW_SIZE = 8
const PROJECTED_GRAY = 110
/** Space kept between a description cut to its room and the amount after it. */
const GAP = 0.1

const amount = (cents: number) => (cents === 0 ? '' : formatCents(cents))
const description = (line: LedgerLine) => (line.projected ? `${line.description} (proj.)` : withOverpaid(line.description, line.overpaidCents))

function column(heading: string, x: number, width: number, right: boolean, cell: (line: LedgerLine) => string): ScheduleColumn {
  return { heading, x, width, right, cell }
}

/** The eight columns of a loan without escrow. */
export function scheduleColumns(): ScheduleColumn[] {
  return [
    column('Date', 0.5, 0.9, false, (l) => l.date),
    column('Description', 1.4, 2.6, false, description),
    column('Interest', 4.0, 0.9, true, (l) => amount(l.chargeCents)),
    column('Payment', 4.9, 1.0, true, (l) => amount(l.paymentCents)),
    column('To interest', 5.9, 1.0, true, (l) => amount(l.toInterestCents)),
    column('To principal', 6.9, 1.1, true, (l) => amount(l.toPrincipalCents)),
    column('Principal bal.', 8.0, 1.2, true, (l) => formatCents(l.principalBalance)),
    column('Interest bal.', 9.2, 1.0, true, (l) => formatCents(l.interestBalance)),
  ]
}

/** The ten columns of a loan whose escrow is on: each payment line carries its escrow. */
export function scheduleColumnsWithEscrow(): ScheduleColumn[] {
  return [
    column('Date', 0.5, 0.8, false, (l) => l.date),
    column('Description', 1.3, 2.2, false, description),
    column('Interest', 3.5, 0.8, true, (l) => amount(l.chargeCents)),
    column('P&I paid', 4.3, 0.9, true, (l) => amount(l.paymentCents)),
    column('Escrow', 5.2, 0.8, true, (l) => amount(l.escrowCents ?? 0)),
    column('Total paid', 6.0, 0.9, true, (l) => amount(l.paymentCents + (l.escrowCents ?? 0))),
    column('To interest', 6.9, 0.9, true, (l) => amount(l.toInterestCents)),
    column('To principal', 7.8, 1.0, true, (l) => amount(l.toPrincipalCents)),
    column('Principal bal.', 8.8, 1.0, true, (l) => formatCents(l.principalBalance)),
    column('Int. bal.', 9.8, 0.5, true, (l) => formatCents(l.interestBalance)),
  ]
}

/** Room kept between an amount and the column before it. */
const CELL_GAP = 0.06

/** The description gives up room to the amounts down to this width. */
const NARROWEST_DESCRIPTION = 1.4

/**
 * The columns laid out for the lines they print: an amount column whose widest
 * value at 8 pt would not fit its width takes the room it needs from the
 * description (all such columns in proportion when the description has less
 * to give), and the columns after it move along. Columns stand edge to edge.
 */
export function fitColumns(columns: readonly ScheduleColumn[], lines: readonly LedgerLine[]): ScheduleColumn[] {
  const wanted = columns.map((col) => (col.right ? Math.max(0, sizeToWidth(lines.map(col.cell)) + CELL_GAP - col.width) : 0))
  const extra = wanted.reduce((a, b) => a + b, 0)
  const description = columns.findIndex((col) => col.heading === 'Description')
  const taken = Math.min(extra, Math.max(0, columns[description].width - NARROWEST_DESCRIPTION))
  const share = extra === 0 ? 0 : taken / extra
  let x = columns[0].x
  return columns.map((col, k) => {
    const width = k === description ? col.width - taken : col.width + wanted[k] * share
    const laid = { ...col, x, width }
    x += width
    return laid
  })
}

/** The width of the widest text at the rows' size. */
function sizeToWidth(texts: readonly string[]): number {
  return texts.reduce((widest, text) => Math.max(widest, textWidth(text, ROW_SIZE)), 0)
}

/**
 * The size of each column's cells: 8 pt, or for an amount column whose widest
 * value over all the lines would not fit its width, the largest size at which it does.
 */
export function columnSizes(columns: readonly ScheduleColumn[], lines: readonly LedgerLine[]): number[] {
  return columns.map((col) => (col.right ? sizeToFit(lines.map(col.cell), col.width - CELL_GAP, ROW_SIZE) : ROW_SIZE))
}

function drawCell(doc: jsPDF, col: ScheduleColumn, text: string, y: number, size: number, style: 'normal' | 'bold', gray = 0): void {
  const x = col.right ? col.x + col.width : col.x
  drawText(doc, text, x, y, { size, style, gray, align: col.right ? 'right' : 'left' })
}

/** Title, the borrower block on the first page only, headings and rule; returns the first row's baseline. */
function drawPageHeader(doc: jsPDF, header: ScheduleHeader, columns: readonly ScheduleColumn[], first: boolean): number {
  let y = 0.5
  drawText(doc, header.title, LEFT, y, { size: 14, style: 'bold' })
  y += 0.22
  if (first) {
    // Wrapped rather than cut: the rows start lower.
    for (const text of [header.borrower, ...header.lines]) {
      for (const part of wrapToWidth(text, RULE_END - LEFT, 9)) {
        drawText(doc, part, LEFT, y, { size: 9 })
        y += 0.15
      }
    }
  }
  y += 0.1
  for (const col of columns) drawCell(doc, col, col.heading, y, ROW_SIZE, 'bold')
  y += 0.05
  drawLine(doc, LEFT, y, RULE_END, y, 0, 0.01)
  return y + 0.14
}

/** The cells of a line; a long description ends short of the first amount printed after it. */
function rowCells(columns: readonly ScheduleColumn[], sizes: readonly number[], line: LedgerLine): string[] {
  const cells = columns.map((col) => col.cell(line))
  const next = columns.findIndex((col, k) => col.right && cells[k] !== '')
  if (next !== -1) {
    const end = columns[next].x + columns[next].width - textWidth(cells[next], sizes[next])
    cells[1] = fitToWidth(cells[1], end - GAP - columns[1].x, ROW_SIZE)
  }
  return cells
}

/** "Total interest … Total paid …"; with escrow, the paid column's parts too, so that "Total paid" is what its column adds up to. */
function totalsText(totals: ScheduleTotals, withEscrow: boolean): string {
  const interest = `Total interest ${formatMoney(totals.interest)}`
  // The part of what was paid that no allocation holds.
  const overpaid =
    totals.overpaid > 0 ? `   Of it ${overpaidLabel(totals.overpaid, totals.refunded).toLowerCase()} ${formatMoney(totals.overpaid)}` : ''
  if (!withEscrow) return `${interest}   Total paid ${formatMoney(totals.paid)}${overpaid}`
  const escrow = totals.escrow ?? 0
  return `${interest}   P&I paid ${formatMoney(totals.paid)}${overpaid}   Escrow ${formatMoney(escrow)}   Total paid ${formatMoney(totals.paid + escrow)}`
}

export function renderSchedulePdf(
  header: ScheduleHeader,
  lines: readonly LedgerLine[],
  totals: ScheduleTotals,
  withEscrow = false,
): jsPDF {
  const doc = new jsPDF({ unit: 'in', format: 'letter', orientation: 'landscape', compress: true })
  const columns = fitColumns(withEscrow ? scheduleColumnsWithEscrow() : scheduleColumns(), lines)
  const sizes = columnSizes(columns, lines)
  let y = drawPageHeader(doc, header, columns, true)
  // Shading follows the position in the whole list, so it runs on across pages.
  lines.forEach((line, i) => {
    if (y > LAST_ROW_Y) {
      doc.addPage('letter', 'landscape')
      y = drawPageHeader(doc, header, columns, false)
    }
    if (i % 2 === 1) shadeBand(doc, LEFT, y - 0.11, RULE_END - LEFT, ROW_STEP)
    const gray = line.projected ? PROJECTED_GRAY : 0
    const cells = rowCells(columns, sizes, line)
    columns.forEach((col, k) => drawCell(doc, col, cells[k], y, sizes[k], 'normal', gray))
    y += ROW_STEP
  })
  y += 0.1
  const text = totalsText(totals, withEscrow)
  drawText(doc, text, LEFT, y, { size: sizeToFit([text], RULE_END - LEFT, ROW_SIZE, 'bold'), style: 'bold' })
  return doc
}
