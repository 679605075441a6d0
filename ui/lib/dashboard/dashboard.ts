// The dashboard's two clock rules (when the backup reminder shows, how far
// ahead a loan payment counts as due soon) and its loan figures.
import { backupAgeMs } from '../backup/backupText'
import { buildLedger } from '../loans/loan'
import type { LoanRow } from '../loans/loan'
import { listLoanEventsOf, loanTerms } from '../loans/loanRepo'

export const BACKUP_REMINDER_AFTER_MS = 2_592_000_000
export const DUE_SOON_MS = 604_800_000

/**
 * True when there is data and no backup within the last 30 days. A stored
 * time that does not read as a time shows no reminder; one in the future does.
 */
export function backupReminderDue(lastBackup: string | null, hasData: boolean, nowMs: number): boolean {
  if (!hasData) return false
  if (lastBackup === null) return true
  if (Number.isNaN(Date.parse(lastBackup))) return false
  // A time in the future (the clock was set back) tells nothing of the backup's age.
  const age = backupAgeMs(lastBackup, nowMs)
  return age === null || age > BACKUP_REMINDER_AFTER_MS
}

/** The UTC calendar date seven times 24 hours from now: the last day a payment counts as due soon. */
export function dueCutoff(nowMs: number): string {
  return new Date(nowMs + DUE_SOON_MS).toISOString().slice(0, 10)
}

export interface LoanFigures {
  receivableCents: number
  /** Active loans whose next instalment falls by the cut-off. */
  dueSoon: number
}

/** Over the active loans as of the date, their events read in one statement. */
export async function loanFigures(loans: readonly LoanRow[], asOf: string, cutoff: string): Promise<LoanFigures> {
  const active = loans.filter((loan) => loan.status === 'active')
  const events = await listLoanEventsOf(active.map((loan) => loan.id))
  const figures = { receivableCents: 0, dueSoon: 0 }
  for (const loan of active) {
    const state = buildLedger(loanTerms(loan), events.get(loan.id)!, { asOf })
    figures.receivableCents += state.principal
    if (state.nextDueDate !== null && state.nextDueDate <= cutoff) figures.dueSoon += 1
  }
  return figures
}
