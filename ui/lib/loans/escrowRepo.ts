// Every write to the three escrow tables and every read the loan engine makes
// of them. An escrow event, and a loan entry that may have paid into escrow,
// is written only once the guard has judged the history it leaves.
import { assertEscrowChange, escrowEntries } from './loan/escrowLedger'
import type { EscrowEventFields, EscrowEventRow, EscrowEventType, EscrowFrequency, EscrowItem, EscrowRate, LoanEvent } from './loan/types'
import { deleteLoanEvent } from './loanRepo'
import { byLoan, OF_LOANS, recordDetail } from './loanRows'
import { auditStatement, auditWhenStatement, batch, query, rowRef, type Statement } from '../core/repo'

export type EscrowItemInput = Omit<EscrowItem, 'id'> & { id?: number }

export interface NewEscrowEvent {
  date: string
  type: EscrowEventType
  amountCents: number
  payee?: string
  memo?: string
  itemId?: number | null
  /** A deposit that prepays upcoming escrow installments. */
  creditsInstallments?: boolean
}

/** Only the fields present are applied. */
export interface EscrowSettingsChange {
  enabled?: boolean
  monthlyCents?: number
  /** First date of `monthlyCents`; today on the UTC calendar when absent. */
  effective?: string
  cushionMonths?: number
}

// --- escrow items, settings and rates --------------------------------------

interface EscrowItemRow {
  id: number
  description: string
  payee: string
  amount_cents: number
  first_due_date: string
  frequency: EscrowFrequency
}

const itemOf = (r: EscrowItemRow): EscrowItem => ({
  id: r.id,
  description: r.description,
  payee: r.payee,
  amountCents: r.amount_cents,
  firstDueDate: r.first_due_date,
  frequency: r.frequency,
})

export async function listEscrowItems(loanId: number): Promise<EscrowItem[]> {
  const rows = await query<EscrowItemRow>(
    'SELECT * FROM escrow_items WHERE loan_id=$1 ORDER BY first_due_date, description',
    [loanId],
  )
  return rows.map(itemOf)
}

/** Adds the item, or updates it when it has an id and belongs to the loan. */
export async function saveEscrowItem(loanId: number, item: EscrowItemInput): Promise<void> {
  if (item.id !== undefined) {
    await batch([
      {
        sql: 'UPDATE escrow_items SET description=$1,payee=$2,amount_cents=$3,first_due_date=$4,frequency=$5 WHERE id=$6 AND loan_id=$7',
        values: [item.description, item.payee, item.amountCents, item.firstDueDate, item.frequency, item.id, loanId],
      },
      auditStatement('escrow_item_updated', null, null, recordDetail(loanId, item)),
    ])
    return
  }
  await batch([
    {
      sql: 'INSERT INTO escrow_items(loan_id,description,payee,amount_cents,first_due_date,frequency) VALUES($1,$2,$3,$4,$5,$6)',
      values: [loanId, item.description, item.payee, item.amountCents, item.firstDueDate, item.frequency],
    },
    auditStatement('escrow_item_added', null, null, recordDetail(loanId, item)),
  ])
}

/** Disbursements that paid the item stay, without their item. */
export async function deleteEscrowItem(itemId: number): Promise<void> {
  await batch([{ sql: 'DELETE FROM escrow_items WHERE id=$1', values: [itemId] }, auditStatement('escrow_item_deleted', null, null, String(itemId))])
}

function utcToday(): string {
  return new Date().toISOString().slice(0, 10)
}

/**
 * Applies the fields present, one statement each, all at once. A new monthly amount also
 * goes into the rate history at its effective date, replacing that date's
 * amount, so past installments keep the amount then in force.
 */
export async function saveEscrowSettings(loanId: number, change: EscrowSettingsChange): Promise<void> {
  const statements: Statement[] = []
  if (change.enabled !== undefined) {
    statements.push({ sql: 'UPDATE loans SET escrow_enabled=$1 WHERE id=$2', values: [change.enabled ? 1 : 0, loanId] })
  }
  if (change.monthlyCents !== undefined) {
    statements.push(
      { sql: 'UPDATE loans SET escrow_monthly_cents=$1 WHERE id=$2', values: [change.monthlyCents, loanId] },
      {
        sql: 'INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) VALUES($1,$2,$3) ON CONFLICT(loan_id,effective_date) DO UPDATE SET monthly_cents=excluded.monthly_cents',
        values: [loanId, change.effective ?? utcToday(), change.monthlyCents],
      },
    )
  }
  if (change.cushionMonths !== undefined) {
    statements.push({ sql: 'UPDATE loans SET escrow_cushion_months=$1 WHERE id=$2', values: [change.cushionMonths, loanId] })
  }
  await batch([...statements, auditStatement('escrow_settings', null, null, recordDetail(loanId, change))])
}

interface EscrowRateRow {
  effective_date: string
  monthly_cents: number
}

const rateOf = (r: EscrowRateRow): EscrowRate => ({ effective: r.effective_date, cents: r.monthly_cents })

/** Oldest first. */
export async function listEscrowRates(loanId: number): Promise<EscrowRate[]> {
  const rows = await query<EscrowRateRow>(
    'SELECT effective_date, monthly_cents FROM escrow_rates WHERE loan_id=$1 ORDER BY effective_date',
    [loanId],
  )
  return rows.map(rateOf)
}

// --- escrow events -----------------------------------------------------------

export function listEscrowEvents(loanId: number): Promise<EscrowEventRow[]> {
  return query<EscrowEventRow>('SELECT * FROM escrow_events WHERE loan_id=$1 ORDER BY date,id', [loanId])
}

// --- the records of many loans at once ---------------------------------------
// Each loan's records come in the order its own listing gives them.

const asRead = <R>(row: R) => row

export function listEscrowItemsOf(loanIds: readonly number[]): Promise<Map<number, EscrowItem[]>> {
  return byLoan<EscrowItemRow & { loan_id: number }, EscrowItem>(
    `SELECT * FROM escrow_items WHERE ${OF_LOANS} ORDER BY first_due_date, description`,
    loanIds,
    itemOf,
  )
}

/** Each loan's rates, oldest first. */
export function listEscrowRatesOf(loanIds: readonly number[]): Promise<Map<number, EscrowRate[]>> {
  return byLoan<EscrowRateRow & { loan_id: number }, EscrowRate>(
    `SELECT loan_id, effective_date, monthly_cents FROM escrow_rates WHERE ${OF_LOANS} ORDER BY effective_date`,
    loanIds,
    rateOf,
  )
}

/** Each loan's escrow event rows as read, by date then id. */
export function listEscrowEventsOf(loanIds: readonly number[]): Promise<Map<number, EscrowEventRow[]>> {
  return byLoan<EscrowEventRow, EscrowEventRow>(`SELECT * FROM escrow_events WHERE ${OF_LOANS} ORDER BY date,id`, loanIds, asRead)
}

interface EscrowHistory {
  loanEvents: readonly LoanEvent[]
  rows: readonly EscrowEventFields[]
}

// The guard judges the whole escrow history as it is and as the change would leave it.
function guardEscrow(before: EscrowHistory, after: EscrowHistory): void {
  assertEscrowChange(escrowEntries(before.loanEvents, before.rows), escrowEntries(after.loanEvents, after.rows))
}

// The tail of each loan's guarded escrow writes. The guard reads the history,
// judges it and then writes, in separate statements: two writes of one loan
// must not both judge the history from before either of them.
const escrowWrites = new Map<number, Promise<void>>()

function oneEscrowWriteAtATime<T>(loanId: number, write: () => Promise<T>): Promise<T> {
  const result = (escrowWrites.get(loanId) ?? Promise.resolve()).then(write)
  const done = result.then(
    () => undefined,
    () => undefined,
  )
  escrowWrites.set(loanId, done)
  void done.then(() => {
    if (escrowWrites.get(loanId) === done) escrowWrites.delete(loanId)
  })
  return result
}

/**
 * Deletes a loan entry of a loan with escrow unless the escrow balance would
 * then be below zero, and lower than before, on some date (its escrow portion
 * may be what a later bill was paid from); it waits for the loan's other escrow writes.
 */
export function deleteLoanEventGuarded(loanId: number, eventId: number, loanEvents: readonly LoanEvent[]): Promise<void> {
  return oneEscrowWriteAtATime(loanId, async () => {
    const rows = await listEscrowEvents(loanId)
    guardEscrow({ loanEvents, rows }, { loanEvents: loanEvents.filter((e) => e.id !== eventId), rows })
    await deleteLoanEvent(eventId)
  })
}

/**
 * Records an escrow event unless the escrow balance would then be below
 * zero, and lower than before, on some date; a refused event writes nothing. Returns the new row id.
 */
export function addEscrowEvent(loanId: number, event: NewEscrowEvent, loanEvents: readonly LoanEvent[]): Promise<number> {
  return oneEscrowWriteAtATime(loanId, async () => {
    const stored = await listEscrowEvents(loanId)
    const row = {
      date: event.date,
      type: event.type,
      amount_cents: event.amountCents,
      item_id: event.itemId ?? null,
      payee: event.payee ?? '',
      memo: event.memo ?? '',
      credits_installments: event.creditsInstallments ? 1 : 0,
    }
    guardEscrow({ loanEvents, rows: stored }, { loanEvents, rows: [...stored, { id: -1, ...row }] })
    const [inserted] = await batch([
      {
        sql: 'INSERT INTO escrow_events(loan_id,date,type,amount_cents,item_id,payee,memo,credits_installments) VALUES($1,$2,$3,$4,$5,$6,$7,$8)',
        values: [loanId, row.date, row.type, row.amount_cents, row.item_id, row.payee, row.memo, row.credits_installments],
      },
      auditStatement(`escrow_${event.type}`, null, null, recordDetail(loanId, event)),
    ])
    return inserted.lastInsertId
  })
}

/**
 * Deletes an escrow event of the loan unless the escrow balance would then be
 * below zero, and lower than before, on some date. The loan id is part of the delete so that the guard
 * always judges the history the event belongs to; an id of another loan, or of
 * no event, deletes nothing and leaves no audit row.
 */
export function deleteEscrowEvent(loanId: number, eventId: number, loanEvents: readonly LoanEvent[]): Promise<void> {
  return oneEscrowWriteAtATime(loanId, async () => {
    const stored = await listEscrowEvents(loanId)
    guardEscrow({ loanEvents, rows: stored }, { loanEvents, rows: stored.filter((r) => r.id !== eventId) })
    await batch([
      { sql: 'DELETE FROM escrow_events WHERE id=$1 AND loan_id=$2 RETURNING id', values: [eventId, loanId] },
      auditWhenStatement(rowRef(0, 'id'), 'escrow_event_deleted', null, null, String(eventId)),
    ])
  })
}
