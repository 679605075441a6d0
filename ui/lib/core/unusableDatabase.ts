// What a user can do about a database the host could not open, told by the
// code the host gave the failure. A new code the host gives is one more row.
import { failureCode, type FailureCode } from './failure'

export interface UnusableReason {
  /** What a restore does about it: refuse while held, copy a file it cannot read, or go ahead over a damaged one. */
  kind: 'newer' | 'locked' | 'damaged' | 'folder' | 'foreign' | 'full' | 'moved' | 'unknown'
  /** What is wrong and what to do, in the user's words. */
  advice: string
  /** Whether a restore from a backup is the way out. */
  restore: boolean
}

const FOLDER: UnusableReason = {
  kind: 'folder',
  advice:
    'Quillory cannot write to its data folder: it may be read-only, belong to another user, or lie on a disk that is missing. Make the folder writable by you, then start Quillory again.',
  restore: false,
}

const REASONS: Readonly<Partial<Record<FailureCode, UnusableReason>>> = {
  'database-newer': {
    kind: 'newer',
    advice:
      'The database was last used by a newer version of Quillory, which changed it in ways this version does not understand. Install the newer version again, or restore a backup made with this version.',
    restore: true,
  },
  'database-locked': {
    kind: 'locked',
    advice:
      'Another program is using your database (another Quillory, a backup or sync tool, a database browser). Close it and start Quillory again.',
    restore: false,
  },
  'database-damaged': {
    kind: 'damaged',
    advice: 'The database file is damaged and cannot be read. Restore your latest backup.',
    restore: true,
  },
  'database-not-writable': FOLDER,
  'database-foreign': {
    kind: 'foreign',
    advice:
      'The database was changed by another program in ways Quillory does not make, so it was not opened. Restore your latest backup; the changed file is kept beside it.',
    restore: true,
  },
  'database-full': {
    kind: 'full',
    advice: 'The disk holding your data is full, so the database could not be opened. Free some space and start Quillory again.',
    restore: false,
  },
  'database-moved': {
    kind: 'moved',
    advice: 'The data folder was moved or deleted while Quillory opened it. Put the folder back where it was and start Quillory again.',
    restore: false,
  },
}

const UNKNOWN: UnusableReason = {
  kind: 'unknown',
  advice: 'The database cannot be opened. Restore your latest backup, or start Quillory again once the cause below is mended.',
  restore: true,
}

export function unusableReason(failure: unknown): UnusableReason {
  const code = failureCode(failure)
  return (code && REASONS[code]) || UNKNOWN
}
