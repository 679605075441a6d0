// The statements page's list: which loans get a statement for a period, what
// each statement shows, and the one document they print into.
import type { jsPDF } from 'jspdf'
import type { LenderSettings } from './lender'
import { addDays, addMonths, formatLoanNumber, loanStatementData, type LoanRow, type StatementData } from './loan'
import { loadLoanBundles } from './loanBundle'
import { getLoans } from './loanRepo'
import { renderStatementPdf } from './documents/renderStatement'

export interface StatementEntry {
  loan: LoanRow
  data: StatementData
}

/** The day after the same date a month earlier: on 15 March, 16 February. */
export function statementPeriodStart(statementDate: string): string {
  return addDays(addMonths(statementDate, -1), 1)
}

/** The active loan chosen, or every active loan for 0, each with its statement data, read in five statements; missing loans are skipped. */
export async function statementEntries(
  activeLoans: readonly LoanRow[],
  chosenId: number,
  lender: LenderSettings,
  from: string,
  to: string,
): Promise<StatementEntry[]> {
  const chosen = chosenId === 0 ? activeLoans : activeLoans.filter((loan) => loan.id === chosenId)
  // Read afresh, so a loan changed or deleted since the list was made shows as it is now.
  const bundles = await loadLoanBundles(await getLoans(chosen.map((loan) => loan.id)))
  return bundles.map((bundle) => ({ loan: bundle.loan, data: loanStatementData(bundle, lender, from, to) }))
}

/** Money received in the period, each payment with its escrow portion. */
export function receivedCents(data: StatementData): number {
  return data.activity.reduce((sum, line) => sum + line.paymentCents + (line.escrowCents ?? 0), 0)
}

/** "3 statements for 2024-02-16 – 2024-03-15" */
export function statementsHeading(count: number, from: string, to: string): string {
  return `${count} statement${count === 1 ? '' : 's'} for ${from} – ${to}`
}

/** Every statement in one document, each starting on a page of its own, with its file name. */
export function statementsDocument(entries: readonly StatementEntry[], statementDate: string): { doc: jsPDF; name: string } {
  let doc: jsPDF | undefined
  for (const entry of entries) doc = renderStatementPdf(entry.data, doc)
  const name =
    entries.length === 1 ? `statement-${formatLoanNumber(entries[0].loan.id)}-${statementDate}` : `statements-${statementDate}`
  return { doc: doc!, name }
}
