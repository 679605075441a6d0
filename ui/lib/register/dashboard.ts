// The dashboard's two clock rules: when the backup reminder shows, and how far
// ahead a loan payment counts as due soon.

export const BACKUP_REMINDER_AFTER_MS = 2_592_000_000
export const DUE_SOON_MS = 604_800_000

/**
 * True when there is data and no backup within the last 30 days. A stored
 * time that does not read as a time shows no reminder.
 */
export function backupReminderDue(lastBackup: string | null, hasData: boolean, nowMs: number): boolean {
  if (!hasData) return false
  if (lastBackup === null) return true
  const at = Date.parse(lastBackup)
  return !Number.isNaN(at) && nowMs - at > BACKUP_REMINDER_AFTER_MS
}

/** The UTC calendar date seven times 24 hours from now: the last day a payment counts as due soon. */
export function dueCutoff(nowMs: number): string {
  return new Date(nowMs + DUE_SOON_MS).toISOString().slice(0, 10)
}
