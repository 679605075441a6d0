// Paper proof of money received on a loan: one payment receipt in the top half
// of a letter page, and the list of a period's receipts with column totals.

import { jsPDF } from 'jspdf'
import type { PartyBlock } from '../loan'
import { counted } from '../../core/counted'
import { formatCents, formatMoney } from '../../core/money'
import { drawLine, drawText, fitToWidth, shadeBand, textWidth, truncateToWidth, wrapLines } from '../../documents/pdfDraw'
import { blockEnd, drawBlock, fitBlock, sizeToFit } from '../../documents/textBlock'
import { fitParty, PARTY_BOXES } from './partyBoxes'
import { overpaidLabel, receiptTotals, withOverpaid, type ReceiptLine, type ReceiptTotals } from '../receipt'

export const RECEIPT_LEFT = 0.8
export const RECEIPT_RIGHT = 7.7

export interface ReceiptDocument {
  lender: PartyBlock
  borrower: PartyBlock
  loanNumber: string
  line: ReceiptLine
  /** Adds the escrow balance. */
  escrowOn: boolean
}

export interface PaymentsReceivedDocument {
  /** Only the name is printed. */
  lender: PartyBlock
  /** Only the name is printed. */
  borrower: PartyBlock
  loanNumber: string
  from: string
  to: string
  lines: ReceiptLine[]
  /** Selects the columns with "To escrow". */
  escrowOn: boolean
  /** Date of printing, yyyy-mm-dd. */
  printed: string
}

export interface ReceiptTextOptions {
  bold?: boolean
  /** Points. */
  size?: number
  /** Grey 110 instead of black. */
  gray?: boolean
  align?: 'left' | 'right'
}

/** One label and its value in the header's right column. */
export type ReceiptHeaderRow = readonly [label: string, value: string]

const GRAY = 110
const RULE_GRAY = 150
const THIN = 0.008
const AMOUNT_BOX_X = 4.7
const MEMO_LINES = 3

/** Helvetica with its baseline at y; for "right" the text ends at x. */
export function receiptText(doc: jsPDF, text: string, x: number, y: number, options: ReceiptTextOptions = {}): void {
  const { bold = false, size = 9, gray = false, align = 'left' } = options
  drawText(doc, text, x, y, { size, style: bold ? 'bold' : 'normal', gray: gray ? GRAY : 0, align })
}

/** Space kept between a text cut to its room and what stands beside it. */
const GAP = 0.15
const ROW_LABEL_X = 5.0

/** The party's block on the left, the title and the rows on the right; returns where the body starts. */
export function receiptHeader(doc: jsPDF, party: PartyBlock, title: string, rows: readonly ReceiptHeaderRow[]): number {
  // The party's block wraps short of the rows' labels, whole.
  const block = fitParty(party, PARTY_BOXES.receiptLender)
  drawBlock(doc, block, RECEIPT_LEFT, 0.7)
  const y = blockEnd(block, 0.7)
  receiptText(doc, title, RECEIPT_RIGHT, 0.7, { bold: true, size: 16, align: 'right' })
  rows.forEach(([label, value], i) => {
    const rowY = 1.0 + 0.17 * i
    const valueRoom = RECEIPT_RIGHT - ROW_LABEL_X - textWidth(label, 9) - GAP
    receiptText(doc, label, ROW_LABEL_X, rowY, { gray: true })
    receiptText(doc, fitToWidth(value, valueRoom, 9), RECEIPT_RIGHT, rowY, { align: 'right' })
  })
  return Math.max(y, 1.0 + 0.17 * rows.length) + 0.2
}

type Amount = readonly [label: string, cents: number]

/** Label at x, amount right-aligned at `right`, 0.19 apart from y; returns the y after the last row. */
function amountRows(doc: jsPDF, rows: readonly Amount[], x: number, right: number, y: number, boldLast: boolean): number {
  rows.forEach(([label, cents], i) => {
    const bold = boldLast && i === rows.length - 1
    receiptText(doc, label, x, y, { bold })
    receiptText(doc, formatMoney(cents), right, y, { bold, align: 'right' })
    y += 0.19
  })
  return y
}

export function renderReceiptPdf(receipt: ReceiptDocument): jsPDF {
  const { line, borrower } = receipt
  const doc = new jsPDF({ unit: 'in', format: 'letter', orientation: 'portrait', compress: true })
  let y = receiptHeader(doc, receipt.lender, 'PAYMENT RECEIPT', [
    ['Receipt number', `R-${line.key.toUpperCase()}`],
    ['Date received', line.date],
    ['Loan number', receipt.loanNumber],
    ['Type', line.description],
  ])

  y += 0.15
  receiptText(doc, 'RECEIVED FROM', RECEIPT_LEFT, y, { bold: true, size: 8, gray: true })
  y += 0.2
  // The borrower's block wraps short of the amount box beside it, whole.
  const block = fitParty(borrower, PARTY_BOXES.receiptBorrower)
  drawBlock(doc, block, RECEIPT_LEFT, y)
  y = blockEnd(block, y)

  // The box hangs from the end of the borrower block.
  doc.setDrawColor(0)
  doc.setLineWidth(0.015)
  doc.rect(AMOUNT_BOX_X, y - 0.95, 3.0, 0.85, 'S')
  receiptText(doc, 'AMOUNT RECEIVED', 4.85, y - 0.72, { bold: true, size: 8, gray: true })
  const total = formatMoney(line.totalCents)
  receiptText(doc, total, 4.85, y - 0.3, { bold: true, size: sizeToFit([total], AMOUNT_BOX_X + 3.0 - 4.85 - 0.1, 20, 'bold') })
  y += 0.25

  receiptText(doc, 'HOW YOUR PAYMENT WAS APPLIED', RECEIPT_LEFT, y, { bold: true, size: 10 })
  drawLine(doc, RECEIPT_LEFT, y + 0.06, RECEIPT_RIGHT, y + 0.06, RULE_GRAY, THIN)
  const columnsTop = y + 0.3

  const applied: Amount[] = [
    ['Interest', line.toInterestCents],
    ['Principal', line.toPrincipalCents],
    ['Escrow (taxes & insurance)', line.toEscrowCents],
    [overpaidLabel(line.overpaidCents, line.refundedCents), line.overpaidCents],
  ]
  const appliedEnd = amountRows(
    doc,
    [...applied.filter(([, cents]) => cents !== 0), ['Total received', line.totalCents]],
    RECEIPT_LEFT,
    4.2,
    columnsTop,
    true,
  )

  receiptText(doc, 'BALANCES AFTER THIS RECEIPT', 4.9, columnsTop, { bold: true, size: 8, gray: true })
  const balances: Amount[] = [
    ['Principal balance', line.principalBalance],
    ['Interest owed (posted)', line.interestBalance],
    ...(receipt.escrowOn ? [['Escrow balance', line.escrowBalance] as const] : []),
  ]
  const balancesEnd = amountRows(doc, balances, 4.9, RECEIPT_RIGHT, columnsTop + 0.2, false)

  y = Math.max(appliedEnd, balancesEnd) + 0.15
  if (line.memo !== '') {
    // A long memo wraps across the receipt, on at most three lines.
    const memo = wrapLines(`Memo: ${line.memo}`, RECEIPT_RIGHT - RECEIPT_LEFT, 9, MEMO_LINES)
    memo.forEach((text, i) => receiptText(doc, text, RECEIPT_LEFT, y + 0.15 * i))
    y += 0.2 + 0.15 * (memo.length - 1)
  }
  receiptText(doc, 'Thank you. This receipt shows how the amount above was applied on the date received.', RECEIPT_LEFT, y + 0.1, {
    size: 8,
    gray: true,
  })

  drawLine(doc, 0.3, 5.5, 8.2, 5.5, RULE_GRAY, THIN, [0.06, 0.04])
  return doc
}

// --- the payments-received list ----------------------------------------------

interface ListColumn {
  heading: string
  /** Where the column's cells may start: the end of the room of the column before it. */
  left: number
  /** Text anchor: left edge of a left-aligned column, right edge of a right-aligned one. */
  x: number
  align: 'left' | 'right'
  cell: (line: ReceiptLine) => string
  total?: (totals: ReceiptTotals) => number
}

const LIST_LEFT = 0.6
const LIST_RIGHT = 7.9
const LIST_SIZE = 8.5
const LIST_LAST_ROW_Y = 10.2

const share = (cents: number) => (cents === 0 ? '' : formatCents(cents))

function receivedAs(line: ReceiptLine): string {
  // Named before the memo, so a cut memo never hides why the shares fall short of the total.
  const kind = withOverpaid(line.description, line.overpaidCents)
  // A deposit's description already carries its memo.
  return line.memo !== '' && line.kind !== 'escrow_deposit' ? `${kind} — ${line.memo}` : kind
}

function listColumns(escrowOn: boolean): ListColumn[] {
  const date: ListColumn = { heading: 'Date', left: 0.6, x: 0.6, align: 'left', cell: (l) => l.date }
  const received = (width: number): ListColumn => ({
    heading: 'Received as', left: 1.5, x: 1.5, align: 'left', cell: (l) => truncateToWidth(receivedAs(l), width),
  })
  const balance = (left: number): ListColumn => ({
    heading: 'Principal balance', left, x: 7.9, align: 'right', cell: (l) => formatCents(l.principalBalance),
  })
  const total = (left: number, x: number): ListColumn => ({
    heading: 'Total received', left, x, align: 'right', cell: (l) => formatCents(l.totalCents), total: (t) => t.total,
  })
  const toInterest = (left: number, x: number): ListColumn => ({
    heading: 'To interest', left, x, align: 'right', cell: (l) => share(l.toInterestCents), total: (t) => t.interest,
  })
  const toPrincipal = (left: number, x: number): ListColumn => ({
    heading: 'To principal', left, x, align: 'right', cell: (l) => share(l.toPrincipalCents), total: (t) => t.principal,
  })
  if (!escrowOn) return [date, received(2.3), total(1.5 + 2.3, 4.9), toInterest(4.9, 5.9), toPrincipal(5.9, 6.9), balance(6.9)]
  const toEscrow: ListColumn = {
    heading: 'To escrow', left: 6.1, x: 6.9, align: 'right', cell: (l) => share(l.toEscrowCents), total: (t) => t.escrow,
  }
  return [date, received(1.95), total(1.5 + 1.95, 4.4), toInterest(4.4, 5.25), toPrincipal(5.25, 6.1), toEscrow, balance(6.9)]
}

/** Title and lender on every page; borrower, period and printing date on the first. Returns the first row's baseline. */
function drawListHeader(doc: jsPDF, list: PaymentsReceivedDocument, columns: readonly ListColumn[], first: boolean): number {
  let y = 0.7
  receiptText(doc, 'PAYMENTS RECEIVED', LIST_LEFT, y, { bold: true, size: 15 })
  y += 0.22
  // Names wrap across the page, whole.
  const box = { width: LIST_RIGHT - LIST_LEFT, height: 0.51 }
  const lender = fitBlock([{ text: list.lender.name, size: 10, style: 'bold', step: 0.17 }], box)
  drawBlock(doc, lender, LIST_LEFT, y)
  y = blockEnd(lender, y)
  if (first) {
    const borrower = fitBlock([{ text: `${list.borrower.name} · Loan ${list.loanNumber}`, size: 10, step: 0.17 }], box)
    drawBlock(doc, borrower, LIST_LEFT, y)
    y = blockEnd(borrower, y)
    receiptText(doc, `Period ${list.from} to ${list.to} · printed ${list.printed}`, LIST_LEFT, y, { gray: true })
    y += 0.17
  }
  y += 0.14
  for (const col of columns) receiptText(doc, col.heading, col.x, y, { bold: true, size: 8, align: col.align })
  y += 0.05
  drawLine(doc, LIST_LEFT, y, LIST_RIGHT, y, 0, 0.01)
  return y + 0.16
}

/** Room kept between an amount and what stands before it. */
const CELL_GAP = 0.06

/** Per column, the largest size up to `size` at which each of the texts fits the column's room. */
function listSizes(columns: readonly ListColumn[], texts: (col: ListColumn) => string[], size: number, bold: boolean): number[] {
  return columns.map((col) => (col.align === 'right' ? sizeToFit(texts(col), col.x - col.left - CELL_GAP, size, bold ? 'bold' : 'normal') : size))
}

export function renderPaymentsReceivedPdf(list: PaymentsReceivedDocument): jsPDF {
  const doc = new jsPDF({ unit: 'in', format: 'letter', orientation: 'portrait', compress: true })
  const columns = listColumns(list.escrowOn)
  const sizes = listSizes(columns, (col) => list.lines.map(col.cell), LIST_SIZE, false)
  let y = drawListHeader(doc, list, columns, true)
  list.lines.forEach((line, i) => {
    if (y > LIST_LAST_ROW_Y) {
      doc.addPage('letter', 'portrait')
      y = drawListHeader(doc, list, columns, false)
    }
    if (i % 2 === 1) shadeBand(doc, 0.57, y - 0.115, 7.36, 0.17)
    columns.forEach((col, k) => receiptText(doc, col.cell(line), col.x, y, { size: sizes[k], align: col.align }))
    y += 0.17
  })

  if (list.lines.length === 0) {
    receiptText(doc, 'No payments received in this period.', LIST_LEFT, y, { gray: true })
    y += 0.2
  }
  y += 0.05
  drawLine(doc, LIST_LEFT, y, LIST_RIGHT, y, 0, 0.01)
  y += 0.18
  const count = list.lines.length
  const label = `TOTALS (${counted(count, 'receipt')})`
  receiptText(doc, label, LIST_LEFT, y, { bold: true })
  const totals = receiptTotals(list.lines)
  // The first total starts clear of the label.
  const firstTotal = columns.find((col) => col.total)
  const totalColumns = columns.map((col) => (col === firstTotal ? { ...col, left: Math.max(col.left, LIST_LEFT + textWidth(label, 9, 'bold')) } : col))
  const totalSizes = listSizes(totalColumns, (col) => (col.total ? [formatCents(col.total(totals))] : []), 9, true)
  columns.forEach((col, k) => {
    if (col.total) receiptText(doc, formatCents(col.total(totals)), col.x, y, { bold: true, size: totalSizes[k], align: col.align })
  })
  if (totals.overpaid > 0) {
    // Its own line under the total received: the part of it that none of the shares holds.
    y += 0.18
    const overLabel = overpaidLabel(totals.overpaid, totals.refunded).toUpperCase()
    const amount = formatCents(totals.overpaid)
    const room = firstTotal!.x - LIST_LEFT - textWidth(overLabel, 9, 'bold') - CELL_GAP
    receiptText(doc, overLabel, LIST_LEFT, y, { bold: true })
    receiptText(doc, amount, firstTotal!.x, y, { bold: true, size: sizeToFit([amount], room, 9, 'bold'), align: 'right' })
  }
  return doc
}
