// The statements page's list: which loans get a statement for a period, what
// each statement shows, and the one document they print into.
import type { jsPDF } from 'jspdf'
import type { LenderSettings } from './lender'
import { addDays, addMonths, formatLoanNumber, loanStatementData, type LoanRow, type StatementData } from './loan'
import { loadLoanBundles } from './loanBundle'
import { getLoans } from './loanRepo'
import { counted } from '../core/counted'
import { renderStatementPdf } from './documents/renderStatement'
import { pauseNowAndThen, type Progress } from '../core/pause'

export interface StatementEntry {
  loan: LoanRow
  data: StatementData
}

/** The day after the same date a month earlier: on 15 March, 16 February. */
export function statementPeriodStart(statementDate: string): string {
  return addDays(addMonths(statementDate, -1), 1)
}

/** Why no statement can be made for the period; null when it can. */
export function statementPeriodProblem(from: string, to: string): string | null {
  return from > to ? `The period starts on ${from}, after its statement date ${to}: choose a start on or before it` : null
}

/** A loan made after the statement date has no statement for it. */
export const madeBy = (loan: Pick<LoanRow, 'origination_date'>, to: string) => loan.origination_date <= to

/** The active loans chosen (every one for 0) that were made after the statement date, each with why it has no statement. */
export function notYetMade(activeLoans: readonly LoanRow[], chosenId: number, to: string): string[] {
  return chosenLoans(activeLoans, chosenId)
    .filter((loan) => !madeBy(loan, to))
    .map(
      (loan) =>
        `${loan.borrower_name} — ${formatLoanNumber(loan.id)} was made on ${loan.origination_date}, after the statement date ${to}: it has no statement for this period`,
    )
}

const chosenLoans = (activeLoans: readonly LoanRow[], chosenId: number) =>
  chosenId === 0 ? activeLoans : activeLoans.filter((loan) => loan.id === chosenId)

/**
 * The active loan chosen, or every active loan for 0, each with its statement
 * data; missing loans, loans made after the statement date and a period that
 * runs backwards give none.
 */
export async function statementEntries(
  activeLoans: readonly LoanRow[],
  chosenId: number,
  lender: LenderSettings,
  from: string,
  to: string,
): Promise<StatementEntry[]> {
  if (statementPeriodProblem(from, to) !== null) return []
  const chosen = chosenLoans(activeLoans, chosenId).filter((loan) => madeBy(loan, to))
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
  return `${counted(count, 'statement')} for ${from} – ${to}`
}

/** Every statement in one document printed on `today`, each starting on a page of its own, with its file name; `onProgress` counts them as drawn. */
export async function statementsDocument(
  entries: readonly StatementEntry[],
  statementDate: string,
  today: string,
  onProgress?: Progress,
): Promise<{ doc: jsPDF; name: string }> {
  let doc: jsPDF | undefined
  const pause = pauseNowAndThen()
  for (const [i, entry] of entries.entries()) {
    doc = renderStatementPdf(entry.data, today, doc)
    onProgress?.(i + 1, entries.length)
    const paused = pause()
    if (paused) await paused
  }
  const name =
    entries.length === 1 ? `statement-${formatLoanNumber(entries[0].loan.id)}-${statementDate}` : `statements-${statementDate}`
  return { doc: doc!, name }
}
