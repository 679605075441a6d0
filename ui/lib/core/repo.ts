// The interface's one way into quillory.db: a single database handle per run,
// the settings store and the audit log.
import { isHostFailure, sqlBatch, sqlExecute, sqlLoad, sqlSelect, type HostFailure, type SelectAnswer, type SqlValue } from './host'

export type { SqlValue }

export type Row = Record<string, unknown>

export interface ExecResult {
  rowsAffected: number
  lastInsertId: number
}

const DATABASE = 'sqlite:quillory.db'

// The pending load, kept for the run: a failed load stays failed until restart.
let database: Promise<string> | undefined

function getDatabase(): Promise<string> {
  database ??= sqlLoad(DATABASE)
  return database
}

// A select answers its column names once, then each row's values: far
// shorter than an object per row, and the length of an answer is what it
// costs to cross into the window.
/** The rows of a select's answer as objects keyed by column name, in column order. */
function rowsOf<T = Row>({ columns, rows }: SelectAnswer): T[] {
  // An assignment to "__proto__" would set the prototype, where a key read from JSON is a key like any other.
  if (columns.includes('__proto__'))
    return rows.map((values) => Object.fromEntries(columns.map((name, c) => [name, values[c]])) as T)
  const objects = new Array<T>(rows.length)
  for (let r = 0; r < rows.length; r++) {
    const values = rows[r]
    const row: Row = {}
    for (let c = 0; c < columns.length; c++) row[columns[c]] = values[c]
    objects[r] = row as T
  }
  return objects
}

/** Why the database could not be loaded this run, as the host refused it (its code with its text), or null once it is. */
export function databaseLoadFailure(): Promise<HostFailure | string | null> {
  return getDatabase().then(
    () => null,
    (failure: unknown) => (typeof failure === 'string' || isHostFailure(failure) ? failure : String(failure)),
  )
}

export async function query<T = Row>(sql: string, values: SqlValue[] = []): Promise<T[]> {
  const db = await getDatabase()
  return rowsOf<T>(await sqlSelect(db, sql, values))
}

export async function exec(sql: string, values: SqlValue[] = []): Promise<ExecResult> {
  const db = await getDatabase()
  const [rowsAffected, lastInsertId] = await sqlExecute(db, sql, values)
  return { rowsAffected, lastInsertId }
}

// --- batches -------------------------------------------------------------------

/**
 * A value that stands for what an earlier statement of the same batch returned,
 * its first row: with `column` that column's value, without it the row's JSON
 * text (an object in column order); null when that statement returned no row.
 */
export interface RowRef {
  row: number
  column?: string
}

export type BatchValue = SqlValue | RowRef

export interface Statement {
  sql: string
  values?: BatchValue[]
}

export interface StatementResult<T = Row> extends ExecResult {
  rows: T[]
}

/** The most statements one batch may hold, as the host bounds them. */
export const MAX_BATCH_STATEMENTS = 4096

export function rowRef(row: number, column?: string): RowRef {
  return column === undefined ? { row } : { row, column }
}

/**
 * Runs the statements in one transaction: all of them are written or none,
 * whatever fails or ends the program between them. One result per statement.
 */
export async function batch(statements: readonly Statement[]): Promise<StatementResult[]> {
  const db = await getDatabase()
  const answers = await sqlBatch(
    db,
    statements.map(({ sql, values }) => ({ query: sql, values: values ?? [] })),
  )
  return answers.map((answer) => ({ rowsAffected: answer.rowsAffected, lastInsertId: answer.lastInsertId, rows: rowsOf(answer) }))
}

// --- settings ----------------------------------------------------------------

// Keys are written into the statement text, so only these fixed ones are allowed.
export const SETTINGS_KEYS = ['paper', 'lender', 'last_backup'] as const
export type SettingsKey = (typeof SETTINGS_KEYS)[number]

function checkedKey(key: SettingsKey): SettingsKey {
  if (!SETTINGS_KEYS.includes(key)) throw new Error(`unknown settings key: ${String(key)}`)
  return key
}

/** The stored text of a key, or null when there is no row. */
export async function readSetting(key: SettingsKey): Promise<string | null> {
  const rows = await query<{ value: string }>(`SELECT value FROM settings WHERE key='${checkedKey(key)}'`)
  return rows.length > 0 ? rows[0].value : null
}

/** Replaces the stored text of a key whole. */
export async function writeSetting(key: SettingsKey, value: string): Promise<void> {
  await exec(
    `INSERT INTO settings(key,value) VALUES('${checkedKey(key)}',$1) ON CONFLICT(key) DO UPDATE SET value=excluded.value`,
    [value],
  )
}

/**
 * A JSON setting laid over its defaults: stored fields win, the defaults fill
 * the rest, stored fields the defaults lack survive. Invalid JSON fails.
 */
export async function loadJsonSetting<T extends object>(key: SettingsKey, defaults: Readonly<T>): Promise<T> {
  const text = await readSetting(key)
  const parsed: unknown = text === null ? {} : JSON.parse(text)
  const stored = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}
  return { ...defaults, ...stored } as T
}

export function saveJsonSetting(key: SettingsKey, value: object): Promise<void> {
  return writeSetting(key, JSON.stringify(value))
}

/** ISO-8601 UTC time of the last backup, or null when none was made. */
export function lastBackupAt(): Promise<string | null> {
  return readSetting('last_backup')
}

export function setLastBackup(iso: string): Promise<void> {
  return writeSetting('last_backup', iso)
}

// --- audit log -----------------------------------------------------------------

export type AuditAction =
  | 'account_created'
  | 'account_updated'
  | 'check_created'
  | 'entry_created'
  | 'check_printed'
  | 'check_reprinted'
  | 'voided'
  | 'entry_deleted'
  | 'check_number_reused'
  | 'contact_created'
  | 'contact_deleted'
  | 'loan_created'
  | 'loan_updated'
  | 'loan_deleted'
  | 'loan_event_added'
  | 'loan_event_deleted'
  | 'escrow_item_added'
  | 'escrow_item_updated'
  | 'escrow_item_deleted'
  | 'escrow_settings'
  | 'escrow_deposit'
  | 'escrow_disbursement'
  | 'escrow_refund'
  | 'escrow_event_deleted'

/** The statement that adds one audit row; its ids and detail may stand for an earlier statement's row. */
export function auditStatement(
  action: AuditAction,
  accountId: number | null | RowRef,
  txId: number | null | RowRef,
  detail: string | RowRef = '',
): Statement {
  return {
    sql: 'INSERT INTO audit_log(action,account_id,tx_id,detail) VALUES($1,$2,$3,$4)',
    values: [action, accountId ?? null, txId ?? null, detail],
  }
}

/** As `auditStatement`, but written only when the statement `when` refers to returned a row. */
export function auditWhenStatement(
  when: RowRef,
  action: AuditAction,
  accountId: number | null | RowRef,
  txId: number | null | RowRef,
  detail: string | RowRef = '',
): Statement {
  return {
    sql: 'INSERT INTO audit_log(action,account_id,tx_id,detail) SELECT $1,$2,$3,$4 WHERE $5 IS NOT NULL',
    values: [action, accountId ?? null, txId ?? null, detail, when],
  }
}

export async function writeAudit(
  action: AuditAction,
  accountId: number | null,
  txId: number | null,
  detail: string = '',
): Promise<void> {
  const { sql, values } = auditStatement(action, accountId, txId, detail)
  await exec(sql, values as SqlValue[])
}

// --- schema version ------------------------------------------------------------

/** The highest migration recorded as successful; 0 for none. */
export async function currentSchemaVersion(): Promise<number> {
  const rows = await query<{ version: number }>(
    'SELECT coalesce(max(version),0) AS version FROM migration_history WHERE success=1',
  )
  return rows[0].version
}
