// The check register: entries, balances, check numbers and the status machine
// a check passes through from the print queue to the bank. Every status change
// is one guarded statement, so a stale or repeated request cannot undo another.
import { checkNumberInUse, getAccount, MAX_CHECK_NUMBER, type AccountRow } from '../accounts/accounts'
import { assertAccountNumberOpens } from '../accounts/masterKey'
import { auditStatement, auditWhenStatement, batch, exec, MAX_BATCH_STATEMENTS, query, rowRef, type SqlValue, type Statement } from '../core/repo'
import { cleanText, directionControlProblem, foldQuotesSql, lookupText } from '../core/typedText'
import { dateProblem } from '../core/dates'

export type TxType = 'check' | 'deposit' | 'withdrawal' | 'ach' | 'transfer' | 'interest' | 'adjustment'
export type TxStatus = 'pending' | 'queued' | 'printed' | 'cleared' | 'voided'

/** One row of `transactions`, in the table's column order. */
export interface TransactionRow {
  id: number
  account_id: number
  type: TxType
  check_number: number | null
  date: string
  payee: string
  memo: string
  category: string
  amount_cents: number
  status: TxStatus
  printed_at: string | null
  cleared_at: string | null
  voided_at: string | null
  void_reason: string | null
  created_at: string
  contact_id: number | null
}

/** Labels in the order of the register's type selector. */
export const TX_TYPE_LABELS: Readonly<Record<TxType, string>> = Object.freeze({
  check: 'Check',
  deposit: 'Deposit',
  withdrawal: 'Withdrawal',
  ach: 'Epay/ACH',
  transfer: 'Transfer',
  interest: 'Interest',
  adjustment: 'Adjustment',
})

/** The types that reduce a balance. */
export const DEBIT_TYPES: readonly TxType[] = Object.freeze(['check', 'withdrawal', 'ach', 'transfer', 'adjustment'])

export interface NewTransaction {
  accountId: number
  type: TxType
  /** "yyyy-mm-dd" */
  date: string
  payee: string
  memo: string
  category: string
  amountCents: number
  /** The payee's address-book entry, if any. */
  contactId?: number | null
}

export interface TransactionFilter {
  accountId?: number
  status?: TxStatus | ''
  search?: string
}

export interface DeleteResult {
  deleted: number
  numbersReused: number[]
}

export function noSuchAccountMessage(accountId: number): string {
  return `There is no bank account with id ${accountId}`
}

/** What an entry does to its account's balance; queued and pending checks count. */
export function signedAmount(row: Pick<TransactionRow, 'type' | 'status' | 'amount_cents'>): number {
  if (row.status === 'voided') return 0
  return DEBIT_TYPES.includes(row.type) ? -row.amount_cents : row.amount_cents
}

const FOLDED_PAYEE = foldQuotesSql('payee')
const FOLDED_MEMO = foldQuotesSql('memo')

/**
 * The register's search: the entries whose payee or memo holds the typed text,
 * cleaned as typed text is stored, typographic quotes matching plain ones,
 * as a condition on parameter $`n` and that parameter's value; null for a
 * search that is empty once cleaned.
 */
export function searchCondition(typed: string, n: number): { condition: string; value: string } | null {
  const search = lookupText(typed)
  if (search === '') return null
  return { condition: `(${FOLDED_PAYEE} LIKE $${n} OR ${FOLDED_MEMO} LIKE $${n})`, value: `%${search}%` }
}

/** Newest first; the search looks in payee and memo. */
export function listTransactions(filter: TransactionFilter = {}): Promise<TransactionRow[]> {
  const conditions: string[] = []
  const values: SqlValue[] = []
  if (filter.accountId) {
    values.push(filter.accountId)
    conditions.push(`account_id=$${values.length}`)
  }
  if (filter.status) {
    values.push(filter.status)
    conditions.push(`status=$${values.length}`)
  }
  const search = searchCondition(filter.search ?? '', values.length + 1)
  if (search) {
    values.push(search.value)
    conditions.push(search.condition)
  }
  const where = conditions.length > 0 ? ` WHERE ${conditions.join(' AND ')}` : ''
  return query<TransactionRow>(`SELECT * FROM transactions${where} ORDER BY date DESC, id DESC`, values)
}

/** One entry by id; undefined when it is not there. */
export async function getTransaction(id: number): Promise<TransactionRow | undefined> {
  return (await query<TransactionRow>('SELECT * FROM transactions WHERE id=$1', [id]))[0]
}

/** How many entries have the status, over all accounts. */
export async function countTransactions(status: TxStatus): Promise<number> {
  const rows = await query<{ n: number }>('SELECT count(*) AS n FROM transactions WHERE status=$1', [status])
  return rows[0].n
}

/**
 * Each account's opening balance plus every entry that is not voided, in the
 * order given. The entries come summed by account, type and status in one
 * statement, so registers of thousands of entries are an answer of a few rows.
 */
export async function accountBalances(accounts: readonly Pick<AccountRow, 'id' | 'opening_balance_cents'>[]): Promise<number[]> {
  if (accounts.length === 0) return []
  const sums = await query<Pick<TransactionRow, 'account_id' | 'type' | 'status' | 'amount_cents'>>(
    'SELECT account_id,type,status,sum(amount_cents) AS amount_cents FROM transactions WHERE account_id IN (SELECT value FROM json_each($1)) GROUP BY account_id,type,status',
    [JSON.stringify(accounts.map((account) => account.id))],
  )
  const balances = new Map(accounts.map((account) => [account.id, account.opening_balance_cents]))
  for (const sum of sums) balances.set(sum.account_id, balances.get(sum.account_id)! + signedAmount(sum))
  return accounts.map((account) => balances.get(account.id)!)
}

export const CHECK_NUMBERS_USED_UP = `This account has used its check numbers up to ${MAX_CHECK_NUMBER.toLocaleString('en-US')}, the most a check prints. Set a lower next check number under Accounts.`

// Takes the account's next check number and advances it in one statement;
// never one the MICR line cannot carry.
const TAKE_CHECK_NUMBER =
  'UPDATE accounts SET next_check_number = next_check_number + 1 WHERE id=$1 AND next_check_number BETWEEN 1 AND $2 RETURNING next_check_number - 1 AS n'
const INSERT_ENTRY =
  'INSERT INTO transactions(account_id,type,check_number,date,payee,memo,category,amount_cents,status,contact_id) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING *'
// " #{number}" is left off for an entry that is not a check. A check left
// without a number (none could be taken) makes the detail NULL, which the
// column refuses, so the whole batch fails and no check is written unnumbered.
const AUDIT_NEW_ENTRY =
  "INSERT INTO audit_log(action,account_id,tx_id,detail) VALUES($1,$2,$3,$4 || CASE WHEN $6 THEN ' #' || $5 ELSE '' END)"

export function checkNumberInUseMessage(checkNumber: number): string {
  return `Check number ${checkNumber} is already used in this account's register. Set the account's next check number to an unused one under Accounts.`
}

/** A spreadsheet row pasted whole ("Pacific Gas⇥245.00") would print its other cells in the payee's name. */
export const PAYEE_HOLDS_TAB = 'The payee holds a tab, as a row pasted from a spreadsheet does. Keep only the name in the payee field.'

/** A rule a form breaks: its text, and the field at fault, which takes the focus. */
export interface FormFault<Field extends string> {
  text: string
  field: Field
}

/** Why an entry cannot be written as given, and in which field, or null: its date in the range every page takes, its texts in one order on screen and paper. */
export function entryFault(tx: Pick<NewTransaction, 'type' | 'date' | 'payee' | 'memo'>): FormFault<'date' | 'payee' | 'memo'> | null {
  const date = dateProblem(tx.date, tx.type === 'check' ? 'check date' : 'date of the entry')
  if (date !== null) return { text: date, field: 'date' }
  const payee = directionControlProblem('The payee', tx.payee) ?? (tx.payee.includes('\t') ? PAYEE_HOLDS_TAB : null)
  if (payee !== null) return { text: payee, field: 'payee' }
  const memo = directionControlProblem('The memo', tx.memo)
  return memo === null ? null : { text: memo, field: 'memo' }
}

/** Why an entry cannot be written as given, or null (see entryFault). */
export const entryProblem = (tx: Pick<NewTransaction, 'type' | 'date' | 'payee' | 'memo'>): string | null => entryFault(tx)?.text ?? null

/**
 * A check starts queued with the account's next number, any other entry
 * pending. The number, the entry and its audit row are written together, so
 * a check that cannot be written leaves the number where it was.
 * Payee and memo are stored as typed text is (composed, no invisible characters).
 * Returns the entry as written.
 */
export async function createTransaction(typed: NewTransaction): Promise<TransactionRow> {
  const problem = entryProblem(typed)
  if (problem !== null) throw new Error(problem)
  const tx = { ...typed, payee: cleanText(typed.payee), memo: cleanText(typed.memo) }
  const isCheck = tx.type === 'check'
  // No number is taken for a check that could not be printed for want of its key.
  if (isCheck) await assertAccountNumberOpens(tx.accountId)
  const statements: Statement[] = isCheck ? [{ sql: TAKE_CHECK_NUMBER, values: [tx.accountId, MAX_CHECK_NUMBER] }] : []
  const number = isCheck ? rowRef(0, 'n') : null
  const entry = statements.length
  statements.push(
    {
      sql: INSERT_ENTRY,
      values: [tx.accountId, tx.type, number, tx.date, tx.payee, tx.memo, tx.category, tx.amountCents, isCheck ? 'queued' : 'pending', tx.contactId ?? null],
    },
    {
      sql: AUDIT_NEW_ENTRY,
      values: [isCheck ? 'check_created' : 'entry_created', tx.accountId, rowRef(entry, 'id'), `${tx.type} ${tx.payee} ${tx.amountCents}c`, number, isCheck ? 1 : 0],
    },
  )
  let results
  try {
    results = await batch(statements)
  } catch (failure) {
    if (!isCheck) throw failure
    const account = await getAccount(tx.accountId)
    if (!account) throw new Error(noSuchAccountMessage(tx.accountId))
    if (!(account.next_check_number >= 1 && account.next_check_number <= MAX_CHECK_NUMBER)) throw new Error(CHECK_NUMBERS_USED_UP)
    if (await checkNumberInUse(tx.accountId, account.next_check_number)) throw new Error(checkNumberInUseMessage(account.next_check_number))
    throw failure
  }
  return results[entry].rows[0] as unknown as TransactionRow
}

/**
 * Marks the checks printed in one guarded statement: a first print takes only
 * checks still queued, a reprint only printed ones, so a repeated or racing
 * run cannot record one entry twice; the others are refused. One audit row
 * per check marked, in the order given. Returns the ids marked.
 */
export async function markPrinted(ids: readonly number[], reprint = false): Promise<number[]> {
  const asked = [...new Set(ids)]
  if (asked.length === 0) return []
  const from = reprint ? 'printed' : 'queued'
  const list = JSON.stringify(asked)
  // The audit rows go first, for the checks the update will take: in one
  // transaction both see the same rows.
  const [, marking] = await batch([
    {
      sql: "INSERT INTO audit_log(action,account_id,tx_id,detail) SELECT $1,NULL,j.value,'' FROM json_each($2) j WHERE j.value IN (SELECT id FROM transactions WHERE status=$3) ORDER BY j.key",
      values: [reprint ? 'check_reprinted' : 'check_printed', list, from],
    },
    {
      sql: "UPDATE transactions SET status='printed', printed_at=datetime('now') WHERE status=$1 AND id IN (SELECT value FROM json_each($2)) RETURNING id",
      values: [from, list],
    },
  ])
  const done = new Set(marking.rows.map((row) => row.id as number))
  return asked.filter((id) => done.has(id))
}

export async function dequeueCheck(id: number): Promise<void> {
  await exec("UPDATE transactions SET status='pending' WHERE id=$1 AND status='queued'", [id])
}

/** `printed_at` stays, so the check still counts as printed before. */
export async function requeueCheck(id: number): Promise<void> {
  await exec("UPDATE transactions SET status='queued' WHERE id=$1 AND type='check' AND status IN ('pending','printed')", [id])
}

/** Unclearing always lands on pending. */
export async function setCleared(id: number, cleared: boolean): Promise<void> {
  if (cleared)
    await exec("UPDATE transactions SET status=$1, cleared_at=datetime('now') WHERE id=$2 AND status != 'voided'", ['cleared', id])
  else await exec("UPDATE transactions SET status=$1, cleared_at=NULL WHERE id=$2 AND status != 'voided'", ['pending', id])
}

/** The check number stays with the voided row. */
export async function voidTransaction(id: number, reason: string): Promise<void> {
  await batch([
    { sql: "UPDATE transactions SET status='voided', voided_at=datetime('now'), void_reason=$1 WHERE id=$2", values: [reason, id] },
    auditStatement('voided', null, id, reason),
  ])
}

const DELETE_ENTRY = 'DELETE FROM transactions WHERE id=$1 RETURNING *'
// Judged on the row as the delete removed it (a check printed since it was read
// keeps its number), and only while the number is still the account's latest.
const GIVE_NUMBER_BACK =
  "UPDATE accounts SET next_check_number = next_check_number - 1 WHERE id=$1 AND next_check_number - 1 = $2 AND $3 = 'check' AND $4 IS NULL AND $5 IN ('queued','pending') RETURNING id"
const STATEMENTS_PER_DELETE = 4

/** An entry's delete with its audit row and the give-back of its number with its own. */
function deleteStatements(id: number, first: number): Statement[] {
  const deleted = (column?: string) => rowRef(first, column)
  return [
    { sql: DELETE_ENTRY, values: [id] },
    auditWhenStatement(deleted('id'), 'entry_deleted', deleted('account_id'), deleted('id'), deleted()),
    {
      sql: GIVE_NUMBER_BACK,
      values: [deleted('account_id'), deleted('check_number'), deleted('type'), deleted('printed_at'), deleted('status')],
    },
    auditWhenStatement(rowRef(first + 2, 'id'), 'check_number_reused', deleted('account_id'), deleted('id'), deleted('check_number')),
  ]
}

/**
 * Deletes the entries, highest check number first, so a run of an account's
 * latest unprinted numbers comes back whole; all of them with their audit rows
 * in one transaction (a very long list in several). An entry already gone
 * when its turn comes counts nothing.
 */
export async function deleteTransactions(ids: number[]): Promise<DeleteResult> {
  const result: DeleteResult = { deleted: 0, numbersReused: [] }
  const rows: TransactionRow[] = []
  for (const id of ids) {
    const found = await getTransaction(id)
    if (found) rows.push(found)
  }
  rows.sort((a, b) => (b.check_number ?? 0) - (a.check_number ?? 0))

  const perBatch = Math.floor(MAX_BATCH_STATEMENTS / STATEMENTS_PER_DELETE)
  for (let start = 0; start < rows.length; start += perBatch) {
    const part = rows.slice(start, start + perBatch)
    const results = await batch(part.flatMap(({ id }, k) => deleteStatements(id, k * STATEMENTS_PER_DELETE)))
    for (let k = 0; k < part.length; k++) {
      const [row] = results[k * STATEMENTS_PER_DELETE].rows as unknown as TransactionRow[]
      if (row === undefined) continue
      result.deleted += 1
      if (results[k * STATEMENTS_PER_DELETE + 2].rows.length > 0 && row.check_number !== null) result.numbersReused.push(row.check_number)
    }
  }
  return result
}
