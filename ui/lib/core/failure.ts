// What a page shows of a failure: an error's message, the user's words for a
// failure the host gave a code (with the host's own text after them), or the
// plain text the host and the SQL bridge reject with.
import { isHostFailure } from './host'

/** The codes the host gives the failures the interface tells apart. */
export const FAILURE_CODES = [
  'database-newer',
  'database-locked',
  'database-damaged',
  'database-not-writable',
  'database-foreign',
  'database-full',
  'database-moved',
  'master-key-missing',
  'keyring-failed',
] as const
export type FailureCode = (typeof FAILURE_CODES)[number]

// What happened, what was kept and what to do, for a failure met while working.
const FAILURE_WORDS: Readonly<Record<FailureCode, string>> = {
  'database-newer':
    'Your data was last used by a newer version of Quillory, which this version cannot read: nothing was changed. Install the newer version again.',
  'database-locked':
    'Another program is using your database (another Quillory, a backup or sync tool, a database browser): nothing was saved. Close it and try again.',
  'database-damaged': 'The database file is damaged: nothing more was saved to it. Restore your latest backup on the Backup page.',
  'database-not-writable':
    "Quillory cannot write to its data folder: nothing was saved. Make the folder writable by you (it may be read-only, belong to another user or lie on a disk that is gone), then try again.",
  'database-foreign':
    'Your database was changed by another program, so Quillory did not open it: nothing was changed in it. Restoring a backup replaces it.',
  'database-full': 'The disk holding your data is full: nothing was saved. Free some space and try again.',
  'database-moved':
    'The data folder was moved, deleted or replaced while Quillory was running: nothing more was saved. Put the folder back where it was and start Quillory again.',
  'master-key-missing':
    "The key that protects your account numbers is missing from this computer's keyring: nothing was changed. Restoring a backup made on this computer (Backup page) brings it back.",
  'keyring-failed':
    "This computer's keyring, which keeps the key to your account numbers, could not be used: nothing was changed. Unlock the keyring (or sign in to the desktop again) and try again.",
}

/** The failure's code when the host gave it one the interface knows. */
export function failureCode(failure: unknown): FailureCode | null {
  if (failure instanceof Error || !isHostFailure(failure)) return null
  return (FAILURE_CODES as readonly string[]).includes(failure.code) ? (failure.code as FailureCode) : null
}

/** The system's own text of a failure: an error's message, a coded failure's text, or the rejection itself. */
export function systemText(failure: unknown): string {
  if (failure instanceof Error || isHostFailure(failure)) return failure.message
  return String(failure)
}

export function failureText(failure: unknown): string {
  const code = failureCode(failure)
  if (code === null) return systemText(failure)
  return `${FAILURE_WORDS[code]} What the system reported: ${systemText(failure)}`
}
