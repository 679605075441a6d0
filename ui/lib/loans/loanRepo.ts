// Every write to the loans and their events and every read the loan engine
// makes of them (the escrow tables: escrowRepo). Only what happened is stored;
// each change but a loan's status leaves one audit row.
import { isDayCount } from './loan/calendar'
import type { LoanEvent, LoanRow, LoanTerms } from './loan/types'
import { byLoan, OF_LOANS, recordDetail } from './loanRows'
import { auditStatement, batch, exec, query, rowRef, type SqlValue } from '../core/repo'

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

// The statements are made from the fixed column list only.
const UPDATE_LOAN = `UPDATE loans SET ${loanColumns.map((c, i) => `${c}=$${i + 1}`).join(',')} WHERE id=$${loanColumns.length + 1}`
const INSERT_LOAN = `INSERT INTO loans(${loanColumns.join(',')}) VALUES(${loanColumns.map((_, i) => `$${i + 1}`).join(',')}) RETURNING id`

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

// --- the records of many loans at once ---------------------------------------
// Each loan's records come in the order its own listing gives them.

/** Each loan's events, by date then id; every loan asked for has a list. */
export function listLoanEventsOf(loanIds: readonly number[]): Promise<Map<number, LoanEvent[]>> {
  return byLoan<LoanEventRow & { loan_id: number }, LoanEvent>(
    `SELECT loan_id,id,date,type,amount_cents,memo,escrow_cents FROM loan_events WHERE ${OF_LOANS} ORDER BY date, id`,
    loanIds,
    eventOf,
  )
}
