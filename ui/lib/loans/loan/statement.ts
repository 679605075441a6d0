// Everything one loan statement shows, for a period ending on the statement date.
import type { LenderSettings } from '../lender'
import { amountDue, escrowCreditsThrough, paymentDueDate } from './amountDue'
import { addMonths } from './calendar'
import { escrowItemOccurrences } from './escrowBills'
import { escrowLedger } from './escrowLedger'
import { buildLedger } from './ledger'
import { formatLoanNumber } from './loanNumber'
import { mergeEscrowIntoLines } from './mergeEscrow'
import { borrowerParty, lenderParty, type PartyBlock } from './partyBlock'
import { escrowMonthlyAt, escrowOn } from './snapshot'
import type {
  AmountDue,
  DayCount,
  EscrowBill,
  EscrowEntry,
  EscrowItem,
  EscrowLedgerLine,
  EscrowRate,
  LedgerLine,
  LoanBundle,
  LoanEvent,
  LoanState,
  LoanTerms,
} from './types'

export interface StatementSummary {
  previousPrincipal: number
  paymentsToPrincipal: number
  advances: number
  newPrincipal: number
  interestCharged: number
  interestPaid: number
  /** Received in the period beyond what was owed, to be refunded. */
  overpaid: number
  /** Overpayments paid back to the borrower in the period. */
  refunded: number
  interestOwed: number
  payoff: number
}

export interface StatementYearToDate {
  year: string
  interestPaid: number
  principalPaid: number
  escrowPaid: number
  escrowDisbursed: number
}

export interface StatementEscrow {
  balance: number
  monthlyCents: number
  activity: EscrowLedgerLine[]
  upcoming: EscrowBill[]
}

export interface StatementData {
  lender: PartyBlock
  borrower: PartyBlock
  loanNumber: string
  from: string
  to: string
  message: string
  rateLabel: string
  originalPrincipal: number
  paymentPI: number
  paymentEscrow: number
  dayCount: DayCount
  summary: StatementSummary
  due: AmountDue
  /** Under "PAYMENT DUE" and on the coupon: when the amount due is owed; null only when nothing is. */
  paymentDueDate: string | null
  activity: LedgerLine[]
  ytd: StatementYearToDate
  escrow: StatementEscrow | null
  warnings: string[]
}

export interface StatementEscrowInputs {
  enabled: boolean
  monthlyCents: number
  rates: readonly EscrowRate[]
  items: readonly EscrowItem[]
  entries: readonly EscrowEntry[]
}

export interface StatementInput {
  lender: PartyBlock
  borrower: PartyBlock
  loanNumber: string
  terms: LoanTerms
  events: readonly LoanEvent[]
  escrow: StatementEscrowInputs
  from: string
  to: string
  message?: string
}

/** Upcoming escrow bills are listed for this many months after the statement date. */
const UPCOMING_MONTHS = 3

function isPaymentLine(line: LedgerLine): boolean {
  return line.kind === 'payment' || line.kind === 'extra_principal'
}

function sum<T>(list: readonly T[], cents: (x: T) => number): number {
  return list.reduce((total, x) => total + cents(x), 0)
}

function summary(terms: LoanTerms, before: readonly LedgerLine[], period: readonly LedgerLine[], state: LoanState): StatementSummary {
  const payments = period.filter(isPaymentLine)
  return {
    previousPrincipal: before.length > 0 ? before[before.length - 1].principalBalance : terms.principalCents,
    paymentsToPrincipal: sum(payments, (l) => l.toPrincipalCents),
    advances: sum(period.filter((l) => l.kind === 'advance'), (l) => -l.toPrincipalCents),
    newPrincipal: state.principal,
    interestCharged: sum(period, (l) => l.chargeCents),
    interestPaid: sum(payments, (l) => l.toInterestCents),
    overpaid: sum(payments, (l) => l.overpaidCents ?? 0),
    refunded: sum(period, (l) => l.refundCents ?? 0),
    interestOwed: state.interestDue + state.accruedInterest,
    payoff: state.payoffCents,
  }
}

function yearToDate(lines: readonly LedgerLine[], entries: readonly EscrowEntry[], to: string): StatementYearToDate {
  const year = to.slice(0, 4)
  const start = `${year}-01-01`
  const payments = lines.filter((l) => l.date >= start && isPaymentLine(l))
  const escrow = entries.filter((e) => e.date >= start && e.date <= to)
  return {
    year,
    interestPaid: sum(payments, (l) => l.toInterestCents),
    principalPaid: sum(payments, (l) => l.toPrincipalCents),
    escrowPaid: sum(escrow.filter((e) => e.kind === 'payment'), (e) => e.cents),
    escrowDisbursed: sum(escrow.filter((e) => e.kind === 'disbursement'), (e) => e.cents),
  }
}

function escrowAccount(escrow: StatementEscrowInputs, from: string, to: string): StatementEscrow {
  const ledger = escrowLedger(escrow.entries, to)
  const through = addMonths(to, UPCOMING_MONTHS)
  // Bills of one date stay in item order: the sort is by date only and stable.
  const upcoming = escrow.items
    .flatMap((item) => escrowItemOccurrences(item, to, through))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
  return {
    balance: ledger.balance,
    monthlyCents: escrow.monthlyCents,
    activity: ledger.lines.filter((l) => l.date >= from),
    upcoming,
  }
}

/**
 * The shortest decimal that reads back as the same number, never in exponent
 * form: 6 → "6", 6.5 → "6.5", 5e-7 → "0.0000005".
 */
export function shortestDecimal(x: number): string {
  const text = String(x)
  const parts = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text)
  if (parts === null) return text
  const [, sign, lead, rest = '', exponentText] = parts
  const exponent = Number(exponentText)
  // JavaScript writes exponents only below 1e-6 and from 1e21 on, where the
  // digits never reach the decimal point.
  if (exponent < 0) return `${sign}0.${'0'.repeat(-exponent - 1)}${lead}${rest}`
  return `${sign}${lead}${rest}${'0'.repeat(exponent - rest.length)}`
}

export function statementData(input: StatementInput): StatementData {
  const { terms, events, escrow, from, to } = input
  const state = buildLedger(terms, events, { asOf: to })
  const before = state.lines.filter((l) => l.date < from)
  // The origination line is dated on origination even when `to` comes earlier.
  const period = state.lines.filter((l) => l.date >= from && l.date <= to)
  const due = amountDue(terms, events, escrow.enabled ? escrow.rates : [], escrowCreditsThrough(escrow.entries, to), to, state.payoffCents)
  return {
    lender: input.lender,
    borrower: input.borrower,
    loanNumber: input.loanNumber,
    from,
    to,
    message: input.message ?? '',
    rateLabel: `${shortestDecimal(terms.annualRatePct)}%`,
    originalPrincipal: terms.principalCents,
    paymentPI: terms.paymentCents,
    paymentEscrow: escrow.enabled ? escrow.monthlyCents : 0,
    dayCount: terms.dayCount,
    summary: summary(terms, before, period, state),
    due,
    paymentDueDate: paymentDueDate(terms, due, to),
    activity: escrow.enabled ? mergeEscrowIntoLines(period, events, 0) : period,
    ytd: yearToDate(state.lines, escrow.entries, to),
    escrow: escrow.enabled ? escrowAccount(escrow, from, to) : null,
    warnings: state.warnings,
  }
}

export function loanStatementData(bundle: LoanBundle, lender: LenderSettings, from: string, to: string): StatementData {
  return statementData({
    lender: lenderParty(lender),
    borrower: borrowerParty(bundle.loan),
    loanNumber: formatLoanNumber(bundle.loan.id),
    terms: bundle.terms,
    events: bundle.events,
    escrow: {
      enabled: escrowOn(bundle.loan),
      monthlyCents: escrowMonthlyAt(bundle, to),
      rates: bundle.rates,
      items: bundle.items,
      entries: bundle.escrowEntries,
    },
    from,
    to,
    message: lender.message,
  })
}
