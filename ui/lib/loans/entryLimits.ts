// What the loan pages take as a typed amount: bounded so that every figure
// stays an exact whole number of cents. (Typed dates: core/dates.)
import { formatMoney } from '../core/money'

/** $100,000,000.00: the largest principal, payment, advance, escrow entry or bill. */
export const MAX_AMOUNT_CENTS = 10_000_000_000

export const amountTooLarge = (cents: number) => cents > MAX_AMOUNT_CENTS

/** "Amount must be at most $100,000,000.00" */
export const amountLimitText = (what: string) => `${what} must be at most ${formatMoney(MAX_AMOUNT_CENTS)}`
