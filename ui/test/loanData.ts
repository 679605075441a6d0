// Small loan records for tests over the real database.
import { workedLoanRow } from '../lib/loans/loan/fixtures/worked'
import { loanColumns, type LoanInput } from '../lib/loans/loanRepo'
import { query } from '../lib/core/repo'

/** The worked loan's saved columns, with `fields` over them. */
export function loanInput(fields: Partial<LoanInput> = {}): LoanInput {
  const saved = Object.fromEntries(loanColumns.map((column) => [column, workedLoanRow[column]])) as LoanInput
  return { ...saved, ...fields }
}

export async function count(table: 'loans' | 'loan_events' | 'escrow_items' | 'escrow_events' | 'escrow_rates', loanId: number): Promise<number> {
  const column = table === 'loans' ? 'id' : 'loan_id'
  const rows = await query<{ n: number }>(`SELECT count(*) n FROM ${table} WHERE ${column}=$1`, [loanId])
  return rows[0].n
}
