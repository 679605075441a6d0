// One loan with everything stored about it, as the loan pages load it.
import { escrowEntries } from './loan/escrowLedger'
import type { LoanBundle } from './loan/types'
import { getLoan, listEscrowEvents, listEscrowItems, listEscrowRates, listLoanEvents, loanTerms } from './loanRepo'

/** The loan and its records, read together; null when the loan does not exist. */
export async function loadLoanBundle(id: number): Promise<LoanBundle | null> {
  const loan = await getLoan(id)
  if (loan === null) return null
  const [events, rates, items, escrowEvs] = await Promise.all([
    listLoanEvents(id),
    listEscrowRates(id),
    listEscrowItems(id),
    listEscrowEvents(id),
  ])
  return { loan, terms: loanTerms(loan), events, rates, items, escrowEvs, raw: escrowEntries(events, escrowEvs) }
}
