// One loan with everything stored about it, as the loan pages load it.
import { escrowEntries } from './loan/escrowLedger'
import type { EscrowEventRow, EscrowItem, EscrowRate, LoanBundle, LoanEvent, LoanRow } from './loan/types'
import { getLoan, listLoanEvents, listLoanEventsOf, loanTerms } from './loanRepo'
import {
  listEscrowEvents,
  listEscrowEventsOf,
  listEscrowItems,
  listEscrowItemsOf,
  listEscrowRates,
  listEscrowRatesOf,
} from './escrowRepo'

function bundleOf(loan: LoanRow, events: LoanEvent[], rates: EscrowRate[], items: EscrowItem[], escrowEvs: EscrowEventRow[]): LoanBundle {
  return { loan, terms: loanTerms(loan), events, rates, items, escrowEvs, escrowEntries: escrowEntries(events, escrowEvs) }
}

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
  return bundleOf(loan, events, rates, items, escrowEvs)
}

/** The bundles of the loans read, in their order, from one read of each table. */
export async function loadLoanBundles(loans: readonly LoanRow[]): Promise<LoanBundle[]> {
  const ids = loans.map((loan) => loan.id)
  const [events, rates, items, escrowEvs] = await Promise.all([
    listLoanEventsOf(ids),
    listEscrowRatesOf(ids),
    listEscrowItemsOf(ids),
    listEscrowEventsOf(ids),
  ])
  return loans.map((loan) => bundleOf(loan, events.get(loan.id)!, rates.get(loan.id)!, items.get(loan.id)!, escrowEvs.get(loan.id)!))
}
