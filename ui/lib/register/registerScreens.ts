// The register read a screen at a time: the rows of one screen with their
// running balances, worked back in SQL from the account's current balance, so
// that opening a register of thousands of entries reads only what is drawn.
import { query, type SqlValue } from '../core/repo'
import { DEBIT_TYPES, searchCondition, type TransactionRow } from './register'
import type { FigureWidths, RegisterRow } from './registerView'
import { figureWidths } from './registerView'

/** Rows read at once: more than a tall window draws, with its overscan. */
export const SCREEN_ROWS = 100

const DEBITS = DEBIT_TYPES.map((type) => `'${type}'`).join(',')
const IS_DEBIT = `type IN (${DEBITS})`
/** What an entry does to its account's balance, as `signedAmount` counts it. */
const SIGNED = `CASE WHEN status='voided' THEN 0 WHEN ${IS_DEBIT} THEN -amount_cents ELSE amount_cents END`
const OPENING = 'coalesce((SELECT opening_balance_cents FROM accounts WHERE id=$1),0)'

/** What the register shows of the whole account, whatever the search hides. */
export interface RegisterSummary {
  /** The opening balance plus every entry not voided. */
  balanceCents: number
  /** Entries of the account. */
  entries: number
  widths: FigureWidths
}

export const EMPTY_SUMMARY: RegisterSummary = Object.freeze({
  balanceCents: 0,
  entries: 0,
  widths: figureWidths({ payment: null, deposit: null, highest: null, lowest: null }),
})

/**
 * The account's balance, its number of entries and the widths its money
 * columns need for every row: the largest amounts and the highest and lowest
 * running balance, which a window over the whole account gives.
 */
export async function registerSummary(accountId: number): Promise<RegisterSummary> {
  const [row] = await query<{
    opening: number
    entries: number
    net: number
    payment: number | null
    deposit: number | null
    highest: number | null
    lowest_negated: number | null
  }>(
    `SELECT ${OPENING} AS opening, count(*) AS entries, coalesce(sum(signed),0) AS net,
       max(CASE WHEN debit THEN amount_cents END) AS payment, max(CASE WHEN debit THEN NULL ELSE amount_cents END) AS deposit,
       max(balance) AS highest, max(-balance) AS lowest_negated
     FROM (SELECT amount_cents, debit, signed, sum(signed) OVER (ORDER BY date, id ROWS UNBOUNDED PRECEDING) AS balance
           FROM (SELECT date, id, amount_cents, ${IS_DEBIT} AS debit, ${SIGNED} AS signed FROM transactions WHERE account_id=$1))`,
    [accountId],
  )
  const balance = (running: number | null) => (running === null ? null : row.opening + running)
  return {
    balanceCents: row.opening + row.net,
    entries: row.entries,
    widths: figureWidths({
      payment: row.payment,
      deposit: row.deposit,
      highest: balance(row.highest),
      lowest: balance(row.lowest_negated === null ? null : -row.lowest_negated),
    }),
  }
}

/** The account condition and, with a search text, the payee-or-memo condition, from $1 on. */
function shownWhere(accountId: number, typed: string): { where: string; values: SqlValue[]; matches: string | null } {
  const search = searchCondition(typed, 2)
  if (search === null) return { where: 'account_id=$1', values: [accountId], matches: null }
  return { where: `account_id=$1 AND ${search.condition}`, values: [accountId, search.value], matches: search.condition }
}

/** How many entries of the account the search shows. */
export async function countShown(accountId: number, search: string): Promise<number> {
  const { where, values } = shownWhere(accountId, search)
  const [row] = await query<{ n: number }>(`SELECT count(*) AS n FROM transactions WHERE ${where}`, values)
  return row.n
}

/**
 * The shown rows from position `offset` on, newest first, each with the
 * balance it has among all the account's entries: the current balance less
 * every entry newer than it. The window runs over the whole account, newest
 * first, and stops once the screen is full.
 */
export async function registerScreen(accountId: number, search: string, offset: number, limit = SCREEN_ROWS): Promise<RegisterRow[]> {
  const { values, matches } = shownWhere(accountId, search)
  const hit = matches === null ? '' : ` WHERE ${matches}`
  const n = values.length
  const rows = await query<TransactionRow & { balance_cents: number }>(
    `SELECT t.*, s.balance_cents FROM (
       SELECT id, balance_cents FROM (
         SELECT id, payee, memo,
           (SELECT ${OPENING} + coalesce(sum(${SIGNED}),0) FROM transactions WHERE account_id=$1)
             - coalesce(sum(${SIGNED}) OVER (ORDER BY date DESC, id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),0) AS balance_cents
         FROM transactions WHERE account_id=$1 ORDER BY date DESC, id DESC)${hit}
       LIMIT $${n + 1} OFFSET $${n + 2}) s
     JOIN transactions t ON t.id=s.id ORDER BY t.date DESC, t.id DESC`,
    [...values, limit, offset],
  )
  return rows.map(({ balance_cents, ...entry }) => ({ entry, balanceCents: balance_cents, isDebit: DEBIT_TYPES.includes(entry.type) }))
}

/** Ids of every shown row, newest first; of those among `ids` only, when given. */
export async function shownIds(accountId: number, search: string, ids?: readonly number[]): Promise<number[]> {
  const { where, values } = shownWhere(accountId, search)
  const among = ids ? ` AND id IN (SELECT value FROM json_each($${values.length + 1}))` : ''
  const rows = await query<{ id: number }>(
    `SELECT id FROM transactions WHERE ${where}${among} ORDER BY date DESC, id DESC`,
    ids ? [...values, JSON.stringify(ids)] : values,
  )
  return rows.map((row) => row.id)
}

/** The shown rows among `ids`, in their shown order. */
export function shownEntries(accountId: number, search: string, ids: readonly number[]): Promise<TransactionRow[]> {
  const { where, values } = shownWhere(accountId, search)
  return query<TransactionRow>(
    `SELECT * FROM transactions WHERE ${where} AND id IN (SELECT value FROM json_each($${values.length + 1})) ORDER BY date DESC, id DESC`,
    [...values, JSON.stringify(ids)],
  )
}
