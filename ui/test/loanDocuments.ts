// A realistic loan for the loan documents: thirty years at 6 % with escrow,
// its first 86 payments recorded, and the statement of the month of the last.
import { lenderParty, loanStatementData, projectedLedger, mergeEscrowIntoLines, type StatementData } from '../lib/loans/loan'
import { thirtyYearBundle } from '../lib/loans/loan/fixtures/thirtyYear'
import type { LenderSettings } from '../lib/loans/lender'
import type { LoanBundle } from '../lib/loans/loan'

export const sampleLender: Readonly<LenderSettings> = Object.freeze({
  name: 'Zoë Lindqvist',
  address1: '418 Harbor View Road',
  address2: 'Suite 2',
  city: 'Portland',
  state: 'ME',
  zip: '04101',
  phone: '(207) 555-0148',
  message: 'Thank you for your payments. Call me with any question about your loan — evenings are best.',
})

export const SAMPLE_PERIOD = { from: '2027-02-21', to: '2027-03-20' } as const

/** Loan 7 as the repository would load it, paid through 2027-03-10. */
export function sampleBundle(): LoanBundle {
  const bundle = thirtyYearBundle(7, 86)
  bundle.loan = {
    ...bundle.loan,
    borrower_name: 'José Müller-Ñúñez',
    address1: '12 Orchard Lane',
    address2: 'Apt 3B',
    city: 'Springfield',
    state: 'IL',
    zip: '62701',
    phone: '2175550123',
  }
  return bundle
}

export function sampleStatement(): StatementData {
  return loanStatementData(sampleBundle(), { ...sampleLender }, SAMPLE_PERIOD.from, SAMPLE_PERIOD.to)
}

export const sampleLenderParty = () => lenderParty({ ...sampleLender })

/** The loan's projected schedule with the escrow of every payment, as the loan detail page prints it. */
export function sampleProjectedLines(bundle = sampleBundle()) {
  const state = projectedLedger(bundle.terms, bundle.events, SAMPLE_PERIOD.to)
  return mergeEscrowIntoLines(state.lines, bundle.events, bundle.loan.escrow_monthly_cents)
}
