// Every write to the five loan tables and every read the loan engine makes of
// them. Only what happened is stored; each change but a loan's status leaves
// one audit row.
import { assertEscrowChange, escrowEntries } from './loan/escrowLedger'
import { isDayCount } from './loan/calendar'
import type {
  EscrowEventFields,
  EscrowEventRow,
  EscrowEventType,
  EscrowFrequency,
  EscrowItem,
  EscrowRate,
  LoanEvent,
  LoanRow,
  LoanTerms,
} from './loan/types'
import { auditStatement, auditWhenStatement, batch, exec, query, rowRef, type SqlValue, type Statement } from '../core/repo'

/** The columns a loan is saved with, in statement order. */
export const loanColumns = [
  'borrower_name',
  'address1',
  'address2',
  'city',
  'state',
  'zip',
  'phone',
  'email',
  'notes',
  'principal_cents',
  'annual_rate_pct',
  'origination_date',
  'first_payment_date',
  'term_months',
  'payment_cents',
  'day_count',
  'contact_id',
] as const satisfies readonly (keyof LoanRow)[]

export type LoanColumn = (typeof loanColumns)[number]

/** What a save writes; `id` names the loan to update. */
export type LoanInput = Pick<LoanRow, LoanColumn> & { id?: number }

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

// The statements are made from the fixed column list only.
const UPDATE_LOAN = `UPDATE loans SET ${loanColumns.map((c, i) => `${c}=$${i + 1}`).join(',')} WHERE id=$${loanColumns.length + 1}`
const INSERT_LOAN = `INSERT INTO loans(${loanColumns.join(',')}) VALUES(${loanColumns.map((_, i) => `$${i + 1}`).join(',')}) RETURNING id`

// An added or saved record as audited: the loan first, then the caller's fields
// in the caller's order (undefined ones drop out of the JSON).
function recordDetail(loanId: number, record: object): string {
  return JSON.stringify({ loanId, ...record })
}

// --- loans -------------------------------------------------------------------

/** Active loans before closed ones, each group by borrower name. */
export function listLoans(): Promise<LoanRow[]> {
  return query<LoanRow>('SELECT * FROM loans ORDER BY status, borrower_name')
}

/** The loans of the ids that still exist, in the order asked. */
export async function getLoans(ids: readonly number[]): Promise<LoanRow[]> {
  if (ids.length === 0) return []
  const rows = await query<LoanRow>('SELECT * FROM loans WHERE id IN (SELECT value FROM json_each($1))', [JSON.stringify(ids)])
  const byId = new Map(rows.map((row) => [row.id, row]))
  return ids.flatMap((id) => byId.get(id) ?? [])
}

export async function getLoan(id: number): Promise<LoanRow | null> {
  const rows = await query<LoanRow>('SELECT * FROM loans WHERE id=$1', [id])
  return rows[0] ?? null
}

/** The loan's terms; a day count the engine does not know is refused, never guessed. */
export function loanTerms(row: LoanRow): LoanTerms {
  if (!isDayCount(row.day_count)) throw new Error(`Loan ${row.id} has an unknown day count: ${JSON.stringify(row.day_count)}`)
  return {
    principalCents: row.principal_cents,
    annualRatePct: row.annual_rate_pct,
    originationDate: row.origination_date,
    firstPaymentDate: row.first_payment_date,
    termMonths: row.term_months,
    paymentCents: row.payment_cents,
    dayCount: row.day_count,
  }
}

/** Inserts or updates the loan's saved columns; returns its id. */
export async function saveLoan(loan: LoanInput): Promise<number> {
  const values: SqlValue[] = loanColumns.map((c) => loan[c] ?? null)
  if (loan.id !== undefined) {
    await batch([{ sql: UPDATE_LOAN, values: [...values, loan.id] }, auditStatement('loan_updated', null, null, `loan ${loan.id}`)])
    return loan.id
  }
  const [inserted] = await batch([
    { sql: INSERT_LOAN, values },
    { sql: "INSERT INTO audit_log(action,detail) VALUES('loan_created','loan ' || $1 || ' ' || $2)", values: [rowRef(0, 'id'), loan.borrower_name] },
  ])
  return inserted.lastInsertId
}

/** Closing and reopening leave no audit row. */
export async function setLoanStatus(id: number, status: LoanRow['status']): Promise<void> {
  await exec('UPDATE loans SET status=$1 WHERE id=$2', [status, id])
}

/**
 * Its events, escrow items, escrow events and rates go with it, so the audit
 * row keeps them all: the loan row as read, with each table's rows as read
 * under the table's name.
 */
export async function deleteLoan(id: number): Promise<void> {
  const [rows, loanEvents, escrowItems, escrowEvents, escrowRates] = await Promise.all([
    query('SELECT * FROM loans WHERE id=$1', [id]),
    query('SELECT * FROM loan_events WHERE loan_id=$1 ORDER BY date, id', [id]),
    query('SELECT * FROM escrow_items WHERE loan_id=$1 ORDER BY id', [id]),
    query('SELECT * FROM escrow_events WHERE loan_id=$1 ORDER BY date, id', [id]),
    query('SELECT * FROM escrow_rates WHERE loan_id=$1 ORDER BY effective_date', [id]),
  ])
  const detail =
    rows.length === 0
      ? ''
      : JSON.stringify({
          ...rows[0],
          loan_events: loanEvents,
          escrow_items: escrowItems,
          escrow_events: escrowEvents,
          escrow_rates: escrowRates,
        })
  await batch([{ sql: 'DELETE FROM loans WHERE id=$1', values: [id] }, auditStatement('loan_deleted', null, null, detail)])
}

// --- loan events -------------------------------------------------------------

interface LoanEventRow {
  id: number
  date: string
  type: LoanEvent['type']
  amount_cents: number
  memo: string
  escrow_cents: number
}

const eventOf = (r: LoanEventRow): LoanEvent => ({
  id: r.id,
  date: r.date,
  type: r.type,
  amountCents: r.amount_cents,
  memo: r.memo,
  escrowCents: r.escrow_cents,
})

/** By date, then id. */
export async function listLoanEvents(loanId: number): Promise<LoanEvent[]> {
  const rows = await query<LoanEventRow>(
    'SELECT id,date,type,amount_cents,memo,escrow_cents FROM loan_events WHERE loan_id=$1 ORDER BY date, id',
    [loanId],
  )
  return rows.map(eventOf)
}

export async function addLoanEvent(loanId: number, event: Omit<LoanEvent, 'id'>): Promise<number> {
  const [inserted] = await batch([
    {
      sql: 'INSERT INTO loan_events(loan_id,date,type,amount_cents,memo,escrow_cents) VALUES($1,$2,$3,$4,$5,$6)',
      values: [loanId, event.date, event.type, event.amountCents, event.memo ?? '', event.escrowCents ?? 0],
    },
    auditStatement('loan_event_added', null, null, recordDetail(loanId, event)),
  ])
  return inserted.lastInsertId
}

export async function deleteLoanEvent(eventId: number): Promise<void> {
  await batch([
    { sql: 'DELETE FROM loan_events WHERE id=$1 RETURNING *', values: [eventId] },
    // The empty text when there was no such event.
    { sql: "INSERT INTO audit_log(action,detail) VALUES('loan_event_deleted',coalesce($1,''))", values: [rowRef(0)] },
  ])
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
// One statement per table, whatever the number of loans: the dashboards read a
// whole portfolio in a few round trips. Each loan's records come in the order
// its own listing gives them.

const OF_LOANS = 'loan_id IN (SELECT value FROM json_each($1))'

/** Rows of several loans, each turned into its record, grouped by loan in the statement's order. */
async function byLoan<R extends { loan_id: number }, T>(sql: string, loanIds: readonly number[], record: (row: R) => T): Promise<Map<number, T[]>> {
  const groups = new Map<number, T[]>(loanIds.map((id) => [id, []]))
  if (loanIds.length === 0) return groups
  for (const row of await query<R>(sql, [JSON.stringify(loanIds)])) groups.get(row.loan_id)?.push(record(row))
  return groups
}

const asRead = <R>(row: R) => row

/** Each loan's events, by date then id; every loan asked for has a list. */
export function listLoanEventsOf(loanIds: readonly number[]): Promise<Map<number, LoanEvent[]>> {
  return byLoan<LoanEventRow & { loan_id: number }, LoanEvent>(
    `SELECT loan_id,id,date,type,amount_cents,memo,escrow_cents FROM loan_events WHERE ${OF_LOANS} ORDER BY date, id`,
    loanIds,
    eventOf,
  )
}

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
