// What the loan tables' modules share: the audit detail of a record, and the
// rows of many loans read at once, one statement per table, whatever the
// number of loans: the dashboards read a whole portfolio in a few round trips.
import { query } from '../core/repo'

// An added or saved record as audited: the loan first, then the caller's fields
// in the caller's order (undefined ones drop out of the JSON).
export function recordDetail(loanId: number, record: object): string {
  return JSON.stringify({ loanId, ...record })
}

export const OF_LOANS = 'loan_id IN (SELECT value FROM json_each($1))'

/** Rows of several loans, each turned into its record, grouped by loan in the statement's order. */
export async function byLoan<R extends { loan_id: number }, T>(sql: string, loanIds: readonly number[], record: (row: R) => T): Promise<Map<number, T[]>> {
  const groups = new Map<number, T[]>(loanIds.map((id) => [id, []]))
  if (loanIds.length === 0) return groups
  for (const row of await query<R>(sql, [JSON.stringify(loanIds)])) groups.get(row.loan_id)?.push(record(row))
  return groups
}
