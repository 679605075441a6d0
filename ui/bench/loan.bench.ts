// One 30-year loan paid every month for its whole term, with escrow: the ledger
// with projection as the loan detail page builds it. Goal: under 2 ms a ledger.
// Run: npx vitest bench --run bench/loan.bench.ts (add --outputJson FILE for the median of each).
import { bench, describe } from 'vitest'
import {
  buildLedger,
  dueDates,
  escrowEntries,
  escrowLedger,
  levelPayment,
  mergeEscrowIntoLines,
  rateInForce,
  type EscrowEventRow,
  type EscrowRate,
  type LoanEvent,
  type LoanTerms,
} from '../lib/loans/loan'

const terms: LoanTerms = {
  principalCents: 30_000_000,
  annualRatePct: 6.25,
  originationDate: '2024-01-15',
  firstPaymentDate: '2024-03-01',
  termMonths: 360,
  paymentCents: levelPayment(30_000_000, 6.25, 360),
  dayCount: 'actual/365',
}

// Each payment a few days late, with its escrow portion.
const events: LoanEvent[] = dueDates(terms, 360).map((date, i) => ({
  id: i + 1,
  date: date.slice(0, 8) + String(3 + (i % 7)).padStart(2, '0'),
  type: 'payment',
  amountCents: terms.paymentCents,
  memo: '',
  escrowCents: 35_000,
}))

// A tax bill paid out of escrow every year.
const escrowRows: EscrowEventRow[] = Array.from({ length: 30 }, (_, y) => ({
  id: y + 1,
  loan_id: 1,
  date: `${2024 + y}-11-20`,
  type: 'disbursement',
  amount_cents: 400_000,
  item_id: null,
  payee: 'County Treasurer',
  memo: '',
  created_at: '',
  credits_installments: 0,
}))

const rates: EscrowRate[] = [
  { effective: '2024-01-15', cents: 35_000 },
  { effective: '2030-01-01', cents: 38_000 },
]

const asOf = '2054-06-01'

describe('30-year loan, 360 recorded payments', () => {
  bench('buildLedger with projection', () => {
    buildLedger(terms, events, { asOf, project: true })
  })

  bench('buildLedger with projection and escrow', () => {
    const state = buildLedger(terms, events, { asOf, project: true })
    mergeEscrowIntoLines(state.lines, events, (date) => rateInForce(rates, date))
    escrowLedger(escrowEntries(events, escrowRows), asOf)
  })

  bench('buildLedger without projection, midway', () => {
    buildLedger(terms, events.slice(0, 180), { asOf: '2039-03-20' })
  })
})
