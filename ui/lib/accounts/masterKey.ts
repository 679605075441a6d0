// Whether the master key in the keyring opens the account numbers stored: a
// key lost from the keyring, or a data folder brought from another computer,
// leaves them sealed under a key this computer does not hold.
import { computeAccountFingerprint, decryptField, getMasterKeyHex } from '../core/crypto'
import { failureCode } from '../core/failure'
import { query } from '../core/repo'

export type MasterKeyProblem = 'missing' | 'mismatch'

export const MASTER_KEY_MESSAGES: Readonly<Record<MasterKeyProblem, string>> = Object.freeze({
  missing:
    "The key that protects your account numbers is missing from this computer's keyring, so checks cannot be printed. Restoring a backup made on this computer (Backup page) brings it back; or enter the account numbers again under Accounts.",
  mismatch:
    "The key in this computer's keyring does not match the account numbers stored, so checks cannot be printed. A key that matches comes with a backup made on the computer where the numbers were entered: restoring it (Backup page) brings it here; or enter the account numbers again under Accounts.",
})

export class MasterKeyError extends Error {
  constructor(readonly problem: MasterKeyProblem) {
    super(MASTER_KEY_MESSAGES[problem])
  }
}

interface SealedRow {
  routing_number: string
  account_number_enc: string
  account_fingerprint: string | null
}

// A backup may be made of a database from before fingerprints.
async function sealedColumns(): Promise<string> {
  const [{ n }] = await query<{ n: number }>("SELECT count(*) n FROM pragma_table_info('accounts') WHERE name='account_fingerprint'")
  return `routing_number, account_number_enc, ${n > 0 ? 'account_fingerprint' : 'NULL AS account_fingerprint'}`
}

/** The key opens the number, and the number is the one its fingerprint was made from. */
async function opens(keyHex: string, row: SealedRow): Promise<boolean> {
  let number: string
  try {
    number = await decryptField(row.account_number_enc)
  } catch {
    return false
  }
  return row.account_fingerprint === null || (await computeAccountFingerprint(keyHex, row.routing_number, number)) === row.account_fingerprint
}

async function keyOrProblem(): Promise<string | MasterKeyProblem> {
  try {
    return await getMasterKeyHex()
  } catch (failure) {
    if (failureCode(failure) === 'master-key-missing') return 'missing'
    throw failure
  }
}

/**
 * Null when the key opens the stored numbers (one is enough: a single damaged
 * number is that account's own problem) or none is stored; asks the host for a
 * key only when numbers are stored, so a first start makes none before it needs one.
 */
export async function masterKeyProblem(): Promise<MasterKeyProblem | null> {
  const rows = await query<SealedRow>(`SELECT ${await sealedColumns()} FROM accounts WHERE account_number_enc <> '' ORDER BY id`)
  if (rows.length === 0) return null
  const key = await keyOrProblem()
  if (key === 'missing') return key
  for (const row of rows) if (await opens(key, row)) return null
  return 'mismatch'
}

/** Refuses, with the page's text, when the key cannot open this account's number. */
export async function assertAccountNumberOpens(accountId: number): Promise<void> {
  const [row] = await query<SealedRow>(`SELECT ${await sealedColumns()} FROM accounts WHERE id=$1`, [accountId])
  if (row === undefined || row.account_number_enc === '') return
  const key = await keyOrProblem()
  if (key === 'missing') throw new MasterKeyError(key)
  if (!(await opens(key, row))) throw new MasterKeyError((await masterKeyProblem()) ?? 'mismatch')
}
