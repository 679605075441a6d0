// Statement data for 30-year loans with every payment recorded and escrow on.
// Run: npx vitest bench --run lib/loan/statement.bench.ts (add --outputJson FILE for medians)
import { bench, describe } from 'vitest'
import { lenderDefaults } from '../lender'
import { addMonths } from './calendar'
import type { EscrowItem } from './escrowBills'
import { escrowEntries, type EscrowEventRow } from './escrowLedger'
import { dueDates } from './ledger'
import { ESCROW_BILLS, LAST_MONTH, MONTHLY_ESCROW_CENTS, thirtyYearTerms } from './fixtures/thirtyYear'
import { loanStatementData } from './statement'
import type { LoanBundle, LoanEvent } from './types'

function thirtyYearLoan(id: number): LoanBundle {
  const terms = thirtyYearTerms(id)
  const events: LoanEvent[] = dueDates(terms, 360).map((date, i) => ({
    id: i + 1, date, type: 'payment', amountCents: terms.paymentCents, memo: '', escrowCents: MONTHLY_ESCROW_CENTS,
  }))
  const items: EscrowItem[] = ESCROW_BILLS.map((bill, i) => ({ id: i + 1, ...bill }))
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
      escrow_monthly_cents: MONTHLY_ESCROW_CENTS, escrow_cushion_months: 2, contact_id: null,
    },
    terms,
    events,
    rates: [{ effective: terms.originationDate, cents: MONTHLY_ESCROW_CENTS }],
    items,
    escrowEvs,
    raw: escrowEntries(events, escrowEvs),
  }
}

const loans = Array.from({ length: 100 }, (_, i) => thirtyYearLoan(i + 1))
const lender = { ...lenderDefaults(), name: 'Ada Lender' }

describe(`statement data, period ${LAST_MONTH.from} to ${LAST_MONTH.to}`, () => {
  bench('one 30-year loan', () => {
    loanStatementData(loans[0], lender, LAST_MONTH.from, LAST_MONTH.to)
  })
  bench('100 such loans', () => {
    for (const loan of loans) loanStatementData(loan, lender, LAST_MONTH.from, LAST_MONTH.to)
  })
})
