// Loans seeded into the real window for its benchmarks, written straight
// through the window's own bridge.
import type { WebDriver } from 'selenium-webdriver'
import { insertRows } from '../e2e/seedRows'
import type { LoanBundle } from '../lib/loans/loan'

const LOAN_COLUMNS = [
  'id', 'borrower_name', 'address1', 'city', 'state', 'zip', 'principal_cents', 'annual_rate_pct', 'origination_date',
  'first_payment_date', 'term_months', 'payment_cents', 'day_count', 'escrow_enabled', 'escrow_monthly_cents',
] as const

/** Stores the bundles' loans, payments, escrow rates and disbursements under the bundles' own loan ids. */
export async function seedBundles(driver: WebDriver, bundles: readonly LoanBundle[]): Promise<void> {
  await insertRows(driver, 'loans', [...LOAN_COLUMNS], bundles.map((b) => LOAN_COLUMNS.map((c) => b.loan[c])))
  await insertRows(
    driver,
    'loan_events',
    ['loan_id', 'date', 'type', 'amount_cents', 'memo', 'escrow_cents'],
    bundles.flatMap((b) => b.events.map((e) => [b.loan.id, e.date, e.type, e.amountCents, e.memo ?? '', e.escrowCents ?? 0])),
  )
  await insertRows(
    driver,
    'escrow_rates',
    ['loan_id', 'effective_date', 'monthly_cents'],
    bundles.flatMap((b) => b.rates.map((r) => [b.loan.id, r.effective, r.cents])),
  )
  await insertRows(
    driver,
    'escrow_events',
    ['loan_id', 'date', 'type', 'amount_cents', 'payee', 'memo'],
    bundles.flatMap((b) => b.escrowEvs.map((e) => [b.loan.id, e.date, e.type, e.amount_cents, e.payee, e.memo])),
  )
}
