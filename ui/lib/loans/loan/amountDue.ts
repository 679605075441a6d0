// What a borrower owes on a date, measured against the written schedule:
// installments fall due on the term's due dates and recorded payments count against them.

import { buildLedger, sharedDueDates } from './ledger'
import type { AmountDue, EscrowEntry, EscrowRate, LoanEvent, LoanTerms } from './types'

/** Cents of the rate with the latest effective date on or before `date`; 0 when none. */
export function rateInForce(rates: readonly EscrowRate[], date: string): number {
  let latest: EscrowRate | undefined
  for (const rate of rates) {
    if (rate.effective <= date && (latest === undefined || rate.effective > latest.effective)) latest = rate
  }
  return latest?.cents ?? 0
}

/** Escrow that pays installments: payment portions and prepayment deposits through `date`. */
export function escrowCreditsThrough(entries: readonly EscrowEntry[], date: string): number {
  let cents = 0
  for (const entry of entries) {
    if (entry.date <= date && (entry.kind === 'payment' || (entry.kind === 'deposit' && entry.credit === true))) {
      cents += entry.cents
    }
  }
  return cents
}

/**
 * The date by which the amount due is owed: the due date; once the term's
 * last due date has passed, or the loan is paid off while escrow is still
 * owed, the term's due date it fell due on. None only when nothing is owed.
 */
export function paymentDueDate(terms: LoanTerms, due: AmountDue, to: string): string | null {
  if (due.dueDate !== null) return due.dueDate
  if (due.totalCents === 0) return null
  const dates = sharedDueDates(terms, terms.termMonths)
  return dates.find((date) => date >= to) ?? dates.at(-1) ?? null
}

/**
 * What the loan will owe on its last due date when nothing more is paid: interest
 * runs on from `to` to that day. Payments dated after `to` are not counted yet.
 */
function payoffOnLastDueDate(terms: LoanTerms, events: readonly LoanEvent[], to: string, lastDue: string | undefined, payoff: number): number {
  if (payoff === 0 || lastDue === undefined || lastDue <= to) return payoff
  return buildLedger(terms, events.filter((e) => e.date <= to), { asOf: lastDue }).payoffCents
}

/**
 * Past-due and current installments as of `to`. Principal and interest are capped
 * by the payoff; everything still owed falls due on the term's last due date, so a
 * loan paid on schedule (or left with a balloon) comes due in full and cannot stay
 * open for ever with nothing due. That final amount is what is owed on the last
 * due date, not on `to`, so paying it on time settles the loan.
 */
export function amountDue(
  terms: LoanTerms,
  events: readonly LoanEvent[],
  escrowRates: readonly EscrowRate[],
  escrowCredits: number,
  to: string,
  payoff: number,
): AmountDue {
  const dates = sharedDueDates(terms, terms.termMonths)
  let past = 0
  for (const d of dates) if (d < to) past++
  const next = dates[past] ?? null
  const through = next === null ? dates.length : past + 1

  let paid = 0
  for (const ev of events) if (ev.type === 'payment' && ev.date <= to) paid += ev.amountCents

  const finalInstallment = through === dates.length
  const owed = finalInstallment ? payoffOnLastDueDate(terms, events, to, dates.at(-1), payoff) : payoff
  const dueAll = finalInstallment ? owed : Math.max(0, through * terms.paymentCents - paid)
  const duePast = next === null ? dueAll : Math.min(dueAll, Math.max(0, past * terms.paymentCents - paid))

  const escrowThrough = (k: number) => {
    let cents = 0
    for (let i = 0; i < k; i++) cents += rateInForce(escrowRates, dates[i])
    return cents
  }
  const escAll = Math.max(0, escrowThrough(through) - escrowCredits)
  const escPast = Math.min(escAll, Math.max(0, escrowThrough(past) - escrowCredits))

  const pi = Math.min(dueAll, owed)
  const piPast = Math.min(duePast, pi)
  return {
    dueDate: payoff === 0 ? null : next,
    pastDueCents: piPast + escPast,
    piPastDue: piPast,
    escrowPastDue: escPast,
    currentPICents: pi - piPast,
    currentEscrowCents: escAll - escPast,
    totalCents: pi + escAll,
  }
}
