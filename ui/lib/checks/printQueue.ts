// The print queue: every queued check, printed as one document per account.

import { getAccount } from '../accounts/accounts'
import { OPENED_IN_VIEWER } from '../core/output'
import { loadPaperSettings } from './paperStore'
import { listTransactions, type TransactionRow } from '../register/register'
import { printedText, printEntries, type OpenedChecks } from './printing'
import type { Progress } from '../core/pause'

export const QUEUE_PRINTED = `${OPENED_IN_VIEWER} Checks are now marked printed (reprint from the Register).`

/** Lowest check number first, no number counting as 0; equal numbers keep the given order. */
export function sortQueue(rows: readonly TransactionRow[]): TransactionRow[] {
  return [...rows].sort((a, b) => (a.check_number ?? 0) - (b.check_number ?? 0))
}

export async function listQueue(): Promise<TransactionRow[]> {
  return sortQueue(await listTransactions({ status: 'queued' }))
}

/** The entries by account, accounts in the order of their first entry. */
function byAccount(entries: readonly TransactionRow[]): Map<number, TransactionRow[]> {
  const groups = new Map<number, TransactionRow[]>()
  for (const entry of entries) {
    const group = groups.get(entry.account_id)
    if (group) group.push(entry)
    else groups.set(entry.account_id, [entry])
  }
  return groups
}

export function accountMissingText(accountId: number): string {
  return `Account missing for account ${accountId}. Its checks were not printed and stay in the queue.`
}

/** The texts of a run: green for what was printed, red for the accounts left out. */
export interface QueueRun {
  success: string
  error: string
}

/**
 * Prints the checks queued when the run starts, one document per account, and
 * marks each account's checks printed once its document is opened. A check
 * whose account is gone is left out with its own text while the others print;
 * any other failure stops the run there and the accounts before it stay
 * printed. The green text warns when any document had to draw its MICR line
 * in the fallback font and says what the drawn checks lack. `onProgress`
 * hears how many of the queued checks are done as they are drawn.
 */
export async function printAll(onProgress?: Progress): Promise<QueueRun> {
  // Read again: a list shown before an earlier failure may hold printed checks.
  const entries = await listQueue()
  const settings = await loadPaperSettings()
  const opened: OpenedChecks[] = []
  const missing: number[] = []
  // Counted over every queued check; a missing account's checks count as done.
  let before = 0
  onProgress?.(0, entries.length)
  for (const [accountId, checks] of byAccount(entries)) {
    const account = await getAccount(accountId)
    const done = (n: number) => onProgress?.(before + n, entries.length)
    if (!account) {
      missing.push(accountId)
      done(checks.length)
    } else opened.push(await printEntries(account, checks, settings, `checks-${account.name}`, false, done))
    before += checks.length
  }
  return {
    success: opened.length > 0 ? printedText(QUEUE_PRINTED, opened) : '',
    error: missing.map(accountMissingText).join(' '),
  }
}
