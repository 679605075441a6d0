// The print queue: every queued check, printed as one document per account.

import { getAccount } from '../accounts/accounts'
import { buildCheckData } from './checkData'
import { openPdf } from '../core/output'
import { loadPaperSettings } from './paperStore'
import { listTransactions, markPrinted, type TransactionRow } from '../register/register'
import { renderChecks } from './renderCheck'
import { MICR_FALLBACK_NOTE, withWarnings } from './writeCheck'

export const QUEUE_PRINTED = 'Opened in Preview. Print from there; checks are now marked printed (reprint from the Register).'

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

/**
 * Prints the listed entries, one document per account, and marks each
 * account's checks printed once its document is opened. A failure stops the
 * run there; the accounts before it stay printed. Returns the green text,
 * warning when any document had to draw its MICR line in the fallback font
 * and saying what the drawn checks lack.
 */
export async function printAll(entries: readonly TransactionRow[]): Promise<string> {
  const settings = await loadPaperSettings()
  let fallback = false
  const warnings = new Set<string>()
  for (const [accountId, checks] of byAccount(entries)) {
    const account = await getAccount(accountId)
    if (!account) throw new Error(`Account missing for account ${accountId}`)
    const data = await Promise.all(checks.map((entry) => buildCheckData(entry, account)))
    const { doc, micrLoaded, warnings: lacking } = await renderChecks(data, settings)
    await openPdf(doc, `checks-${account.name}`)
    await markPrinted(checks.map((entry) => entry.id))
    if (!micrLoaded) fallback = true
    for (const text of lacking) warnings.add(text)
  }
  return withWarnings(QUEUE_PRINTED + (fallback ? MICR_FALLBACK_NOTE : ''), warnings)
}
