// The level monthly payment of a loan and the schedule as originally written.

import { hasEqualMonths } from './calendar'
import { buildLedger } from './ledger'
import { roundCents } from './rounding'
import type { LoanState, LoanTerms } from './types'

/** The annuity payment; at a zero rate the quotient rounded up so it never falls short. */
export function levelPayment(principalCents: number, annualRatePct: number, months: number): number {
  if (months <= 0) return principalCents
  const i = annualRatePct / 100 / 12
  if (i === 0) return Math.ceil(principalCents / months)
  return roundCents((principalCents * i) / (1 - Math.pow(1 + i, -months)))
}

/** The loan's full amortisation from its terms alone, before anything has happened on it. */
export function scheduleAsWritten(terms: LoanTerms): LoanState {
  return buildLedger(terms, [], { asOf: terms.originationDate, project: true })
}

/** The last installment of the schedule as written with this payment. */
export function finalInstallment(terms: LoanTerms, paymentCents: number): number {
  const lines = scheduleAsWritten({ ...terms, paymentCents }).lines
  for (let i = lines.length - 1; i >= 0; i--) {
    if (lines[i].kind === 'payment') return lines[i].paymentCents
  }
  return 0
}

/**
 * The proposed monthly payment. Where the months differ in length (actual/365),
 * the payment is searched to make the last installment match it as nearly as possible.
 */
export function solvePayment(terms: LoanTerms): number {
  const estimate = levelPayment(terms.principalCents, terms.annualRatePct, terms.termMonths)
  if (hasEqualMonths(terms) || terms.annualRatePct === 0) return estimate
  return searchPayment(terms, Math.max(1, Math.floor(estimate * 0.9)), Math.ceil(estimate * 1.1))
}

/**
 * The payment from lo to hi whose final installment comes nearest to it, a
 * tie to the lower: a too-small payment leaves a final installment above it.
 */
export function searchPayment(terms: LoanTerms, lo: number, hi: number): number {
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2)
    if (finalInstallment(terms, mid) > mid) lo = mid
    else hi = mid
  }
  const offLo = Math.abs(finalInstallment(terms, lo) - lo)
  const offHi = Math.abs(finalInstallment(terms, hi) - hi)
  return offLo <= offHi ? lo : hi
}
