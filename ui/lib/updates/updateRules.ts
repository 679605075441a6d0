// The update flow's rules without its state: when to check, what is kept
// between runs, when a backup must come first, and a download's progress.
import { backupAgeMs } from '../backup/backupText'
import { lastBackupAt } from '../core/repo'

export const LAST_CHECK_KEY = 'quillory_last_update_check'
export const SKIP_VERSION_KEY = 'quillory_skip_version'
export const BACKGROUND_FIRST_CHECK_MS = 2_000
export const BACKGROUND_CHECK_EVERY_MS = 86_400_000
const BACKUP_FRESH_MS = 86_400_000

// Local storage can be switched off; the values then live for this run only.
export function stored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    // kept in the state only
  }
}

// Only a backup known to be at most a day old lets an update go in without asking.
export async function backupIsFresh(): Promise<boolean> {
  let last: string | null
  try {
    last = await lastBackupAt()
  } catch {
    return false
  }
  const age = backupAgeMs(last)
  return age !== null && age <= BACKUP_FRESH_MS
}

// Progress in percent after `received` of `total` bytes; null without a size.
export function progressPercent(received: number, total: number): number | null {
  if (total <= 0) return null
  return Math.min(100, Math.round((received * 100) / total))
}

function eventData(message: unknown): { event: string; data: Record<string, unknown> } | null {
  if (message === null || typeof message !== 'object') return null
  const { event, data } = message as { event?: unknown; data?: unknown }
  if (typeof event !== 'string') return null
  return { event, data: data !== null && typeof data === 'object' ? (data as Record<string, unknown>) : {} }
}

function byteCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0
}

/**
 * Follows one download's channel events: each call takes an event and
 * answers the progress to show, or undefined when the event changes nothing.
 */
export function downloadProgress(): (message: unknown) => number | null | undefined {
  let total = 0
  let received = 0
  return (message) => {
    const parsed = eventData(message)
    if (parsed?.event === 'Started') {
      total = byteCount(parsed.data.contentLength)
    } else if (parsed?.event === 'Progress') {
      received += byteCount(parsed.data.chunkLength)
      return progressPercent(received, total)
    }
    return undefined
  }
}
