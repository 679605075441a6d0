// Every loan as of one date, and the dashboard's figures made from them.
// Nothing here is stored; each load recomputes from the stored events.
import { addDays, loanSnapshot, type LoanBundle, type LoanRow, type LoanSnapshot } from './loan'
import { loadLoanBundles } from './loanBundle'
import { listLoans } from './loanRepo'
import { receiptsOfLedger, receiptTotals, type ReceiptLine } from './receipt'

export type LoanStatus = 'closed' | 'paid off' | 'past due' | 'current'

export interface LoanOverview {
  bundle: LoanBundle
  snapshot: LoanSnapshot
  status: LoanStatus
  /** Receipt lines through the overview's date. */
  received: ReceiptLine[]
}

/** The order of the tests matters: a closed loan is closed whatever it still owes. */
export function loanStatus(row: Pick<LoanRow, 'status'>, snapshot: LoanSnapshot): LoanStatus {
  if (row.status === 'closed') return 'closed'
  if (snapshot.state.paidOff) return 'paid off'
  if (snapshot.due.pastDueCents > 0) return 'past due'
  return 'current'
}

export const isActive = (overview: LoanOverview) => overview.status === 'current' || overview.status === 'past due'

export function loanOverview(bundle: LoanBundle, asOf: string): LoanOverview {
  const snapshot = loanSnapshot(bundle, asOf)
  return {
    bundle,
    snapshot,
    status: loanStatus(bundle.loan, snapshot),
    received: receiptsOfLedger(snapshot.state.lines, bundle.events, bundle.escrowEntries, asOf),
  }
}

/** The loans as of the date, in the order given; a loan made after the date is no loan on it and is left out. */
export function loanOverviews(bundles: readonly LoanBundle[], asOf: string): LoanOverview[] {
  return bundles.filter((bundle) => bundle.loan.origination_date <= asOf).map((bundle) => loanOverview(bundle, asOf))
}

/** Every loan's bundle in the listing's order, read in one statement per table. */
export async function loadDashboardBundles(): Promise<LoanBundle[]> {
  return loadLoanBundles(await listLoans())
}

export interface DashboardCards {
  activeLoans: number
  principalCents: number
  pastDueCents: number
  pastDueLoans: number
  dueSoonCents: number
  dueSoonPayments: number
  /** The year of the as-of date, as text. */
  year: string
  receivedCents: number
  receivedInterestCents: number
}

export function dashboardCards(overviews: readonly LoanOverview[], asOf: string): DashboardCards {
  const year = asOf.slice(0, 4)
  const horizon = addDays(asOf, 30)
  const cards: DashboardCards = {
    activeLoans: 0,
    principalCents: 0,
    pastDueCents: 0,
    pastDueLoans: 0,
    dueSoonCents: 0,
    dueSoonPayments: 0,
    year,
    receivedCents: 0,
    receivedInterestCents: 0,
  }
  for (const overview of overviews) {
    const { state, due } = overview.snapshot
    if (isActive(overview)) {
      cards.activeLoans++
      cards.principalCents += state.principal
      cards.pastDueCents += due.pastDueCents
      if (due.pastDueCents > 0) cards.pastDueLoans++
      if (due.dueDate !== null && due.dueDate <= horizon) {
        cards.dueSoonCents += due.totalCents
        cards.dueSoonPayments++
      }
    }
    const totals = receiptTotals(overview.received.filter((line) => line.date >= `${year}-01-01`))
    cards.receivedCents += totals.total
    cards.receivedInterestCents += totals.interest
  }
  return cards
}

export interface RecentReceipt {
  borrower: string
  line: ReceiptLine
}

/** The latest `count` lines over all loans, newest first; lines of one date keep the loans' order. */
export function recentReceipts(overviews: readonly LoanOverview[], count = 8): RecentReceipt[] {
  // Only the lines that can still be among the latest are kept, newest first,
  // rather than sorting every line of every loan: a line goes after each kept
  // line of its date or later, so lines of one date stay in the loans' order.
  const latest: RecentReceipt[] = []
  for (const overview of overviews) {
    for (const line of overview.received) {
      let at = latest.length
      while (at > 0 && latest[at - 1].line.date < line.date) at--
      if (at >= count) continue
      latest.splice(at, 0, { borrower: overview.bundle.loan.borrower_name, line })
      if (latest.length > count) latest.pop()
    }
  }
  return latest
}

