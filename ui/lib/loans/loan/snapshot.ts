// A loan as of one date: its ledger state, the amount due and its escrow figures.

import { amountDue, escrowCreditsThrough, rateInForce } from './amountDue'
import { escrowBalanceThrough } from './escrowLedger'
import { buildLedger } from './ledger'
import type { LoanBundle, LoanRow, LoanSnapshot } from './types'

/** The loan collects escrow with its payments. */
export function escrowOn(loan: Pick<LoanRow, 'escrow_enabled'> | null | undefined): boolean {
  return loan != null && loan.escrow_enabled !== 0
}

/** The monthly escrow to collect at `date`: 0 with escrow off; before any rate, the first rate. */
export function escrowMonthlyAt(bundle: LoanBundle, date: string): number {
  if (!escrowOn(bundle.loan)) return 0
  if (bundle.rates.length === 0) return bundle.loan.escrow_monthly_cents
  const cents = rateInForce(bundle.rates, date)
  if (cents !== 0) return cents
  const earliest = bundle.rates.reduce((a, b) => (b.effective < a.effective ? b : a))
  return earliest.cents
}

export function loanSnapshot(bundle: LoanBundle, date: string): LoanSnapshot {
  const state = buildLedger(bundle.terms, bundle.events, { asOf: date })
  const rates = escrowOn(bundle.loan) ? bundle.rates : []
  const due = amountDue(bundle.terms, bundle.events, rates, escrowCreditsThrough(bundle.escrowEntries, date), date, state.payoffCents)
  return {
    state,
    due,
    escrowBalance: escrowBalanceThrough(bundle.escrowEntries, date),
    escrowNow: escrowMonthlyAt(bundle, date),
  }
}
