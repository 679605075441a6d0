// Reading the audit log in tests: take a mark, act, then read what was written after it.
import { beforeEach } from 'vitest'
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

/**
 * For a test file: the audit rows written since the running test began, or
 * since `restart` was last awaited in it.
 */
export function useAuditLog(): { written: () => Promise<AuditRow[]>; restart: () => Promise<void> } {
  let mark = 0
  const restart = async () => {
    mark = await auditMark()
  }
  beforeEach(restart)
  return { written: () => auditAfter(mark), restart }
}

/** An audit row that names no account and no entry, as the loan tables write them. */
export const loanAuditRow = (action: string, detail: string): AuditRow => ({ action, account_id: null, tx_id: null, detail })
