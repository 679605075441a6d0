// Statement data for 100 thirty-year loans stored in the real database (every
// payment of the term recorded, escrow on with two yearly bills paid each year):
// the bundles loaded through the host core, then the statement of the last month.
// Run: QUILLORY_TESTHOST=<build>/quillory-testhost npx vitest bench --run bench/statement-db.bench.ts
// (add --outputJson FILE for the median of each).
import { afterAll, bench, describe } from 'vitest'
import { startTestHost } from '../test/testHost'
import { loanInput } from '../test/loanData'
import { lenderDefaults } from '../lib/loans/lender'
import { addMonths, dueDates, loanStatementData, type LoanEvent } from '../lib/loans/loan'
import { ESCROW_BILLS, LAST_MONTH, MONTHLY_ESCROW_CENTS, thirtyYearTerms } from '../lib/loans/loan/fixtures/thirtyYear'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { addLoanEvent, saveLoan } from '../lib/loans/loanRepo'
import { addEscrowEvent, saveEscrowItem, saveEscrowSettings } from '../lib/loans/escrowRepo'

const LOANS = 100
// Covers the first year's bills, which fall before twelve escrow installments.
const OPENING_DEPOSIT = 300_000
// Loans seeded at once; each loan's own records go in one after another.
const SEEDING_IN_FLIGHT = 20

async function seedLoan(n: number): Promise<number> {
  const terms = thirtyYearTerms(n)
  const id = await saveLoan(
    loanInput({
      borrower_name: `Borrower ${n}`,
      principal_cents: terms.principalCents,
      origination_date: terms.originationDate,
      first_payment_date: terms.firstPaymentDate,
      term_months: terms.termMonths,
      payment_cents: terms.paymentCents,
      day_count: terms.dayCount,
    }),
  )
  await saveEscrowSettings(id, { enabled: true, monthlyCents: MONTHLY_ESCROW_CENTS, effective: terms.originationDate, cushionMonths: 2 })
  const events: LoanEvent[] = []
  for (const date of dueDates(terms, 360)) {
    const event = { date, type: 'payment' as const, amountCents: terms.paymentCents, escrowCents: MONTHLY_ESCROW_CENTS }
    events.push({ id: await addLoanEvent(id, event), ...event })
  }
  for (const bill of ESCROW_BILLS) await saveEscrowItem(id, bill)
  await addEscrowEvent(id, { date: terms.originationDate, type: 'deposit', amountCents: OPENING_DEPOSIT, memo: 'Opening funding' }, events)
  for (let year = 0; year < 30; year++) {
    for (const bill of ESCROW_BILLS) {
      const date = addMonths(bill.firstDueDate, year * 12)
      await addEscrowEvent(id, { date, type: 'disbursement', amountCents: bill.amountCents, payee: bill.payee }, events)
    }
  }
  return id
}

async function seed(): Promise<number[]> {
  const ids: number[] = []
  for (let first = 1; first <= LOANS; first += SEEDING_IN_FLIGHT) {
    const batch = Array.from({ length: Math.min(SEEDING_IN_FLIGHT, LOANS - first + 1) }, (_, i) => seedLoan(first + i))
    ids.push(...(await Promise.all(batch)))
  }
  return ids
}

const host = startTestHost()
afterAll(() => host.stop())

const seedStart = performance.now()
const ids = await seed()
console.log(`seeded ${ids.length} loans with 360 payments, an opening deposit and 60 escrow bills each in ${Math.round(performance.now() - seedStart)} ms`)

const bundles = await Promise.all(ids.map(async (id) => (await loadLoanBundle(id))!))
const lender = { ...lenderDefaults(), name: 'Ada Lender' }

describe(`statement data of ${LOANS} loans from the database, period ${LAST_MONTH.from} to ${LAST_MONTH.to}`, () => {
  bench('load one bundle', async () => {
    await loadLoanBundle(ids[0])
  })
  bench('statement data of one loaded loan', () => {
    loanStatementData(bundles[0], lender, LAST_MONTH.from, LAST_MONTH.to)
  })
  bench(`statement data of ${LOANS} loaded loans`, () => {
    for (const bundle of bundles) loanStatementData(bundle, lender, LAST_MONTH.from, LAST_MONTH.to)
  })
  bench(`load and statement data of ${LOANS} loans, loads in parallel`, async () => {
    const loaded = await Promise.all(ids.map((id) => loadLoanBundle(id)))
    for (const bundle of loaded) loanStatementData(bundle!, lender, LAST_MONTH.from, LAST_MONTH.to)
  })
  bench(`load and statement data of ${LOANS} loans, one after another`, async () => {
    for (const id of ids) loanStatementData((await loadLoanBundle(id))!, lender, LAST_MONTH.from, LAST_MONTH.to)
  }, { iterations: 5, time: 0 })
})
