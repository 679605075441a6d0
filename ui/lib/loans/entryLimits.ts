// What the loan pages take as a typed date or amount. A date input passes
// through years such as 0002, 0020 and 0202 while "2026" is typed: such a
// date is no loan's and the pages neither compute with it nor act on it.
// Amounts are bounded so that every figure stays an exact whole number of cents.
import { formatMoney } from '../core/money'
import { isCalendarDate } from './loan/calendar'

/** No loan of this program is older: earlier dates are years still being typed. */
export const EARLIEST_DATE = '1900-01-01'
/** Beyond the end of any term the pages take, 600 months from today. */
export const LATEST_DATE = '2199-12-31'

/** $100,000,000.00: the largest principal, payment, advance, escrow entry or bill. */
export const MAX_AMOUNT_CENTS = 10_000_000_000

export function isSoundDate(text: string): boolean {
  return isCalendarDate(text) && text >= EARLIEST_DATE && text <= LATEST_DATE
}

/** Why a typed date cannot be acted on, naming its field; null when it can. */
export function dateProblem(text: string, field: string): string | null {
  if (text === '') return `Enter the ${field}`
  if (!isSoundDate(text)) return `The ${field} must be a date from ${EARLIEST_DATE} to ${LATEST_DATE}`
  return null
}

export const amountTooLarge = (cents: number) => cents > MAX_AMOUNT_CENTS

/** "Amount must be at most $100,000,000.00" */
export const amountLimitText = (what: string) => `${what} must be at most ${formatMoney(MAX_AMOUNT_CENTS)}`
