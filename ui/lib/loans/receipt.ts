// Money received on a loan as receipts, derived from the ledger and the escrow
// entries (never stored), and a preview of how a new payment would be applied.

import { formatCents } from '../core/money'
import { buildLedger, escrowBalanceOn, escrowBalanceThrough, escrowLedger } from './loan'
import type { EscrowEntry, LedgerLine, LoanEvent, LoanState, LoanTerms } from './loan'

/** The share of a receipt received beyond what was owed, wherever amounts received are broken down. */
export const OVERPAID_LABEL = 'Overpaid, to be refunded'
/** The same share once all of it has been paid back. */
export const REFUNDED_LABEL = 'Overpaid, since refunded'
/** The same share once some of it has been paid back. */
export const PART_REFUNDED_LABEL = 'Overpaid, in part since refunded'

/** What the overpaid share is called, by how much of it has been paid back. */
export function overpaidLabel(overpaidCents: number, refundedCents: number): string {
  if (refundedCents <= 0) return OVERPAID_LABEL
  return refundedCents >= overpaidCents ? REFUNDED_LABEL : PART_REFUNDED_LABEL
}

/** A line's text with what it overpaid named after it: "Payment (overpaid 669.21)". */
export function withOverpaid(text: string, overpaidCents: number | undefined): string {
  return (overpaidCents ?? 0) > 0 ? `${text} (overpaid ${formatCents(overpaidCents!)})` : text
}

export type ReceiptKind = 'payment' | 'extra_principal' | 'escrow_deposit'

export interface ReceiptLine {
  /** "p{loan event id}" or the escrow entry's "e{id}". */
  key: string
  date: string
  kind: ReceiptKind
  description: string
  totalCents: number
  toInterestCents: number
  toPrincipalCents: number
  toEscrowCents: number
  /** Received beyond what was owed, to be refunded; with the three shares it makes up the total. */
  overpaidCents: number
  /** Of `overpaidCents`, what has been paid back to the borrower. */
  refundedCents: number
  principalBalance: number
  interestBalance: number
  /** Escrow balance at the end of the receipt's date. */
  escrowBalance: number
  memo: string
}

export interface ReceiptTotals {
  total: number
  interest: number
  principal: number
  escrow: number
  overpaid: number
  /** Of `overpaid`, what has been paid back. */
  refunded: number
}

export interface PaymentPreview {
  toInterest: number
  toPrincipal: number
  toEscrow: number
  principalAfter: number
  interestOwedAfter: number
  warnings: string[]
  paidOff: boolean
  escrowAfter: number
}

/** Order of receipts of one date. */
export const receiptKindOrder: Readonly<Record<ReceiptKind, number>> = Object.freeze({
  payment: 0,
  extra_principal: 1,
  escrow_deposit: 2,
})

/** Ids are given in the order entries are recorded: "p9" before "p10". */
const recordedOrder = (key: string) => Number(key.slice(1))

function escrowOfPayment(event: LoanEvent): number {
  return event.type === 'payment' ? (event.escrowCents ?? 0) : 0
}

/** The last line dated on or before `date`; the origination line when there is none. */
function lineAt(lines: readonly LedgerLine[], date: string): LedgerLine {
  let found = lines[0]
  for (const line of lines) {
    if (line.date > date) break
    found = line
  }
  return found
}

export function receiptLines(
  terms: LoanTerms,
  events: readonly LoanEvent[],
  entries: readonly EscrowEntry[],
  asOf: string,
): ReceiptLine[] {
  return receiptsOfLedger(buildLedger(terms, events, { asOf }).lines, events, entries, asOf)
}

/** The receipts of the lines of a ledger built as of `asOf` from these events: one replay can serve a snapshot and its receipts. */
export function receiptsOfLedger(
  lines: readonly LedgerLine[],
  events: readonly LoanEvent[],
  entries: readonly EscrowEntry[],
  asOf: string,
): ReceiptLine[] {
  const byId = new Map<number, LoanEvent>()
  for (const e of events) if (e.id !== undefined) byId.set(e.id, e)
  const balanceAt = escrowBalanceOn(escrowLedger(entries).lines)
  const receipts: ReceiptLine[] = []
  for (const line of lines) {
    if (line.kind !== 'payment' && line.kind !== 'extra_principal') continue
    const event = line.eventId === undefined ? undefined : byId.get(line.eventId)
    if (event === undefined) continue
    const escrow = escrowOfPayment(event)
    receipts.push({
      key: `p${line.eventId}`,
      date: line.date,
      kind: line.kind,
      description: line.kind === 'payment' ? 'Payment' : 'Extra principal',
      totalCents: line.paymentCents + escrow,
      toInterestCents: line.toInterestCents,
      toPrincipalCents: line.toPrincipalCents,
      toEscrowCents: escrow,
      overpaidCents: line.overpaidCents ?? 0,
      refundedCents: line.refundedCents ?? 0,
      principalBalance: line.principalBalance,
      interestBalance: line.interestBalance,
      escrowBalance: balanceAt(line.date),
      memo: event.memo ?? '',
    })
  }
  for (const entry of entries) {
    if (entry.kind !== 'deposit' || entry.date > asOf) continue
    const at = lineAt(lines, entry.date)
    receipts.push({
      key: entry.key,
      date: entry.date,
      kind: 'escrow_deposit',
      description: entry.credit === true ? 'Escrow prepayment' : 'Escrow deposit',
      totalCents: entry.cents,
      toInterestCents: 0,
      toPrincipalCents: 0,
      toEscrowCents: entry.cents,
      overpaidCents: 0,
      refundedCents: 0,
      principalBalance: at.principalBalance,
      interestBalance: at.interestBalance,
      escrowBalance: balanceAt(entry.date),
      memo: entry.description,
    })
  }
  return receipts.sort(
    (a, b) =>
      (a.date < b.date ? -1 : a.date > b.date ? 1 : 0) ||
      receiptKindOrder[a.kind] - receiptKindOrder[b.kind] ||
      recordedOrder(a.key) - recordedOrder(b.key),
  )
}

export function receiptTotals(lines: readonly ReceiptLine[]): ReceiptTotals {
  const totals: ReceiptTotals = { total: 0, interest: 0, principal: 0, escrow: 0, overpaid: 0, refunded: 0 }
  for (const line of lines) {
    totals.total += line.totalCents
    totals.interest += line.toInterestCents
    totals.principal += line.toPrincipalCents
    totals.escrow += line.toEscrowCents
    totals.overpaid += line.overpaidCents
    totals.refunded += line.refundedCents
  }
  return totals
}

/**
 * How an event not yet recorded (no id) would be applied, read off the ledger
 * built with it replayed after the recorded ones: one replay serves the
 * preview and the checks made on it.
 */
export function previewPayment(state: LoanState, entries: readonly EscrowEntry[], newEvent: LoanEvent): PaymentPreview {
  const line = state.lines.find(
    (l) =>
      l.eventId === undefined &&
      !l.projected &&
      (l.kind === 'payment' || l.kind === 'extra_principal' || l.kind === 'advance'),
  )
  const toEscrow = escrowOfPayment(newEvent)
  return {
    toInterest: line?.toInterestCents ?? 0,
    toPrincipal: line !== undefined && line.kind !== 'advance' ? line.toPrincipalCents : 0,
    toEscrow,
    principalAfter: line?.principalBalance ?? state.principal,
    interestOwedAfter: state.interestDue,
    warnings: state.warnings,
    paidOff: state.paidOff,
    escrowAfter: escrowBalanceThrough(entries, newEvent.date) + toEscrow,
  }
}
