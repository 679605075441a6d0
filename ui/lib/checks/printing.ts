// Every printed check leaves the same way: its data assembled from the entry
// and its account, drawn with the paper settings into one document, opened in
// the viewer and, for register entries, marked printed. The texts say what
// the printed checks lack.

import { getAccount, type AccountRow } from '../accounts/accounts'
import { OPENED_IN_VIEWER, openPdf } from '../core/output'
import { markPrinted, type TransactionRow } from '../register/register'
import type { CheckData } from './accountBlock'
import { buildChecksData } from './checkData'
import type { PaperSettings } from './paper'
import { loadPaperSettings } from './paperStore'
import { renderChecks } from './renderCheck'

export const MICR_FALLBACK_NOTE = ' (MICR font missing - fallback used)'

const REPRINT_ACCOUNT_MISSING = 'Account not found. Cannot reprint this check.'

/** What one opened document lacked. */
export interface OpenedChecks {
  /** False when Courier stood in for the MICR font. */
  micrLoaded: boolean
  /** What the drawn checks lack, each text once. */
  warnings: string[]
}

/** Checks (by number) that left the state their printing started from while it ran. */
export function notMarkedText(numbers: readonly number[], reprint: boolean): string {
  const named = numbers.map((n) => `#${n}`).join(', ')
  if (reprint) return `Check ${named} is no longer printed, so the reprint was not recorded; do not use this copy.`
  return numbers.length === 1
    ? `Check ${named} was no longer in the print queue, so it was not marked printed again; do not use its copy in this document.`
    : `Checks ${named} were no longer in the print queue, so they were not marked printed again; do not use their copies in this document.`
}

/** A green text followed by what the drawn checks lack, each said once. */
export function withWarnings(text: string, warnings: Iterable<string>): string {
  return [text, ...warnings].join(' ')
}

/** The text with the MICR note when any document fell back, then every warning once. */
export function printedText(text: string, opened: readonly OpenedChecks[]): string {
  const fallback = opened.some((document) => !document.micrLoaded)
  return withWarnings(text + (fallback ? MICR_FALLBACK_NOTE : ''), new Set(opened.flatMap((document) => document.warnings)))
}

/** Draws the checks into one document and opens it as "{name}-{ms}.pdf". */
export async function openChecks(
  checks: CheckData[],
  settings: PaperSettings,
  name: string,
  onDrawn?: (drawn: number) => void,
): Promise<OpenedChecks> {
  const { doc, micrLoaded, warnings } = await renderChecks(checks, settings, onDrawn)
  await openPdf(doc, name)
  return { micrLoaded, warnings }
}

/** One account's register entries in one document, marked printed (or reprinted) once it is open. */
export async function printEntries(
  account: AccountRow,
  entries: readonly TransactionRow[],
  settings: PaperSettings,
  name: string,
  reprint = false,
  onDrawn?: (drawn: number) => void,
): Promise<OpenedChecks> {
  const checks = await buildChecksData(entries, account)
  const opened = await openChecks(checks, settings, name, onDrawn)
  const marked = new Set(await markPrinted(entries.map((entry) => entry.id), reprint))
  const refused = entries.filter((entry) => !marked.has(entry.id)).map((entry) => entry.check_number ?? 0)
  if (refused.length > 0) throw new Error(notMarkedText(refused, reprint))
  return opened
}

/** A check just written (its entry as written), printed at once with the settings it was judged by; returns the green text. */
export async function printWrittenCheck(account: AccountRow, entry: TransactionRow, settings: PaperSettings): Promise<string> {
  const opened = await printEntries(account, [entry], settings, `check-${entry.check_number}`)
  return printedText(`Check #${entry.check_number} printed. ${OPENED_IN_VIEWER}`, [opened])
}

/**
 * Prints a printed check again and records the reprint. Returns the text for
 * the green box, empty when the copy lacks nothing.
 */
export async function reprintCheck(entry: TransactionRow): Promise<string> {
  const account = await getAccount(entry.account_id)
  if (!account) throw new Error(REPRINT_ACCOUNT_MISSING)
  const opened = await printEntries(account, [entry], await loadPaperSettings(), `check-${entry.check_number}-reprint`, true)
  // A copy without the bank's MICR font or its signature must not pass unnoticed.
  if (opened.micrLoaded && opened.warnings.length === 0) return ''
  return printedText(`Check #${entry.check_number} reprinted.`, [opened])
}
