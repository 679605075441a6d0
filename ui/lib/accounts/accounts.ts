// Bank accounts: the holder and bank blocks their checks print, with the
// account number sealed and fingerprinted so the same account exists once.
import { accountFingerprint, decryptField, encryptField } from '../core/crypto'
import { auditStatement, batch, exec, query, rowRef, type RowRef, type SqlValue, type Statement } from '../core/repo'
import { digitsOnly } from '../core/crypto'

/** One row of `accounts`, in the table's column order. */
export interface AccountRow {
  id: number
  name: string
  holder_name: string
  holder_address1: string
  holder_address2: string
  holder_city: string
  holder_state: string
  holder_zip: string
  holder_phone: string
  bank_name: string
  bank_address1: string
  bank_city: string
  bank_state: string
  bank_zip: string
  routing_number: string
  account_number_enc: string
  account_last4: string
  fractional_routing: string
  account_type: 'checking' | 'savings'
  next_check_number: number
  opening_balance_cents: number
  signature_data_url: string | null
  is_default: number
  is_active: number
  created_at: string
  updated_at: string
  co_holders: string
  bank_website: string
  print_bank_address: number
  print_bank_website: number
  account_fingerprint: string | null
}

/** The columns a save writes from the form; their order numbers the parameters. */
export const ACCOUNT_FIELDS = [
  'name',
  'holder_name',
  'holder_address1',
  'holder_address2',
  'holder_city',
  'holder_state',
  'holder_zip',
  'holder_phone',
  'bank_name',
  'bank_address1',
  'bank_city',
  'bank_state',
  'bank_zip',
  'routing_number',
  'fractional_routing',
  'account_type',
  'next_check_number',
  'opening_balance_cents',
  'signature_data_url',
  'co_holders',
  'bank_website',
  'print_bank_address',
  'print_bank_website',
  'is_default',
  'is_active',
] as const satisfies readonly (keyof AccountRow)[]

export type AccountField = (typeof ACCOUNT_FIELDS)[number]

/** What the accounts page saves; `accountNumber` is in clear and left empty to keep the stored one. */
export type AccountForm = Pick<AccountRow, AccountField> & {
  id?: number
  accountNumber: string
}

export interface FingerprintCollision {
  account: string
  sameAs: string
}

/** The form fields a save can find at fault. */
export type AccountFieldAtFault = 'routing_number' | 'accountNumber' | 'next_check_number'

/** A refused save that points at the field to correct. */
export class AccountSaveError extends Error {
  constructor(
    message: string,
    readonly field: AccountFieldAtFault,
  ) {
    super(message)
  }
}

export const ACCOUNT_NUMBER_REQUIRED = 'Account number is required'
/** Nine digits: the MICR line's check number field carries them, and so does every JavaScript number. */
export const MAX_CHECK_NUMBER = 999_999_999
export const NEXT_CHECK_NUMBER_INVALID = 'Next check number must be a whole number from 1 to 999,999,999'

export function nextCheckNumberUsedMessage(checkNumber: number): string {
  return `Check number ${checkNumber} is already used in this account's register. Enter a next check number that is not used yet.`
}

export function duplicateAccountMessage(existingName: string): string {
  return `That routing and account number are already set up as "${existingName}". The same account can only be added once.`
}

// Detail of `account_updated`: never the sealed number or the signature image.
const LEFT_OUT_OF_AUDIT: ReadonlySet<string> = new Set(['account_number_enc', 'signature_data_url'])

export function listAccounts(includeInactive = false): Promise<AccountRow[]> {
  const where = includeInactive ? '' : ' WHERE is_active=1'
  return query<AccountRow>(`SELECT * FROM accounts${where} ORDER BY is_default DESC, name`)
}

/** Whether a register entry of the account holds the check number. */
export async function checkNumberInUse(accountId: number, checkNumber: number): Promise<boolean> {
  const rows = await query('SELECT 1 FROM transactions WHERE account_id=$1 AND check_number=$2', [accountId, checkNumber])
  return rows.length > 0
}

export async function getAccount(id: number): Promise<AccountRow | undefined> {
  const rows = await query<AccountRow>('SELECT * FROM accounts WHERE id=$1', [id])
  return rows[0]
}

/**
 * The last four characters as typed, shown in lists. A number so short that
 * they would hold all of its digits keeps fewer, so it is never in clear.
 */
export function accountLast4(accountNumber: string): string {
  const digits = digitsOnly(accountNumber).length
  let tail = accountNumber.slice(-4)
  while (tail !== '' && digitsOnly(tail).length >= digits) tail = tail.slice(1)
  return tail
}

/** The fingerprint to store, or null when there is no number; fails on a duplicate. */
export async function assertUniqueAccount(form: AccountForm): Promise<string | null> {
  let accountNumber = form.accountNumber
  if (!accountNumber && form.id) {
    const stored = await getAccount(form.id)
    if (stored) accountNumber = await decryptField(stored.account_number_enc)
  }
  if (!accountNumber) return null
  const fingerprint = await accountFingerprint(form.routing_number, accountNumber)
  const same = await query<{ id: number; name: string }>(
    'SELECT id, name FROM accounts WHERE account_fingerprint = $1 AND id != $2',
    [fingerprint, form.id || 0],
  )
  if (same.length > 0) throw new AccountSaveError(duplicateAccountMessage(same[0].name), form.accountNumber ? 'accountNumber' : 'routing_number')
  return fingerprint
}

/** Fills the fingerprints still missing; accounts that collide stay without one and are reported. */
export async function backfillFingerprints(): Promise<FingerprintCollision[]> {
  const collisions: FingerprintCollision[] = []
  const rows = await query<AccountRow>('SELECT * FROM accounts WHERE account_fingerprint IS NULL')
  for (const row of rows) {
    try {
      const fingerprint = await accountFingerprint(row.routing_number, await decryptField(row.account_number_enc))
      const holder = await query<{ id: number; name: string }>(
        'SELECT id, name FROM accounts WHERE account_fingerprint = $1',
        [fingerprint],
      )
      if (holder.length > 0) collisions.push({ account: row.name, sameAs: holder[0].name })
      else await exec('UPDATE accounts SET account_fingerprint=$1 WHERE id=$2', [fingerprint, row.id])
    } catch {
      // An account whose number does not open under this key is left as it is;
      // the others are still filled.
    }
  }
  return collisions
}

const ASSIGNMENTS = ACCOUNT_FIELDS.map((field, i) => `${field}=$${i + 1}`).join(',')
const UPDATE_ACCOUNT = `UPDATE accounts SET ${ASSIGNMENTS}, updated_at=datetime('now')`
const INSERT_COLUMNS = [...ACCOUNT_FIELDS, 'account_number_enc', 'account_last4', 'account_fingerprint']
const INSERT_ACCOUNT = `INSERT INTO accounts(${INSERT_COLUMNS.join(',')}) VALUES(${INSERT_COLUMNS.map((_, i) => `$${i + 1}`).join(',')}) RETURNING id`

function auditDetail(row: AccountRow): string {
  return JSON.stringify(Object.fromEntries(Object.entries(row).filter(([column]) => !LEFT_OUT_OF_AUDIT.has(column))))
}

// Run after the saved account's own write: it clears every other flag only while
// the saved account still holds its own, so saves racing each other, or one that
// failed, leave exactly one default.
const KEEP_ONE_DEFAULT =
  'UPDATE accounts SET is_default=0 WHERE is_default=1 AND id!=$1 AND (SELECT is_default FROM accounts WHERE id=$1)=1'

/** A stored number of 0 or less would print as check 000000. */
function isNextCheckNumber(value: unknown): boolean {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1 && value <= MAX_CHECK_NUMBER
}

/** Inserts or updates an account and returns its id. */
export async function saveAccount(form: AccountForm): Promise<number> {
  if (!isNextCheckNumber(form.next_check_number)) throw new AccountSaveError(NEXT_CHECK_NUMBER_INVALID, 'next_check_number')
  // The next check would fail on the register's unique number.
  if (form.id && (await checkNumberInUse(form.id, form.next_check_number)))
    throw new AccountSaveError(nextCheckNumberUsedMessage(form.next_check_number), 'next_check_number')
  const fingerprint = await assertUniqueAccount(form)
  const values: SqlValue[] = ACCOUNT_FIELDS.map((field) => form[field])
  if (!form.id && !form.accountNumber) throw new AccountSaveError(ACCOUNT_NUMBER_REQUIRED, 'accountNumber')
  return form.id ? updateAccount(form, form.id, values, fingerprint) : insertAccount(form, values, fingerprint)
}

function keepOneDefault(form: AccountForm, id: number | RowRef): Statement[] {
  return form.is_default ? [{ sql: KEEP_ONE_DEFAULT, values: [id] }] : []
}

async function updateAccount(form: AccountForm, id: number, values: SqlValue[], fingerprint: string | null): Promise<number> {
  const stored = await getAccount(id)
  const audit = stored ? [auditStatement('account_updated', id, null, auditDetail(stored))] : []
  const tail: string[] = []
  if (form.accountNumber) {
    values.push(await encryptField(form.accountNumber), accountLast4(form.accountNumber), fingerprint)
    tail.push('account_number_enc', 'account_last4', 'account_fingerprint')
  } else if (fingerprint !== null) {
    values.push(fingerprint)
    tail.push('account_fingerprint')
  }
  const extra = tail.map((column, i) => `, ${column}=$${ACCOUNT_FIELDS.length + i + 1}`).join('')
  values.push(id)
  await batch([...audit, { sql: `${UPDATE_ACCOUNT}${extra} WHERE id=$${values.length}`, values }, ...keepOneDefault(form, id)])
  return id
}

async function insertAccount(form: AccountForm, values: SqlValue[], fingerprint: string | null): Promise<number> {
  values.push(await encryptField(form.accountNumber), accountLast4(form.accountNumber), fingerprint)
  const [inserted] = await batch([
    { sql: INSERT_ACCOUNT, values },
    auditStatement('account_created', rowRef(0, 'id'), null, `${form.name} · ${form.bank_name}`),
    ...keepOneDefault(form, rowRef(0, 'id')),
  ])
  return inserted.lastInsertId
}

/** Activation writes no audit row and keeps the default flag. */
export async function setAccountActive(id: number, active: boolean): Promise<void> {
  await exec('UPDATE accounts SET is_active=$1 WHERE id=$2', [active ? 1 : 0, id])
}
