// A few loans over the real database whose records are written interleaved,
// so that a read of several loans at once must sort each row to its loan:
// escrow with rates, items, deposits and bills; advances and extra principal;
// a closed loan; a loan without records; a loan made only in the future.
import { addLoanEvent, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { addEscrowEvent, saveEscrowItem, saveEscrowSettings } from '../lib/loans/escrowRepo'
import type { LoanEvent } from '../lib/loans/loan'
import { loanInput } from './loanData'

export interface Portfolio {
  escrow: number
  advances: number
  closed: number
  bare: number
  future: number
}

const paid = (date: string, amountCents = 86_066, escrowCents = 0): Omit<LoanEvent, 'id'> => ({ date, type: 'payment', amountCents, escrowCents })

export async function seedPortfolio(): Promise<Portfolio> {
  const escrow = await saveLoan(loanInput({ borrower_name: 'Pia Escrow' }))
  const advances = await saveLoan(loanInput({ borrower_name: 'Abe Advances', day_count: 'actual/365' }))
  const closed = await saveLoan(loanInput({ borrower_name: 'Cleo Closed' }))
  const bare = await saveLoan(loanInput({ borrower_name: 'Bo Bare' }))
  const future = await saveLoan(loanInput({ borrower_name: 'Fay Future', origination_date: '2031-03-10', first_payment_date: '2031-04-10' }))

  await saveEscrowSettings(escrow, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15', cushionMonths: 1 })
  await saveEscrowSettings(closed, { enabled: false, monthlyCents: 9_000, effective: '2024-01-15' })
  await saveEscrowSettings(escrow, { monthlyCents: 27_000, effective: '2024-07-15' })
  await saveEscrowItem(escrow, { description: 'Tax', payee: 'County', amountCents: 40_000, firstDueDate: '2024-03-01', frequency: 'annual' })
  await saveEscrowItem(closed, { description: 'Dues', payee: 'HOA', amountCents: 5_000, firstDueDate: '2024-02-01', frequency: 'monthly' })
  await saveEscrowItem(escrow, { description: 'Insurance', payee: 'Insurer', amountCents: 12_000, firstDueDate: '2024-02-01', frequency: 'quarterly' })

  const escrowEvents: LoanEvent[] = []
  for (const [loan, event] of [
    [escrow, paid('2024-03-20', 86_066, 25_000)],
    [advances, paid('2024-02-15')],
    [closed, paid('2024-02-15')],
    [escrow, paid('2024-02-20', 86_066, 25_000)],
    [advances, { date: '2024-03-01', type: 'advance', amountCents: 150_000, memo: 'second draw' }],
    [advances, { date: '2024-02-15', type: 'extra_principal', amountCents: 20_000 }],
    [closed, paid('2024-03-15')],
    [advances, paid('2024-04-15', 90_000)],
  ] as const) {
    const id = await addLoanEvent(loan, event)
    if (loan === escrow) escrowEvents.push({ memo: '', escrowCents: 0, ...event, id })
  }
  await addEscrowEvent(escrow, { date: '2024-02-01', type: 'deposit', amountCents: 15_000, memo: 'Opening', creditsInstallments: true }, escrowEvents)
  await addEscrowEvent(closed, { date: '2024-02-01', type: 'deposit', amountCents: 6_000 }, [])
  await addEscrowEvent(escrow, { date: '2024-03-01', type: 'disbursement', amountCents: 40_000, payee: 'County' }, escrowEvents)
  await setLoanStatus(closed, 'closed')
  return { escrow, advances, closed, bare, future }
}
