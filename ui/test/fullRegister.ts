// The register as a read of every entry gives it: the account's entries
// newest first, each with its balance walked from the opening balance oldest
// first. Tests hold what the page reads a screen at a time against it.
import { getAccount } from '../lib/accounts/accounts'
import { formatCents } from '../lib/core/money'
import { DEBIT_TYPES, listTransactions, signedAmount } from '../lib/register/register'
import type { FigureWidths, RegisterRow } from '../lib/register/registerView'

export interface FullRegister {
  rows: RegisterRow[]
  balanceCents: number
  widths: FigureWidths
}

export async function fullRegister(accountId: number): Promise<FullRegister> {
  const entries = await listTransactions({ accountId })
  const opening = (await getAccount(accountId))?.opening_balance_cents ?? 0
  const rows = new Array<RegisterRow>(entries.length)
  let balance = opening
  for (let i = entries.length - 1; i >= 0; i--) {
    balance += signedAmount(entries[i])
    rows[i] = { entry: entries[i], balanceCents: balance, isDebit: DEBIT_TYPES.includes(entries[i].type) }
  }
  const widths = { payment: 7, deposit: 7, balance: 7 }
  for (const row of rows) {
    const amount = formatCents(row.entry.amount_cents).length
    if (row.isDebit) widths.payment = Math.max(widths.payment, amount)
    else widths.deposit = Math.max(widths.deposit, amount)
    widths.balance = Math.max(widths.balance, formatCents(row.balanceCents).length)
  }
  return { rows, balanceCents: rows.length > 0 ? rows[0].balanceCents : opening, widths }
}

/** The rows the search shows, as the full read finds them, each at its balance in the whole register. */
export async function fullShown(accountId: number, search: string): Promise<RegisterRow[]> {
  const { rows } = await fullRegister(accountId)
  const byId = new Map(rows.map((row) => [row.entry.id, row]))
  return (await listTransactions({ accountId, search })).map((entry) => byId.get(entry.id)!)
}
