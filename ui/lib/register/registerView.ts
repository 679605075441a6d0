// How the register page shows an account's entries: the widths of its money
// columns, the buttons each entry offers and the texts of its dialogs and
// notices.
import { formatMoney } from '../core/money'
import { counted } from '../core/counted'
import { TX_TYPE_LABELS, type DeleteResult, type TransactionRow, type TxStatus } from './register'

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

/** The largest amount of each money column and the extremes of the running balance; null where there is none. */
export interface FigureExtremes {
  payment: number | null
  deposit: number | null
  highest: number | null
  lowest: number | null
}

/**
 * How wide the money columns must be for every row of the account, not only
 * the rows drawn, so that they stay put while the register scrolls. Amounts
 * are never negative, and the longest balance is the highest or the lowest.
 */
export function figureWidths({ payment, deposit, highest, lowest }: FigureExtremes): FigureWidths {
  const width = (...figures: (number | null)[]) =>
    figures.reduce<number>((chars, cents) => (cents === null ? chars : Math.max(chars, figureLength(cents))), HEADING_CHARS)
  return { payment: width(payment), deposit: width(deposit), balance: width(highest, lowest) }
}

/**
 * True when two reads of an account's entries hold the same rows: a reload
 * that brings nothing new then leaves the page as it is.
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
  return `Delete ${counted(count, 'entry', 'entries')}?`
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
  return `Deleted ${counted(result.deleted, 'entry', 'entries')}.`
}

/** "Pending" */
export const statusWord = (status: TxStatus) => status.charAt(0).toUpperCase() + status.slice(1)
