// The monthly loan statement: a letter page with the lender's block, the
// borrower addressed for a window envelope, the amount due in a box, the
// period's figures and a tear-off payment coupon at the foot.

import { jsPDF } from 'jspdf'
import type { LedgerLine, StatementData } from '../loan'
import { formatCents, formatMoney } from '../../core/money'
import { drawBlock, sizeToFit } from '../../documents/textBlock'
import { fitParty, PARTY_BOXES } from './partyBoxes'
import { withOverpaid } from '../receipt'
import { drawLine, drawText, fitToWidth, shadeBand, textWidth, wrapToWidth, type TextAlign, type TextStyle } from '../../documents/pdfDraw'

export const STATEMENT_LEFT = 0.7
export const STATEMENT_RIGHT = 7.8
/** The lowest baseline that flowing content may plan to reach on a page. */
export const STATEMENT_PAGE_LIMIT = 8.95
/** Content ending lower than this leaves no room for the coupon on its page. */
export const COUPON_LIMIT = 9.15

const GRAY = 110
const RULE_GRAY = 150
const STEP = 0.17

/**
 * "today" on a statement printed on its own date, else "on" that date: the
 * payoff is measured at the statement date, which a past statement's reader
 * must not take for the day it reaches them.
 */
export const payoffDay = (statementDate: string, today: string) => (statementDate === today ? 'today' : `on ${statementDate}`)

/**
 * The last installment falls due with the interest up to its due date: paid
 * before then, less settles the loan. Says so where the amount due's principal
 * and interest is more than the payoff on the statement date; null elsewhere.
 */
export function earlyPayoffNote(data: Pick<StatementData, 'due' | 'summary' | 'paymentDueDate' | 'to'>, today: string): string | null {
  const { due, summary } = data
  if (due.piPastDue + due.currentPICents <= summary.payoff || data.paymentDueDate === null) return null
  return `Amount due is owed on ${data.paymentDueDate}; payoff ${payoffDay(data.to, today)} ${formatMoney(summary.payoff)}`
}
const MESSAGE_WIDTH = 7.1
const ACTIVITY_DESCRIPTION_MAX = 38
const ESCROW_DESCRIPTION_MAX = 48
const BILL_DESCRIPTION_MAX = 60
const WARNING_STEP = 0.14
/** Space kept between a text cut to its room and what stands beside it. */
const GAP = 0.15
const FACTS_X = 5.2
const DUE_BOX_X = 4.9
const COUPON_MIDDLE_X = 4.1
const DESCRIPTION_X = 1.55
/** The top of the envelope window's block, and how far a line's baseline lies below the top of its letters. */
const ENVELOPE_TOP = 1.846
const ASCENT_PER_POINT = 0.0104

interface Style {
  size?: number
  bold?: boolean
  gray?: boolean
  align?: TextAlign
  italic?: boolean
}

interface Column {
  heading: string
  x: number
  align: TextAlign
  cell: (line: LedgerLine) => string
}

const blankZero = (cents: number) => (cents === 0 ? '' : formatCents(cents))

/** The first 36 characters and "…" for a description longer than 38. */
function activityDescription(text: string): string {
  const chars = [...text]
  return chars.length > ACTIVITY_DESCRIPTION_MAX ? chars.slice(0, ACTIVITY_DESCRIPTION_MAX - 2).join('') + '…' : text
}

const cutTo = (text: string, max: number) => [...text].slice(0, max).join('')

function activityColumns(escrow: boolean): Column[] {
  const at = (withEscrow: number, without: number) => (escrow ? withEscrow : without)
  const columns: Column[] = [
    { heading: 'Date', x: 0.7, align: 'left', cell: (l) => l.date },
    { heading: 'Description', x: DESCRIPTION_X, align: 'left', cell: (l) => activityDescription(withOverpaid(l.description, l.overpaidCents)) },
    { heading: 'Interest', x: at(4.3, 4.6), align: 'right', cell: (l) => blankZero(l.chargeCents) },
    { heading: 'Payment', x: at(5.05, 5.5), align: 'right', cell: (l) => blankZero(l.paymentCents) },
    { heading: 'To int.', x: at(5.7, 6.3), align: 'right', cell: (l) => blankZero(l.toInterestCents) },
    { heading: 'To prin.', x: at(6.4, 7.0), align: 'right', cell: (l) => blankZero(l.toPrincipalCents) },
  ]
  if (escrow) columns.push({ heading: 'Escrow', x: 7.0, align: 'right', cell: (l) => blankZero(l.escrowCents ?? 0) })
  columns.push({ heading: 'Prin. bal.', x: 7.8, align: 'right', cell: (l) => formatCents(l.principalBalance) })
  return columns
}

/** Room kept between an amount and the one before it. */
const CELL_GAP = 0.06
/** The description keeps at least this much before the first amount column. */
const DESCRIPTION_ROOM = 2.0

/**
 * The size of each column's cells: 8 pt, or for an amount column whose widest
 * value would reach the amount before it, the largest size at which it does not.
 */
function activitySizes(columns: readonly Column[], lines: readonly LedgerLine[]): number[] {
  return columns.map((col, k) => {
    if (col.align !== 'right') return 8
    const before = columns[k - 1]
    const left = before.align === 'right' ? before.x : DESCRIPTION_X + DESCRIPTION_ROOM
    return sizeToFit(lines.map(col.cell), col.x - left - CELL_GAP, 8)
  })
}

/** Draws one statement; keeps the cursor (the next baseline) and adds pages as the content needs. */
class StatementWriter {
  y = 0

  constructor(
    private readonly doc: jsPDF,
    /** The day of printing, yyyy-mm-dd. */
    private readonly today: string,
  ) {}

  text(text: string, x: number, y: number, style: Style = {}): void {
    const { size = 9, bold = false, gray = false, align = 'left', italic = false } = style
    const face: TextStyle = bold ? 'bold' : italic ? 'italic' : 'normal'
    drawText(this.doc, text, x, y, { size, style: face, gray: gray ? GRAY : 0, align })
  }

  rule(y: number): void {
    drawLine(this.doc, STATEMENT_LEFT, y, STATEMENT_RIGHT, y, RULE_GRAY, 0.008)
  }

  /** Label at x, value ending at x + width, on one baseline. */
  pair(side: 'left' | 'right', label: string, value: string, y: number, bold = false): void {
    const [x, width] = side === 'left' ? [0.7, 3.2] : [4.3, 3.5]
    this.text(label, x, y, { bold })
    this.text(value, x + width, y, { bold, align: 'right' })
  }

  heading(title: string): void {
    this.text(title, STATEMENT_LEFT, this.y, { size: 10, bold: true })
    this.rule(this.y + 0.06)
    this.y += 0.25
  }

  room(need: number): void {
    if (this.y + need > STATEMENT_PAGE_LIMIT) {
      this.doc.addPage('letter', 'portrait')
      this.y = 0.7
    }
  }

  /** A text cut so that it ends `GAP` short of `end`. */
  fitted(text: string, x: number, end: number, size: number, bold = false): string {
    return fitToWidth(text, end - GAP - x, size, bold ? 'bold' : 'normal')
  }

  fixedTop(data: StatementData): void {
    drawBlock(this.doc, fitParty(data.lender, PARTY_BOXES.statementLender), 0.7, 0.65)
    this.text('LOAN STATEMENT', STATEMENT_RIGHT, 0.65, { size: 16, bold: true, align: 'right' })
    const facts: Array<[string, string]> = [
      ['Statement date', data.to],
      ['Period', `${data.from} to ${data.to}`],
      ['Loan number', data.loanNumber],
      ['Interest rate', `${data.rateLabel} (${data.dayCount})`],
    ]
    facts.forEach(([label, value], i) => {
      this.text(label, FACTS_X, 0.95 + 0.16 * i, { gray: true })
      this.text(value, STATEMENT_RIGHT, 0.95 + 0.16 * i, { align: 'right' })
    })

    // Placed for the window of a standard envelope, clear of the due box; set smaller rather than cut.
    const borrower = fitParty(data.borrower, PARTY_BOXES.statementBorrower)
    drawBlock(this.doc, borrower, 0.9, ENVELOPE_TOP + (borrower.lines[0]?.size ?? 10) * ASCENT_PER_POINT)

    const { due } = data
    this.doc.setDrawColor(0)
    this.doc.setLineWidth(0.015)
    this.doc.rect(DUE_BOX_X, 1.7, 2.9, 1.2, 'S')
    this.text('PAYMENT DUE', 5.05, 1.92, { size: 8, bold: true, gray: true })
    // Only a loan that owes nothing is paid in full; past its term the date shown is the one the money fell due.
    this.text(data.paymentDueDate ?? 'Paid in full', 5.05, 2.15, { size: 12, bold: true })
    this.text('AMOUNT DUE', 5.05, 2.4, { size: 8, bold: true, gray: true })
    const total = formatMoney(due.totalCents)
    this.text(total, 5.05, 2.68, { size: sizeToFit([total], DUE_BOX_X + 2.9 - 5.05 - CELL_GAP, 16, 'bold'), bold: true })
    // On its own line under the amount, so that a long amount never runs into it.
    if (due.pastDueCents > 0) this.text(`includes ${formatMoney(due.pastDueCents)} past due`, 5.05, 2.84, { size: 8 })
  }

  summary(data: StatementData): void {
    const summary = data.summary
    this.y = 3.25
    this.heading('ACCOUNT SUMMARY')
    const first = this.y
    const left: Array<[string, string, boolean]> = [
      ['Principal at start of period', formatMoney(summary.previousPrincipal), false],
      ['Principal paid', summary.paymentsToPrincipal !== 0 ? '-' + formatMoney(summary.paymentsToPrincipal) : formatMoney(0), false],
      ...(summary.advances !== 0 ? [['Additional advances', formatMoney(summary.advances), false] as [string, string, boolean]] : []),
      ['Principal balance', formatMoney(summary.newPrincipal), true],
    ]
    const right: Array<[string, string, boolean]> = [
      ['Interest charged this period', formatMoney(summary.interestCharged), false],
      ['Interest paid this period', formatMoney(summary.interestPaid), false],
      ...(summary.overpaid !== 0 ? [['Overpaid this period, to be refunded', formatMoney(summary.overpaid), false] as [string, string, boolean]] : []),
      ...(summary.refunded !== 0 ? [['Overpayment refunded this period', formatMoney(summary.refunded), false] as [string, string, boolean]] : []),
      ['Interest owed (incl. accrued)', formatMoney(summary.interestOwed), false],
      [`Payoff amount ${payoffDay(data.to, this.today)}`, formatMoney(summary.payoff), true],
    ]
    left.forEach(([label, value, bold], i) => this.pair('left', label, value, first + STEP * i, bold))
    right.forEach(([label, value, bold], i) => this.pair('right', label, value, first + STEP * i, bold))
    const afterLeft = first + STEP * left.length
    const lastRight = first + STEP * (right.length - 1)
    this.y = Math.max(afterLeft, lastRight) + 0.3
  }

  breakdown(data: StatementData): void {
    const { due } = data
    const escrow = data.escrow !== null
    this.heading('PAYMENT BREAKDOWN')
    const rows: Array<[string, number]> = [['Principal & interest', due.currentPICents]]
    if (escrow) rows.push(['Escrow', due.currentEscrowCents])
    if (due.pastDueCents > 0) rows.push(['Past due', due.pastDueCents])
    rows.forEach(([label, cents], i) => this.pair('left', label, formatMoney(cents), this.y + STEP * i))
    const total = this.y + STEP * rows.length
    this.pair('left', 'Total amount due', formatMoney(due.totalCents), total, true)
    const parts = escrow ? ` (${formatMoney(data.paymentPI)} P&I + ${formatMoney(data.paymentEscrow)} escrow)` : ''
    // The notes end within the right margin, set smaller when their amounts are long.
    const note = (text: string, y: number) => this.text(text, 4.3, y, { size: sizeToFit([text], STATEMENT_RIGHT - 4.3, 8), gray: true })
    note(`Scheduled payment ${formatMoney(data.paymentPI + data.paymentEscrow)}${parts}`, total - STEP)
    const early = earlyPayoffNote(data, this.today)
    if (early !== null) note(early, total)
    this.y = total + 0.35
  }

  activity(data: StatementData): void {
    this.room(0.8)
    this.heading('ACTIVITY THIS PERIOD')
    const columns = activityColumns(data.escrow !== null)
    const sizes = activitySizes(columns, data.activity)
    for (const col of columns) this.text(col.heading, col.x, this.y, { size: 8, bold: true, align: col.align })
    this.y += STEP
    if (data.activity.length === 0) {
      this.text('No activity in this period.', STATEMENT_LEFT, this.y, { gray: true })
      this.y += STEP
    }
    data.activity.forEach((line, i) => {
      this.room(0.2)
      if (i % 2 === 1) shadeBand(this.doc, 0.65, this.y - 0.115, 7.2, 0.165)
      const cells = columns.map((col) => col.cell(line))
      // The description ends short of the first amount printed after it.
      const next = columns.findIndex((col, k) => col.align === 'right' && cells[k] !== '')
      if (next !== -1) cells[1] = this.fitted(cells[1], DESCRIPTION_X, columns[next].x - textWidth(cells[next], sizes[next]), 8)
      columns.forEach((col, k) => this.text(cells[k], col.x, this.y, { size: sizes[k], align: col.align }))
      this.y += 0.16
    })
    this.y += 0.2
  }

  escrowAccount(data: StatementData): void {
    const escrow = data.escrow
    if (escrow === null) return
    this.room(1.6)
    this.heading('ESCROW ACCOUNT')
    this.pair('left', 'Escrow balance', formatMoney(escrow.balance), this.y, true)
    this.pair('right', 'Monthly escrow payment', formatMoney(escrow.monthlyCents), this.y)
    this.y += 0.2
    for (const line of escrow.activity) {
      this.room(0.2)
      const amount = line.inCents !== 0 ? '+' + formatCents(line.inCents) : '-' + formatCents(line.outCents)
      this.text(line.date, 0.7, this.y, { size: 8 })
      const description = cutTo(line.description, ESCROW_DESCRIPTION_MAX)
      this.text(this.fitted(description, DESCRIPTION_X, 6.4 - textWidth(amount, 8), 8), DESCRIPTION_X, this.y, { size: 8 })
      this.text(amount, 6.4, this.y, { size: 8, align: 'right' })
      this.text(formatCents(line.balance), 7.8, this.y, { size: 8, align: 'right' })
      this.y += 0.16
    }
    if (escrow.upcoming.length > 0) {
      this.y += 0.05
      this.text('Upcoming bills (next 3 months)', 0.7, this.y, { size: 8, bold: true })
      this.y += 0.16
      for (const bill of escrow.upcoming) {
        this.room(0.2)
        const what = bill.payee !== '' ? `${bill.description} — ${bill.payee}` : bill.description
        this.text(bill.date, 0.7, this.y, { size: 8 })
        const amount = formatCents(bill.amountCents)
        const shown = this.fitted(cutTo(what, BILL_DESCRIPTION_MAX), DESCRIPTION_X, STATEMENT_RIGHT - textWidth(amount, 8), 8)
        this.text(shown, DESCRIPTION_X, this.y, { size: 8 })
        this.text(amount, STATEMENT_RIGHT, this.y, { size: 8, align: 'right' })
        this.y += 0.16
      }
    }
    this.y += 0.2
  }

  yearToDate(data: StatementData): void {
    const { ytd } = data
    this.room(0.65)
    this.heading(`YEAR TO DATE (${ytd.year})`)
    this.pair('left', 'Interest paid', formatMoney(ytd.interestPaid), this.y)
    this.pair('right', 'Principal paid', formatMoney(ytd.principalPaid), this.y)
    this.y += STEP
    if (data.escrow !== null) {
      this.pair('left', 'Escrow paid in', formatMoney(ytd.escrowPaid), this.y)
      this.pair('right', 'Escrow bills paid out', formatMoney(ytd.escrowDisbursed), this.y)
      this.y += STEP
    }
    this.y += 0.15
  }

  message(data: StatementData): void {
    if (data.message === '') return
    this.room(0.25)
    const lines = wrapToWidth(data.message, MESSAGE_WIDTH, 9, 'italic')
    // The PDF library's default spacing for a block of lines.
    const spacing = (this.doc.getLineHeightFactor() * 9) / 72
    lines.forEach((line, i) => this.text(line, STATEMENT_LEFT, this.y + spacing * i, { italic: true }))
    this.y += 0.15 * lines.length + 0.1
  }

  /** All warnings joined on one grey line, wrapped across the page when they run longer. */
  warnings(data: StatementData): void {
    if (data.warnings.length === 0) return
    this.room(0.25)
    const lines = wrapToWidth(data.warnings.join('; '), STATEMENT_RIGHT - STATEMENT_LEFT, 8)
    lines.forEach((line, i) => {
      if (i > 0) {
        this.y += WARNING_STEP
        this.room(0.2)
      }
      this.text(line, STATEMENT_LEFT, this.y, { size: 8, gray: true })
    })
    this.y += 0.2
  }

  coupon(data: StatementData): void {
    if (this.y > COUPON_LIMIT) this.doc.addPage('letter', 'portrait')
    drawLine(this.doc, 0.3, 9.0, 8.2, 9.0, 120, 0.01, [0.06, 0.04])
    this.text('Detach here and return this portion with your payment', 4.25, 8.95, { size: 7, gray: true, align: 'center' })
    // The lender's block ends short of the loan number; the borrower's name short of the page's right margin.
    this.text('MAKE PAYMENT TO', 0.7, 9.25, { size: 7, bold: true, gray: true })
    drawBlock(this.doc, fitParty(data.lender, PARTY_BOXES.couponLender), 0.7, 9.42)
    this.text('LOAN NUMBER', COUPON_MIDDLE_X, 9.25, { size: 7, bold: true, gray: true })
    this.text(data.loanNumber, COUPON_MIDDLE_X, 9.42, { bold: true })
    drawBlock(this.doc, fitParty(data.borrower, PARTY_BOXES.couponBorrower), COUPON_MIDDLE_X, 9.6)
    this.text('DUE DATE', 5.6, 9.25, { size: 7, bold: true, gray: true })
    this.text(data.paymentDueDate ?? '—', 5.6, 9.42, { bold: true })
    this.text('AMOUNT DUE', 6.7, 9.25, { size: 7, bold: true, gray: true })
    // Clear of the due date before it.
    const amount = formatMoney(data.due.totalCents)
    const room = STATEMENT_RIGHT - (5.6 + textWidth(data.paymentDueDate ?? '—', 9, 'bold')) - GAP
    this.text(amount, STATEMENT_RIGHT, 9.42, { size: sizeToFit([amount], room, 11, 'bold'), bold: true, align: 'right' })
    this.text('AMOUNT ENCLOSED', 4.9, 9.9, { size: 7, bold: true, gray: true })
    drawLine(this.doc, 6.3, 9.98, 7.8, 9.98, 0, 0.01)
    this.text('$', 6.2, 9.95, { align: 'right' })
  }
}

/**
 * Draws one statement printed on `today`: on the first page of a new letter
 * document, or on a page added to `doc`, so that several statements make one document.
 */
export function renderStatementPdf(data: StatementData, today: string, doc?: jsPDF): jsPDF {
  const target = doc ?? new jsPDF({ unit: 'in', format: 'letter', orientation: 'portrait', compress: true })
  if (doc) target.addPage('letter', 'portrait')
  const writer = new StatementWriter(target, today)
  writer.fixedTop(data)
  writer.summary(data)
  writer.breakdown(data)
  writer.activity(data)
  writer.escrowAccount(data)
  writer.yearToDate(data)
  writer.message(data)
  writer.warnings(data)
  writer.coupon(data)
  return target
}
