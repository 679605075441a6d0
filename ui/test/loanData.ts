// Small loan records and audit-log reads for tests over the real database.
import { query } from '../lib/repo'
import type { LoanInput } from '../lib/loanRepo'

export function loanInput(fields: Partial<LoanInput> = {}): LoanInput {
  return {
    borrower_name: 'Ada Borrower',
    address1: '1 Main St',
    address2: '',
    city: 'Peoria',
    state: 'IL',
    zip: '61602',
    phone: '(309) 555-0100',
    email: '',
    notes: '',
    principal_cents: 1_000_000,
    annual_rate_pct: 6,
    origination_date: '2024-01-15',
    first_payment_date: '2024-02-15',
    term_months: 12,
    payment_cents: 86_066,
    day_count: '30/360',
    contact_id: null,
    ...fields,
  }
}

export interface AuditRow {
  action: string
  account_id: number | null
  tx_id: number | null
  detail: string
}

/** The id of the latest audit row, 0 for none; a mark for `auditAfter`. */
export async function auditMark(): Promise<number> {
  const rows = await query<{ id: number }>('SELECT coalesce(max(id),0) AS id FROM audit_log')
  return rows[0].id
}

/** The audit rows written after the mark, oldest first. */
export function auditAfter(mark: number): Promise<AuditRow[]> {
  return query<AuditRow>('SELECT action,account_id,tx_id,detail FROM audit_log WHERE id>$1 ORDER BY id', [mark])
}

export async function count(table: 'loans' | 'loan_events' | 'escrow_items' | 'escrow_events' | 'escrow_rates', loanId: number): Promise<number> {
  const column = table === 'loans' ? 'id' : 'loan_id'
  const rows = await query<{ n: number }>(`SELECT count(*) n FROM ${table} WHERE ${column}=$1`, [loanId])
  return rows[0].n
}
