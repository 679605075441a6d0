// What the backup page says: the passphrase rules, the steps of work under
// way and the display of counts, sizes and the age of the last backup.
import type { DataCounts } from './backup'
import { BACKUP_STEPS, type BackupStep } from './backupSteps'
import type { BackupHeader } from './backupFile'
import { counted } from '../core/counted'

const DAY_MS = 86_400_000
const STALE_AFTER_DAYS = 30

/** The first rule the passphrase breaks, or null. */
export function passphraseProblem(text: string): string | null {
  if (text.length < 10) return 'Use at least 10 characters (a few words works well)'
  const chars = [...text]
  if (chars.every((char) => char === chars[0])) return 'Choose something less repetitive'
  return null
}

export function countsLine(counts: DataCounts): string {
  return [
    counted(counts.accounts, 'bank account'),
    counted(counts.checks, 'check'),
    counted(counts.transactions - counts.checks, 'other register entry', 'other register entries'),
    counted(counts.loans, 'loan'),
    counted(counts.payments, 'loan entry', 'loan entries'),
    counted(counts.contacts, 'contact'),
  ].join(' · ')
}

/**
 * How long ago the last backup was made, in milliseconds; null when that is
 * unknown: none was made, the time cannot be read, or it lies in the future
 * (the clock was set back since), which says nothing of the backup's age.
 */
export function backupAgeMs(iso: string | null, now = Date.now()): number | null {
  const at = iso === null ? NaN : Date.parse(iso)
  return Number.isFinite(at) && at <= now ? now - at : null
}

/** Whole days since the last backup, rounded down; null when its age is unknown. */
export function daysSince(iso: string | null, now = Date.now()): number | null {
  const age = backupAgeMs(iso, now)
  return age === null ? null : Math.floor(age / DAY_MS)
}

/** A last backup that is missing or older than 30 days is shown as a warning. */
export function backupIsStale(iso: string | null, now = Date.now()): boolean {
  const days = daysSince(iso, now)
  return days === null || days > STALE_AFTER_DAYS
}

export function sizeInKb(bytes: number): number {
  return Math.round(bytes / 1024)
}

// A header is read before anything in the file is authenticated: any field
// may hold anything, and what cannot be shown reads "unknown".
const UNKNOWN = 'unknown'

export function localDateTime(iso: unknown): string {
  const at = typeof iso === 'string' ? new Date(iso) : null
  return at && Number.isFinite(at.getTime()) ? at.toLocaleString() : UNKNOWN
}

/** The line that describes a chosen backup from its header. */
export function headerLine(header: BackupHeader): string {
  const { created, appVersion, dbBytes } = header as { created: unknown; appVersion: unknown; dbBytes: unknown }
  const version = typeof appVersion === 'string' && appVersion !== '' ? appVersion : UNKNOWN
  const size = Number.isSafeInteger(dbBytes) && (dbBytes as number) >= 0 ? `${sizeInKb(dbBytes as number)} KB` : `${UNKNOWN} amount`
  return `Made ${localDateTime(created)} · Quillory ${version} · ${size} of data`
}

const STEP_TEXTS: Readonly<Record<BackupStep, string>> = {
  checking: 'checking your data',
  sealing: 'sealing it with the passphrase',
  writing: 'writing the file',
}

export const STEP_COUNT = BACKUP_STEPS.length

/** How many steps are finished while `step` is under way. */
export const stepsDone = (step: BackupStep): number => BACKUP_STEPS.indexOf(step)

/** The step under way and its place among them, as "Step 2 of 3: sealing it with the passphrase…". */
export function stepLine(step: BackupStep): string {
  return `Step ${stepsDone(step) + 1} of ${STEP_COUNT}: ${STEP_TEXTS[step]}…`
}
