// What a stored loan owes and what its statement shows, over the real host core:
// the loan is saved, its payments recorded and the bundle read back before the
// engine runs on it.
import { describe, expect, it } from 'vitest'
import { useFileHost } from '../../test/fileHost'
import { loanInput } from '../../test/loanData'
import { lenderDefaults } from './lender'
import { FINAL_MONTH_AS_OF, FINAL_MONTH_CASES, LAST_DUE_DATE, owedAfterEleven } from './loan/fixtures/finalMonth'
import { dueDates, loanSnapshot, loanStatementData } from './loan'
import { workedTerms } from './loan/fixtures/worked'
import type { LoanBundle } from './loan/types'
import { loadLoanBundle } from './loanBundle'
import { addLoanEvent, saveLoan } from './loanRepo'
import { saveEscrowSettings } from './escrowRepo'

useFileHost()

const lender = { ...lenderDefaults(), name: 'Ada Lender' }

/** The worked loan with `fields` over it, escrow at 250.00 from origination, and `payments` paid on their due dates. */
async function storedLoan(fields: Parameters<typeof loanInput>[0], payments: number): Promise<LoanBundle> {
  const input = loanInput(fields)
  const id = await saveLoan(input)
  await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
  for (const date of dueDates(workedTerms, payments)) {
    await addLoanEvent(id, { date, type: 'payment', amountCents: input.payment_cents, escrowCents: 25_000 })
  }
  const bundle = await loadLoanBundle(id)
  if (bundle === null) throw new Error(`loan ${id} missing`)
  return bundle
}

describe('the final installment of a stored loan', () => {
  it.each(FINAL_MONTH_CASES)('of %s is what is owed on the last due date', async (_name, paymentCents, asOf, onLastDueDate) => {
    expect(owedAfterEleven(paymentCents)).toEqual({ asOf, onLastDueDate })
    const bundle = await storedLoan({ payment_cents: paymentCents }, 11)
    const snapshot = loanSnapshot(bundle, FINAL_MONTH_AS_OF)
    expect(snapshot.state.payoffCents).toBe(asOf)
    expect(snapshot.due).toEqual({
      dueDate: LAST_DUE_DATE,
      pastDueCents: 0,
      piPastDue: 0,
      escrowPastDue: 0,
      currentPICents: onLastDueDate,
      currentEscrowCents: 25_000,
      totalCents: onLastDueDate + 25_000,
    })
    const statement = loanStatementData(bundle, lender, '2024-11-21', FINAL_MONTH_AS_OF)
    expect(statement.due).toEqual(snapshot.due)
    expect(statement.summary.payoff).toBe(asOf)
  })
})

describe('the statement of a stored loan', () => {
  it('leaves out the origination of a loan originated after the period', async () => {
    const bundle = await storedLoan({}, 0)
    const data = loanStatementData(bundle, lender, '2024-01-01', '2024-01-10')
    expect(data.activity).toEqual([])
    expect(data.summary.previousPrincipal).toBe(1_000_000)
    expect(loanStatementData(bundle, lender, '2024-01-01', '2024-01-15').activity.map((l) => [l.date, l.description])).toEqual([
      ['2024-01-15', 'Loan originated'],
    ])
  })

  it('labels a tiny stored rate as a plain decimal', async () => {
    const bundle = await storedLoan({ annual_rate_pct: 0.0000005 }, 0)
    expect(loanStatementData(bundle, lender, '2024-01-01', '2024-01-31').rateLabel).toBe('0.0000005%')
  })
})
