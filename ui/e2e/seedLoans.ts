// Loans with escrow and a history of on-time payments, saved through the
// interface's own repository (its bridge pointed at the window's host).
import { addMonths, levelPayment } from '../lib/loans/loan'
import { addLoanEvent, saveLoan } from '../lib/loans/loanRepo'
import { saveEscrowSettings } from '../lib/loans/escrowRepo'
import { loanInput } from '../test/loanData'

export interface EscrowLoanSeed {
  name: string
  principalCents: number
  ratePct: number
  firstDue: string
  /** Monthly payments recorded on their due dates, from the first. */
  payments: number
  escrowCents: number
}

/** A 360-month loan originated a month before its first due date; returns its id. */
export async function seedEscrowLoan(seed: EscrowLoanSeed): Promise<number> {
  const payment = levelPayment(seed.principalCents, seed.ratePct, 360)
  const originated = addMonths(seed.firstDue, -1)
  const id = await saveLoan(
    loanInput({
      borrower_name: seed.name,
      principal_cents: seed.principalCents,
      annual_rate_pct: seed.ratePct,
      origination_date: originated,
      first_payment_date: seed.firstDue,
      term_months: 360,
      payment_cents: payment,
    }),
  )
  await saveEscrowSettings(id, { enabled: true, monthlyCents: seed.escrowCents, effective: originated })
  for (let i = 0; i < seed.payments; i++)
    await addLoanEvent(id, { date: addMonths(seed.firstDue, i), type: 'payment', amountCents: payment, memo: '', escrowCents: seed.escrowCents })
  return id
}
