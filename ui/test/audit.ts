// Reading the audit log in tests: take a mark, act, then read what was written after it.
import { query } from '../lib/core/repo'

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
