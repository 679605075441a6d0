// The escrow account of a loan: payment portions and escrow events merged
// into one dated ledger, and the guard that keeps its balance from going negative.
import { formatMoney } from '../../core/money'
import type { LoanEvent } from './types'

export type EscrowEntryKind = 'payment' | 'deposit' | 'disbursement' | 'refund'
export type EscrowEventType = Exclude<EscrowEntryKind, 'payment'>

/** One `escrow_events` row as read by SELECT *. */
export interface EscrowEventRow {
  id: number
  loan_id: number
  date: string
  type: EscrowEventType
  amount_cents: number
  item_id: number | null
  payee: string
  memo: string
  created_at: string
  credits_installments: number
}

/** The columns an escrow entry is made from (a row not yet stored has no loan or timestamp). */
export type EscrowEventFields = Pick<
  EscrowEventRow,
  'id' | 'date' | 'type' | 'amount_cents' | 'payee' | 'memo' | 'credits_installments'
>

export interface EscrowEntry {
  date: string
  kind: EscrowEntryKind
  description: string
  cents: number
  /** "p{loan event id}" for a payment's portion, "e{escrow event id}" otherwise. */
  key: string
  /** Escrow events only: a deposit that prepays escrow installments. */
  credit?: boolean
}

export interface EscrowLedgerLine {
  date: string
  kind: EscrowEntryKind
  description: string
  inCents: number
  outCents: number
  balance: number
  key: string
}

export interface EscrowLedger {
  lines: EscrowLedgerLine[]
  balance: number
  /** Lowest running balance; 0 when it never goes below 0. */
  minBalance: number
  firstNegative: EscrowLedgerLine | null
}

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

/** The running escrow balance, from 0, over the entries dated on or before `through`. */
export function escrowLedger(entries: readonly EscrowEntry[], through?: string): EscrowLedger {
  const kept = through === undefined ? [...entries] : entries.filter((e) => e.date <= through)
  // Array sort is stable: entries of one date and rank keep their given order.
  kept.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : escrowKindOrder[a.kind] - escrowKindOrder[b.kind]))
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

/** Refuses an escrow history that goes below zero on any date. */
export function assertEscrowNonNegative(entries: readonly EscrowEntry[]): void {
  const ledger = escrowLedger(entries)
  if (ledger.firstNegative === null) return
  throw new Error(
    `Escrow would go negative on ${ledger.firstNegative.date} (${formatMoney(ledger.minBalance)}). Deposit the shortage first.`,
  )
}
