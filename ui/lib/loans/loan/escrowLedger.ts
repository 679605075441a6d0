// The escrow account of a loan: payment portions and escrow events merged
// into one dated ledger, and the guard that keeps changes from taking its balance below zero.
import { formatMoney } from '../../core/money'
import type {
  EscrowEntry,
  EscrowEntryKind,
  EscrowEventFields,
  EscrowEventType,
  EscrowLedger,
  EscrowLedgerLine,
  LoanEvent,
} from './types'

/** Money in before money out on one date. */
export const escrowKindOrder: Readonly<Record<EscrowEntryKind, number>> = Object.freeze({
  payment: 0,
  deposit: 0,
  disbursement: 1,
  refund: 1,
})

const DEFAULT_DESCRIPTIONS: Readonly<Record<EscrowEventType, string>> = {
  deposit: 'Escrow deposit',
  disbursement: 'Bill paid',
  refund: 'Escrow refund',
}

function eventDescription(row: EscrowEventFields): string {
  const base = row.memo !== '' ? row.memo : DEFAULT_DESCRIPTIONS[row.type]
  return row.type === 'disbursement' && row.payee !== '' ? `${base} — ${row.payee}` : base
}

function isMoneyIn(kind: EscrowEntryKind): boolean {
  return kind === 'payment' || kind === 'deposit'
}

/** Payment portions first (in the order given), then the escrow events. */
export function escrowEntries(loanEvents: readonly LoanEvent[], rows: readonly EscrowEventFields[]): EscrowEntry[] {
  const entries: EscrowEntry[] = []
  for (const ev of loanEvents) {
    const cents = ev.escrowCents ?? 0
    if (ev.type !== 'payment' || cents <= 0) continue
    entries.push({ date: ev.date, kind: 'payment', description: 'Escrow portion of payment', cents, key: `p${ev.id}` })
  }
  for (const row of rows) {
    entries.push({
      date: row.date,
      kind: row.type,
      description: eventDescription(row),
      cents: row.amount_cents,
      key: `e${row.id}`,
      credit: row.type === 'deposit' && row.credits_installments !== 0,
    })
  }
  return entries
}

/** The entries dated on or before `through` (all without it) in the ledger's order. */
function ledgerOrder(entries: readonly EscrowEntry[], through?: string): EscrowEntry[] {
  const kept = through === undefined ? [...entries] : entries.filter((e) => e.date <= through)
  // Array sort is stable: entries of one date and rank keep their given order.
  kept.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : escrowKindOrder[a.kind] - escrowKindOrder[b.kind]))
  return kept
}

/** The running escrow balance, from 0, over the entries dated on or before `through`. */
export function escrowLedger(entries: readonly EscrowEntry[], through?: string): EscrowLedger {
  const kept = ledgerOrder(entries, through)
  const lines: EscrowLedgerLine[] = []
  let balance = 0
  let minBalance = 0
  let firstNegative: EscrowLedgerLine | null = null
  for (const e of kept) {
    const moneyIn = isMoneyIn(e.kind)
    balance += moneyIn ? e.cents : -e.cents
    const line: EscrowLedgerLine = {
      date: e.date,
      kind: e.kind,
      description: e.description,
      inCents: moneyIn ? e.cents : 0,
      outCents: moneyIn ? 0 : e.cents,
      balance,
      key: e.key,
    }
    lines.push(line)
    minBalance = Math.min(minBalance, balance)
    if (balance < 0 && firstNegative === null) firstNegative = line
  }
  return { lines, balance, minBalance, firstNegative }
}

/** The ledger's balance at the end of `through`, added up in the ledger's order but without making its lines. */
export function escrowBalanceThrough(entries: readonly EscrowEntry[], through: string): number {
  let balance = 0
  for (const e of ledgerOrder(entries, through)) balance += isMoneyIn(e.kind) ? e.cents : -e.cents
  return balance
}

/** The balance at the end of each date, from the ledger's lines (in date order); 0 before the first. */
export function escrowBalanceOn(lines: readonly EscrowLedgerLine[]): (date: string) => number {
  return (date) => {
    let lo = 0
    let hi = lines.length
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (lines[mid].date <= date) lo = mid + 1
      else hi = mid
    }
    return lo === 0 ? 0 : lines[lo - 1].balance
  }
}

/**
 * Refuses a change of the escrow history (`before` becoming `after`) that
 * leaves a date's balance below zero and lower than it was: a change that
 * lowers no balance, such as a deposit, always passes, even over a history
 * that is already short somewhere. Within a date money comes in before it
 * goes out, so the balances at the ends of the dates hold every low point.
 */
export function assertEscrowChange(before: readonly EscrowEntry[], after: readonly EscrowEntry[]): void {
  const was = escrowLedger(before).lines
  const now = escrowLedger(after).lines
  const wasOn = escrowBalanceOn(was)
  const nowOn = escrowBalanceOn(now)
  let first: string | null = null
  let lowest = 0
  for (const date of [...new Set([...was, ...now].map((line) => line.date))].sort()) {
    const balance = nowOn(date)
    if (balance >= 0 || balance >= wasOn(date)) continue
    first ??= date
    lowest = Math.min(lowest, balance)
  }
  if (first === null) return
  throw new Error(`Escrow would go negative on ${first} (${formatMoney(lowest)}). Deposit the shortage first.`)
}
