// What the loan detail page shows of a loan bundle: its header texts, the
// lines of each view with their totals, and the CSV export of those lines.
import {
  escrowMonthlyAt,
  escrowOn,
  ledgerTotals,
  mergeEscrowIntoLines,
  projectedLedger,
  roundCents,
  scheduleAsWritten,
  type LedgerLine,
  type LoanBundle,
  type LoanEvent,
  type LoanRow,
  type LoanState,
} from './loan'
import { formatMoney, plainCents } from '../core/money'
import { cityStateZip } from '../core/address'
import { quotedCell, textCell } from '../core/csv'
import { formatPhone } from '../contacts/phone'
import { monthsText, rateText } from './termsText'
import { withOverpaid } from './receipt'

export type LoanView = 'ledger' | 'projected' | 'original' | 'escrow'

export const LOAN_VIEWS: readonly { key: LoanView; label: string }[] = [
  { key: 'ledger', label: 'Ledger' },
  { key: 'projected', label: 'Projected schedule' },
  { key: 'original', label: 'As originally written' },
  { key: 'escrow', label: 'Escrow' },
]

export type TableView = Exclude<LoanView, 'escrow'>

export const SCHEDULE_TITLES: Readonly<Record<TableView, string>> = {
  ledger: 'Loan ledger',
  projected: 'Projected amortization schedule',
  original: 'Amortization schedule (as originally written)',
}

export interface ShownTotals {
  interest: number
  paid: number
  /** Of `paid`, received beyond what was owed. */
  overpaid: number
  /** Of `overpaid`, what has been paid back. */
  refunded: number
  escrow: number
}

/** "123 Main St · Apt 4 · Springfield, IL 62701 · (555) 555-1234", empty parts left out. */
export function loanAddressLine(loan: LoanRow): string {
  const parts = [loan.address1, loan.address2, cityStateZip(loan.city, loan.state, loan.zip)].filter(
    (part) => part.trim() !== '',
  )
  const address = parts.join(' · ')
  return loan.phone !== '' ? `${address} · ${formatPhone(loan.phone)}` : address
}

/** "$10,000.00 at 6.5% · 360 months · payment $63.21" */
export function loanTermsText(loan: LoanRow): string {
  return `${formatMoney(loan.principal_cents)} at ${rateText(loan.annual_rate_pct)} · ${monthsText(loan.term_months)} · payment ${formatMoney(loan.payment_cents)}`
}

/** The two header lines of the schedule document. */
export function scheduleHeaderLines(loan: LoanRow, escrowNow: number, asOf: string, payoffCents: number): string[] {
  const escrow =
    escrowOn(loan) ? ` + ${formatMoney(escrowNow)} escrow = ${formatMoney(loan.payment_cents + escrowNow)}` : ''
  return [
    `${loanTermsText(loan)}${escrow} · ${loan.day_count} · dated ${loan.origination_date}`,
    `As of ${asOf} · payoff ${formatMoney(payoffCents)}`,
  ]
}

/** Per-diem interest shown in whole cents, halves up. */
export function perDiemText(state: Pick<LoanState, 'perDiemCents'>): string {
  return formatMoney(roundCents(state.perDiemCents))
}

/** The latest date among the recorded loan entries, "" when there are none. */
export function latestEntryDate(events: readonly LoanEvent[]): string {
  return events.reduce((latest, e) => (e.date > latest ? e.date : latest), '')
}

/** The loan as of a date, and as it goes on from there with the scheduled payments. */
export interface ViewStates {
  ledger: LoanState
  projected: LoanState
}

/** `ledger` is the snapshot's state at `asOf`; the projection is made once for the views and the pace. */
export function viewStates(bundle: LoanBundle, ledger: LoanState, asOf: string): ViewStates {
  return { ledger, projected: projectedLedger(bundle.terms, bundle.events, asOf) }
}

/** The last scheduled payment's date when the loan goes on as it is paid now. */
export function pacePayoffDate(projected: LoanState): string | null {
  const lines = projected.lines
  for (let i = lines.length - 1; i >= 0; i--) if (lines[i].kind === 'payment') return lines[i].date
  return null
}

/** The lines of a table view; with escrow on, each payment line carries its escrow. */
export function shownLines(bundle: LoanBundle, view: LoanView, states: ViewStates): LedgerLine[] {
  const lines =
    view === 'ledger'
      ? states.ledger.lines
      : view === 'projected'
        ? states.projected.lines
        : view === 'original'
          ? scheduleAsWritten(bundle.terms).lines
          : []
  if (!escrowOn(bundle.loan)) return lines
  return mergeEscrowIntoLines(lines, bundle.events, (date) => escrowMonthlyAt(bundle, date))
}

export function shownTotals(lines: readonly LedgerLine[]): ShownTotals {
  return { ...ledgerTotals(lines), escrow: lines.reduce((sum, line) => sum + (line.escrowCents ?? 0), 0) }
}

/** "Ab & Cd." in the ledger view → "Ab_Cd_-ledger.csv". */
export function csvFileName(borrowerName: string, view: LoanView): string {
  return `${borrowerName.replace(/[^A-Za-z0-9_]+/g, '_')}-${view}.csv`
}

/**
 * The lines as CSV: nine columns, eleven with escrow; no line end after the
 * last line. Text that a spreadsheet would run as a formula is kept text.
 */
export function ledgerCsv(lines: readonly LedgerLine[], escrowOn: boolean): string {
  const header = [
    'Date,Description,Interest charged,P&I payment,',
    escrowOn ? 'Escrow,Total paid,' : '',
    'To interest,To principal,Principal balance,Interest balance,Projected',
  ].join('')
  const rows = lines.map((line) => {
    const escrow = line.escrowCents ?? 0
    const amounts = [
      line.chargeCents,
      line.paymentCents,
      ...(escrowOn ? [escrow, line.paymentCents + escrow] : []),
      line.toInterestCents,
      line.toPrincipalCents,
      line.principalBalance,
      line.interestBalance,
    ]
    return [textCell(line.date), quotedCell(withOverpaid(line.description, line.overpaidCents)), ...amounts.map(plainCents), line.projected ? 'yes' : ''].join(',')
  })
  return [header, ...rows].join('\n')
}
