// How the register page reads an account's entries: running balances over
// the whole account, the search as the database's LIKE matches it, the
// buttons each entry offers and the texts of its dialogs and notices.
import { formatMoney } from '../core/money'
import { cleanText } from '../core/typedText'
import { DEBIT_TYPES, signedAmount, TX_TYPE_LABELS, type DeleteResult, type TransactionRow, type TxStatus } from './register'

export const STATUS_BADGE_CLASSES: Readonly<Record<TxStatus, string>> = Object.freeze({
  pending: 'bg-yellow-100 text-yellow-800',
  queued: 'bg-purple-100 text-purple-800',
  printed: 'bg-green-100 text-green-800',
  cleared: 'bg-blue-100 text-blue-800',
  voided: 'bg-red-100 text-red-800',
})

/** An entry with the balance after it, among every entry of its account. */
export interface RegisterRow {
  entry: TransactionRow
  balanceCents: number
  isDebit: boolean
  // Payee and memo as typed text is matched, ASCII letters in lower case as LIKE compares them.
  searched: string
}

// The database's LIKE folds the case of ASCII letters only. On text of ASCII
// alone the built-in lowering does just that, and far faster: every load of a
// register lowers each entry's payee and memo.
const NOT_ASCII = /[^\u0000-\u007f]/
const asciiLower = (text: string) =>
  NOT_ASCII.test(text) ? text.replace(/[A-Z]/g, (letter) => letter.toLowerCase()) : text.toLowerCase()

/**
 * Entries listed newest first, each with its running balance: the opening
 * balance plus every entry up to it, oldest first.
 */
export function registerRows(entries: readonly TransactionRow[], openingCents: number): RegisterRow[] {
  const rows = new Array<RegisterRow>(entries.length)
  let balance = openingCents
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i]
    balance += signedAmount(entry)
    rows[i] = {
      entry,
      balanceCents: balance,
      isDebit: DEBIT_TYPES.includes(entry.type),
      searched: `${asciiLower(cleanText(entry.payee))}\u0000${asciiLower(cleanText(entry.memo))}`,
    }
  }
  return rows
}

/** The characters of the longest figure of each money column. */
export interface FigureWidths {
  payment: number
  deposit: number
  balance: number
}

/** Never narrower than the column's heading. */
const HEADING_CHARS = 7

/** Characters of `formatCents` of the amount, without making the text. */
function figureLength(cents: number): number {
  const whole = Math.floor(Math.abs(cents) / 100)
  const digits = whole === 0 ? 1 : String(whole).length
  return (cents < 0 ? 1 : 0) + digits + Math.floor((digits - 1) / 3) + 3
}

/**
 * How wide the money columns must be for every row of the account, not only
 * the rows drawn, so that they stay put while the register scrolls.
 */
export function figureWidths(rows: readonly RegisterRow[]): FigureWidths {
  const widths = { payment: HEADING_CHARS, deposit: HEADING_CHARS, balance: HEADING_CHARS }
  for (const row of rows) {
    const amount = figureLength(row.entry.amount_cents)
    if (row.isDebit) widths.payment = Math.max(widths.payment, amount)
    else widths.deposit = Math.max(widths.deposit, amount)
    widths.balance = Math.max(widths.balance, figureLength(row.balanceCents))
  }
  return widths
}

/**
 * True when two reads of an account's entries hold the same rows: a reload
 * that brings nothing new then leaves the page as it is, which matters when
 * every keystroke of the search reloads thousands of entries.
 */
export function sameEntries(a: readonly TransactionRow[], b: readonly TransactionRow[]): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) {
    const x = a[i] as unknown as Record<string, unknown>
    const y = b[i] as unknown as Record<string, unknown>
    for (const column in x) if (x[column] !== y[column]) return false
  }
  return true
}

/** The newest entry's balance, or the opening balance of an account without entries. */
export function currentBalance(rows: readonly RegisterRow[], openingCents: number): number {
  return rows.length > 0 ? rows[0].balanceCents : openingCents
}

/**
 * A test of "payee or memo contains the text" as LIKE '%text%' makes it:
 * "%" stands for any run of characters and "_" for one.
 */
export function likeContains(search: string): (row: RegisterRow) => boolean {
  const body = [...asciiLower(search)]
    .map((ch) => (ch === '%' ? '[^\\u0000]*' : ch === '_' ? '[^\\u0000]' : ch.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&')))
    .join('')
  // Payee and memo are tested apart: a match never runs from one into the other.
  const pattern = new RegExp(body, 'u')
  return (row) => pattern.test(row.searched)
}

export function filterRegister(rows: readonly RegisterRow[], search: string): readonly RegisterRow[] {
  const text = cleanText(search)
  if (text === '') return rows
  return rows.filter(likeContains(text))
}

/** The buttons of a row, in their order. */
export type RowAction = 'Reprint' | 'Re-queue' | 'Clear' | 'Uncleared' | 'Void' | 'Delete'

export function rowActions(entry: Pick<TransactionRow, 'type' | 'status'>): RowAction[] {
  switch (entry.status) {
    case 'printed':
      return entry.type === 'check' ? ['Reprint', 'Re-queue', 'Clear', 'Void', 'Delete'] : ['Void', 'Delete']
    case 'queued':
      return ['Void', 'Delete']
    case 'pending':
      return ['Clear', 'Void', 'Delete']
    case 'cleared':
      return ['Uncleared', 'Void', 'Delete']
    case 'voided':
      return ['Delete']
  }
}

/** "Check #1001 to Acme Co for $12.50." */
export function voidSummary(entry: Pick<TransactionRow, 'type' | 'check_number' | 'payee' | 'amount_cents'>): string {
  const what = entry.type === 'check' ? `Check #${entry.check_number}` : TX_TYPE_LABELS[entry.type]
  return `${what} to ${entry.payee || '(no payee)'} for ${formatMoney(entry.amount_cents)}.`
}

export const VOID_EXPLANATION = 'It stays in the register as voided and no longer affects the balance. A check number is never reused.'

export function deleteTitle(count: number): string {
  return `Delete ${count} ${count === 1 ? 'entry' : 'entries'}?`
}

export function deleteExplanation(count: number): string {
  return `This permanently removes ${count === 1 ? 'it' : 'them'} from the register and changes the balance. A copy is kept in the audit log.`
}

type DeleteTarget = Pick<TransactionRow, 'type' | 'check_number' | 'status' | 'printed_at'>

/** Numbers of the printed checks among the targets, for the warning line. */
export function printedNumbers(targets: readonly DeleteTarget[]): number[] {
  return targets.filter((t) => t.type === 'check' && t.printed_at !== null).map((t) => t.check_number ?? 0)
}

/** Numbers that deleting can give back: checks never printed, still queued or pending. */
export function freeableNumbers(targets: readonly DeleteTarget[]): number[] {
  return targets
    .filter((t) => t.type === 'check' && t.check_number !== null && t.printed_at === null && (t.status === 'queued' || t.status === 'pending'))
    .map((t) => t.check_number!)
}

const numbered = (numbers: readonly number[]) => numbers.map((n) => `#${n}`).join(', ')

/** The warning's text before and after its bold "Void". */
export function printedWarning(numbers: readonly number[]): { before: string; after: string } {
  const checks = numbers.length === 1 ? 'Check' : 'Checks'
  return {
    before: `${checks} ${numbered(numbers)} already printed. A printed check may still be cashed, so `,
    after: ' is usually safer than Delete, and those numbers will not be reused.',
  }
}

export function freedLine(numbers: readonly number[]): string {
  return numbers.length === 1
    ? `Unprinted check number ${numbers[0]} will be freed for reuse if it is the latest issued.`
    : `Unprinted check numbers ${numbers.join(', ')} will be freed for reuse if they are the latest issued.`
}

export function deleteNotice(result: DeleteResult): string {
  const back = result.numbersReused
  if (back.length > 0) return `Deleted ${result.deleted}. Check number${back.length === 1 ? '' : 's'} ${back.join(', ')} can be used again.`
  return `Deleted ${result.deleted} ${result.deleted === 1 ? 'entry' : 'entries'}.`
}

/** "Pending" */
export const statusWord = (status: TxStatus) => status.charAt(0).toUpperCase() + status.slice(1)
