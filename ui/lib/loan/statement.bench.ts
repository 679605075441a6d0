// Statement data for 30-year loans with every payment recorded and escrow on.
// Run: npx vitest bench --run lib/loan/statement.bench.ts (add --outputJson FILE for medians)
import { bench, describe } from 'vitest'
import { lenderDefaults } from '../lender'
import { addMonths } from './calendar'
import type { EscrowItem } from './escrowBills'
import { escrowEntries, type EscrowEventRow } from './escrowLedger'
import { dueDates } from './ledger'
import { levelPayment } from './payment'
import { loanStatementData } from './statement'
import type { LoanBundle, LoanEvent, LoanTerms } from './types'

const ESCROW = 40_000

function thirtyYearLoan(id: number): LoanBundle {
  const terms: LoanTerms = {
    principalCents: 30_000_000 + id * 1_000,
    annualRatePct: 6,
    originationDate: '2020-01-10',
    firstPaymentDate: '2020-02-10',
    termMonths: 360,
    paymentCents: 0,
    dayCount: id % 2 === 0 ? '30/360' : 'actual/365',
  }
  terms.paymentCents = levelPayment(terms.principalCents, terms.annualRatePct, terms.termMonths)
  const events: LoanEvent[] = dueDates(terms, 360).map((date, i) => ({
    id: i + 1, date, type: 'payment', amountCents: terms.paymentCents, memo: '', escrowCents: ESCROW,
  }))
  const items: EscrowItem[] = [
    { id: 1, description: 'Property tax', payee: 'County', amountCents: 300_000, firstDueDate: '2020-11-01', frequency: 'annual' },
    { id: 2, description: 'Insurance', payee: 'Insurer', amountCents: 160_000, firstDueDate: '2020-06-15', frequency: 'annual' },
  ]
  const escrowEvs: EscrowEventRow[] = []
  for (let year = 2020; year < 2050; year++) {
    for (const item of items) {
      escrowEvs.push({
        id: escrowEvs.length + 1, loan_id: id, date: addMonths(item.firstDueDate, (year - 2020) * 12), type: 'disbursement',
        amount_cents: item.amountCents, item_id: item.id, payee: item.payee, memo: '', created_at: '', credits_installments: 0,
      })
    }
  }
  return {
    loan: {
      id, borrower_name: `Borrower ${id}`, address1: '1 Main St', address2: '', city: 'Peoria', state: 'IL', zip: '61602',
      phone: '3095550100', email: '', notes: '', principal_cents: terms.principalCents, annual_rate_pct: 6,
      origination_date: terms.originationDate, first_payment_date: terms.firstPaymentDate, term_months: 360,
      payment_cents: terms.paymentCents, day_count: terms.dayCount, status: 'active', created_at: '', escrow_enabled: 1,
      escrow_monthly_cents: ESCROW, escrow_cushion_months: 2, contact_id: null,
    },
    terms,
    events,
    rates: [{ effective: terms.originationDate, cents: ESCROW }],
    items,
    escrowEvs,
    raw: escrowEntries(events, escrowEvs),
  }
}

const loans = Array.from({ length: 100 }, (_, i) => thirtyYearLoan(i + 1))
const lender = { ...lenderDefaults(), name: 'Ada Lender' }

describe('statement data, period 2049-12-11 to 2050-01-10', () => {
  bench('one 30-year loan', () => {
    loanStatementData(loans[0], lender, '2049-12-11', '2050-01-10')
  })
  bench('100 such loans', () => {
    for (const loan of loans) loanStatementData(loan, lender, '2049-12-11', '2050-01-10')
  })
})
