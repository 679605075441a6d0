// What a user can do about a database the host could not open, told from the
// host's text. A new reason the host gives is one more row.
export interface UnusableReason {
  /** What a restore does about it: refuse while held, copy a file it cannot read, or go ahead over a damaged one. */
  kind: 'newer' | 'locked' | 'damaged' | 'folder' | 'unknown'
  /** What is wrong and what to do, in the user's words. */
  advice: string
  /** Whether a restore from a backup is the way out. */
  restore: boolean
}

const REASONS: readonly { matches: RegExp; reason: UnusableReason }[] = [
  {
    matches: /does not know; it was made by a newer version/,
    reason: {
      kind: 'newer',
      advice:
        'The database was last used by a newer version of Quillory, which changed it in ways this version does not understand. Install the newer version again, or restore a backup made with this version.',
      restore: true,
    },
  },
  {
    matches: /database is locked|database table is locked/,
    reason: {
      kind: 'locked',
      advice:
        'Another program is holding the database (another Quillory, a backup or sync tool, a database browser). Close it and start Quillory again.',
      restore: false,
    },
  },
  {
    matches: /file is not a database|malformed|database file is empty|database file is cut off|failed its integrity check/,
    reason: {
      kind: 'damaged',
      advice: 'The database file is damaged and cannot be read. Restore your latest backup.',
      restore: true,
    },
  },
  {
    matches: /readonly|read-only|Permission denied|unable to open database file|unable to create the configuration folder/,
    reason: {
      kind: 'folder',
      advice:
        "Quillory cannot write to its data folder: it may be read-only, belong to another user, or the disk may be full or missing. Make the folder writable by you, then start Quillory again.",
      restore: false,
    },
  },
]

const UNKNOWN: UnusableReason = {
  kind: 'unknown',
  advice: 'The database cannot be opened. Restore your latest backup, or start Quillory again once the cause below is mended.',
  restore: true,
}

export function unusableReason(hostText: string): UnusableReason {
  return REASONS.find(({ matches }) => matches.test(hostText))?.reason ?? UNKNOWN
}
