// The data layer against the real host core: SQL bridge, migrations, credential store.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { eventually } from '../../test/eventually'
import { freshRun, stopRuns } from '../../test/freshRun'
import { makeTestHome } from '../../test/testHost'
import { failureText, rejection } from '../../test/rejection'
import { PAPER_DEFAULTS } from '../checks/paper'

afterEach(stopRuns)

/** The processor time a process has used (user and system), in clock ticks. */
function processorTicks(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')
  return Number(fields[11]) + Number(fields[12])
}

describe('database handle on a fresh configuration folder', () => {
  it('creates quillory.db on the first query, in WAL mode, at schema version 8', async () => {
    const { host, repo, invoke, sent } = await freshRun()
    const file = join(host.configDir, 'quillory.db')
    await invoke('plugin:app|version')
    expect(existsSync(file)).toBe(false)

    expect(await repo.query('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }])
    expect(existsSync(file)).toBe(true)

    const tables = await repo.query<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    )
    expect(tables.map((t) => t.name)).toEqual([
      'accounts',
      'audit_log',
      'contacts',
      'escrow_events',
      'escrow_items',
      'escrow_rates',
      'loan_events',
      'loans',
      'migration_history',
      'settings',
      'transactions',
    ])
    // A column or index from each later migration shows each of them ran.
    const columns = async (table: string) =>
      (await repo.query<{ name: string }>('SELECT name FROM pragma_table_info($1)', [table])).map((c) => c.name)
    expect((await columns('accounts')).slice(-5)).toEqual([
      'co_holders',
      'bank_website',
      'print_bank_address',
      'print_bank_website',
      'account_fingerprint',
    ])
    expect(await columns('loans')).toContain('contact_id')
    expect((await columns('transactions')).at(-1)).toBe('contact_id')
    expect(await columns('escrow_events')).toContain('credits_installments')
    const indexes = await repo.query("SELECT name FROM sqlite_master WHERE type='index' AND name=$1", [
      'ux_accounts_fingerprint',
    ])
    expect(indexes).toHaveLength(1)

    const history = await repo.query('SELECT version, description, success FROM migration_history ORDER BY version')
    expect(history).toEqual([
      { version: 1, description: 'initial schema', success: 1 },
      { version: 2, description: 'loans', success: 1 },
      { version: 3, description: 'loan escrow', success: 1 },
      { version: 4, description: 'escrow rate history and prepayment credit', success: 1 },
      { version: 5, description: 'contacts', success: 1 },
      { version: 6, description: 'account co-holders and bank website', success: 1 },
      { version: 7, description: 'what the bank block on a check prints', success: 1 },
      { version: 8, description: 'account fingerprint (no duplicate accounts)', success: 1 },
    ])
    expect(await repo.currentSchemaVersion()).toBe(8)
    expect(sent('plugin:sql|load')).toBe(1)
  })
})

describe('query and exec', () => {
  it('keys rows by column name in the statement order, with integers, reals, text and null', async () => {
    const { repo } = await freshRun()
    const rows = await repo.query("SELECT 3 AS zeta, 'x' AS alpha, NULL AS mid, 1.5 AS real, 2.0 AS whole, 7 AS n")
    expect(rows).toEqual([{ zeta: 3, alpha: 'x', mid: null, real: 1.5, whole: 2, n: 7 }])
    expect(Object.keys(rows[0])).toEqual(['zeta', 'alpha', 'mid', 'real', 'whole', 'n'])

    const stored = await repo.query('SELECT * FROM audit_log')
    expect(stored).toEqual([])
    await repo.writeAudit('voided', null, 1, 'r')
    const [row] = await repo.query('SELECT * FROM audit_log')
    expect(Object.keys(row)).toEqual(['id', 'ts', 'action', 'account_id', 'tx_id', 'detail'])
  })

  // `before` is the answer as the host once wrote it, an object per row: the
  // rows must be exactly the objects JSON.parse made of it.
  it.each([
    {
      sql: "SELECT 3 AS zeta, 'x' AS alpha, NULL AS mid, 1.5 AS real, 2.0 AS whole, -0.0 AS neg, x'00ff' AS raw, 9007199254740993 AS big",
      before: '[{"zeta":3,"alpha":"x","mid":null,"real":1.5,"whole":2.0,"neg":-0.0,"raw":[0,255],"big":9007199254740993}]',
    },
    {
      sql: "SELECT 1 AS n, NULL AS t, x'' AS b UNION ALL SELECT NULL, 'b', x'0a' UNION ALL SELECT 3, '', NULL",
      before: '[{"n":1,"t":null,"b":[]},{"n":null,"t":"b","b":[10]},{"n":3,"t":"","b":null}]',
    },
    { sql: 'SELECT 1 AS a WHERE 0', before: '[]' },
    { sql: 'SELECT 1 AS a, 2 AS b, 3 AS a, NULL AS b, 5 AS c', before: '[{"a":3,"b":null,"c":5}]' },
    { sql: 'SELECT 1 AS b, 2 AS "2", 3 AS "1", 4 AS ""', before: '[{"b":1,"2":2,"1":3,"":4}]' },
    { sql: 'SELECT 1 AS "we""ird\\", 2 AS "é ☃"', before: '[{"we\\"ird\\\\":1,"é ☃":2}]' },
    { sql: `SELECT x'01' AS "__proto__", 2 AS x`, before: '[{"__proto__":[1],"x":2}]' },
    { sql: `SELECT 1 AS "__proto__"`, before: '[{"__proto__":1}]' },
  ])('gives back the same row objects as the answer of an object per row: $sql', async ({ sql, before }) => {
    const { repo } = await freshRun()
    const rows = await repo.query(sql)
    const expected: Record<string, unknown>[] = JSON.parse(before)
    // Equality tells -0 from 0 and an own "__proto__" key from none.
    expect(rows).toStrictEqual(expected)
    expect(rows.map((row) => Object.keys(row))).toEqual(expected.map((row) => Object.keys(row)))
    for (const row of rows) expect(Object.getPrototypeOf(row)).toBe(Object.prototype)
  })

  it.each([
    { value: 5, type: 'integer' },
    { value: -12, type: 'integer' },
    { value: 2 ** 53, type: 'integer' },
    { value: 5.5, type: 'real' },
    { value: -0.25, type: 'real' },
    { value: 1e20, type: 'real' },
    { value: 'text', type: 'text' },
    { value: '', type: 'text' },
    { value: null, type: 'null' },
  ])('binds $value as $type and reads it back', async ({ value, type }) => {
    const { repo, invoke } = await freshRun()
    expect(await repo.query('SELECT $1 AS v', [value])).toEqual([{ v: value }])
    // typeof is no function a page may call; the host's own statements bind alike.
    expect(await invoke('test:trusted_sql', { sql: 'SELECT typeof($1) AS t', values: [value] })).toEqual([{ t: type }])
  })

  it('binds parameters by number, a placeholder repeated', async () => {
    const { repo } = await freshRun()
    expect(await repo.query("SELECT $2 || '-' || $1 || '-' || $2 AS t, $3 + $3 AS twice", ['a', 'b', 21])).toEqual([
      { t: 'b-a-b', twice: 42 },
    ])
  })

  it('answers rows affected and the last insert id; a guarded update that matches nothing is no error', async () => {
    const { repo } = await freshRun()
    expect(await repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Ann'])).toEqual({ rowsAffected: 1, lastInsertId: 1 })
    expect(await repo.exec('INSERT INTO contacts(name, city) VALUES($1, $2)', ['Bob', null]).catch(failureText)).toMatch(
      /NOT NULL constraint failed: contacts\.city/,
    )
    expect(await repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Cy'])).toEqual({ rowsAffected: 1, lastInsertId: 2 })
    expect((await repo.exec("UPDATE contacts SET notes='n' WHERE id > $1", [0])).rowsAffected).toBe(2)
    expect((await repo.exec("UPDATE contacts SET notes='n' WHERE id = $1", [99])).rowsAffected).toBe(0)
    expect(await repo.query('SELECT count(*) n FROM transactions WHERE contact_id=$1', [1])).toEqual([{ n: 0 }])

    // Ids are not reused after the highest row is deleted.
    await repo.exec('DELETE FROM contacts WHERE id = $1', [2])
    expect((await repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Dee'])).lastInsertId).toBe(3)
  })

  it('runs an UPDATE with RETURNING through query and keeps its change', async () => {
    const { repo } = await freshRun()
    await repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Ann'])
    expect(await repo.query('UPDATE contacts SET notes=$1 WHERE id=$2 RETURNING id, notes', ['kept', 1])).toEqual([
      { id: 1, notes: 'kept' },
    ])
    expect(await repo.query('SELECT notes FROM contacts WHERE id=$1', [1])).toEqual([{ notes: 'kept' }])
  })

  it('rejects a failing statement with the bridge text and keeps serving', async () => {
    const { repo } = await freshRun()
    const err = await rejection(repo.query('SELEC 1'))
    expect(typeof err).toBe('string')
    expect(err).toMatch(/syntax error/)
    expect(await repo.query('SELECT 1 AS one')).toEqual([{ one: 1 }])
  })
})

describe('concurrency', () => {
  it('loads once for a first query and a simultaneous exec', async () => {
    const { repo, sent } = await freshRun()
    const [rows, result] = await Promise.all([
      repo.query('SELECT count(*) n FROM contacts'),
      repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Ann']),
    ])
    expect(rows).toHaveLength(1)
    expect(result.rowsAffected).toBe(1)
    await repo.query('SELECT 1')
    expect(sent('plugin:sql|load')).toBe(1)
  })

  it('answers 50 selects and executes in flight at once correctly', async () => {
    const { repo, sent } = await freshRun()
    const work = Array.from({ length: 50 }, (_, i) =>
      i % 2 === 0
        ? repo.exec('INSERT INTO contacts(name, notes) VALUES($1, $2)', [`c${i}`, String(i)]).then((r) => ({ i, r }))
        : repo.query<{ i: number; sq: number }>('SELECT $1 AS i, $1 * $1 AS sq', [i]).then((rows) => ({ i, rows })),
    )
    const answers = await Promise.all(work)
    const ids = new Map<number, number>()
    for (const answer of answers) {
      if ('rows' in answer) expect(answer.rows).toEqual([{ i: answer.i, sq: answer.i * answer.i }])
      else {
        expect(answer.r.rowsAffected).toBe(1)
        ids.set(answer.r.lastInsertId, answer.i)
      }
    }
    expect(ids.size).toBe(25)
    const stored = await repo.query<{ id: number; name: string; notes: string }>('SELECT id, name, notes FROM contacts')
    expect(stored).toHaveLength(25)
    for (const row of stored) {
      expect(row.name).toBe(`c${ids.get(row.id)}`)
      expect(row.notes).toBe(String(ids.get(row.id)))
    }
    expect(sent('plugin:sql|load')).toBe(1)
  })

  it('asks the host for the master key once for five first uses started together', async () => {
    const { crypto, sent } = await freshRun()
    const results = await Promise.all([
      crypto.encryptField('1234-5678'),
      crypto.accountFingerprint('011000015', '1234-5678'),
      crypto.encryptField('99'),
      crypto.accountFingerprint('011000015', '12345678'),
      crypto.encryptField(''),
    ])
    expect(results[1]).toBe(results[3])
    expect(await crypto.decryptField(results[0] as string)).toBe('1234-5678')
    expect(sent('master_key')).toBe(1)
  })
})

describe('settings', () => {
  it('stores the last backup time as plain text and gives it back exactly', async () => {
    const { repo } = await freshRun()
    expect(await repo.lastBackupAt()).toBeNull()
    const first = new Date(Date.UTC(2024, 4, 1, 13, 45, 10, 7)).toISOString()
    await repo.setLastBackup(first)
    expect(await repo.lastBackupAt()).toBe(first)
    await repo.setLastBackup('2025-01-02T03:04:05.006Z')
    expect(await repo.lastBackupAt()).toBe('2025-01-02T03:04:05.006Z')
    expect(await repo.query('SELECT key, value FROM settings')).toEqual([
      { key: 'last_backup', value: '2025-01-02T03:04:05.006Z' },
    ])
  })

  it('reads a JSON setting over its defaults and writes it back whole', async () => {
    const { repo } = await freshRun()
    const absent = await repo.loadJsonSetting('paper', PAPER_DEFAULTS)
    expect(absent).toEqual(PAPER_DEFAULTS)
    expect(absent).not.toBe(PAPER_DEFAULTS)

    await repo.writeSetting('paper', '{"checksPerPage":1,"legacy":"kept"}')
    const merged = await repo.loadJsonSetting('paper', PAPER_DEFAULTS)
    expect(merged).toEqual({ ...PAPER_DEFAULTS, checksPerPage: 1, legacy: 'kept' })
    expect(merged.background).toBe('blue')

    await repo.saveJsonSetting('paper', { ...merged, background: 'none' })
    expect(JSON.parse((await repo.readSetting('paper')) as string)).toEqual({
      ...PAPER_DEFAULTS,
      checksPerPage: 1,
      legacy: 'kept',
      background: 'none',
    })
    // A write replaces the value whole; the other keys stay apart.
    await repo.saveJsonSetting('lender', { name: 'A' })
    await repo.saveJsonSetting('lender', { city: 'B' })
    expect(await repo.readSetting('lender')).toBe('{"city":"B"}')
    expect((await repo.loadJsonSetting('paper', PAPER_DEFAULTS)).background).toBe('none')
  })

  it('fails on stored text that is not JSON and refuses keys outside the fixed list', async () => {
    const { repo } = await freshRun()
    await repo.writeSetting('lender', '{not json')
    expect(await rejection(repo.loadJsonSetting('lender', {}))).toBeInstanceOf(SyntaxError)
    expect(failureText(await rejection(repo.readSetting("x' OR '1'='1" as never)))).toMatch(/unknown settings key/)
  })
})

describe('audit log', () => {
  it('writes action, account, entry and detail with the current UTC time', async () => {
    const { repo } = await freshRun()
    const before = new Date().toISOString().slice(0, 19).replace('T', ' ')
    await repo.writeAudit('voided', null, 7, 'Voided')
    await repo.writeAudit('check_printed', null, 7)
    await repo.writeAudit('account_created', 3, null, 'Main · First Bank')
    const after = new Date(Date.now() + 1000).toISOString().slice(0, 19).replace('T', ' ')
    const rows = await repo.query<{ ts: string }>('SELECT id, ts, action, account_id, tx_id, detail FROM audit_log')
    expect(rows.map(({ ts: _, ...rest }) => rest)).toEqual([
      { id: 1, action: 'voided', account_id: null, tx_id: 7, detail: 'Voided' },
      { id: 2, action: 'check_printed', account_id: null, tx_id: 7, detail: '' },
      { id: 3, action: 'account_created', account_id: 3, tx_id: null, detail: 'Main · First Bank' },
    ])
    for (const { ts } of rows) {
      expect(ts).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
      expect(ts >= before && ts <= after).toBe(true)
    }
  })

  it('refuses a missing action and a null detail', async () => {
    const { repo } = await freshRun()
    expect(await rejection(repo.writeAudit(undefined as never, null, null))).toMatch(/NOT NULL constraint failed: audit_log\.action/)
    expect(await rejection(repo.writeAudit('voided', null, 1, null as never))).toMatch(/NOT NULL constraint failed: audit_log\.detail/)
    expect(await repo.query('SELECT count(*) n FROM audit_log')).toEqual([{ n: 0 }])
  })
})

describe('batch', () => {
  it('writes its statements together, a later one using the row an earlier one returned', async () => {
    const { repo } = await freshRun()
    const [contact, audit] = await repo.batch([
      { sql: "INSERT INTO contacts(name) VALUES('Ada') RETURNING id, name" },
      repo.auditStatement('contact_created', null, repo.rowRef(0, 'id'), repo.rowRef(0)),
    ])
    expect(contact).toEqual({ rowsAffected: 1, lastInsertId: 1, rows: [{ id: 1, name: 'Ada' }] })
    expect(audit.rows).toEqual([])
    expect(await repo.query('SELECT action, tx_id, detail FROM audit_log')).toEqual([
      { action: 'contact_created', tx_id: 1, detail: '{"id":1,"name":"Ada"}' },
    ])
  })

  it('writes none of them when one fails, with the failing statement\'s own text', async () => {
    const { repo } = await freshRun()
    const text = await rejection(
      repo.batch([{ sql: "INSERT INTO contacts(name) VALUES('Ada')" }, repo.auditStatement('voided', null, null, null as never)]),
    )
    expect(text).toMatch(/^NOT NULL constraint failed: audit_log\.detail/)
    expect(await repo.query('SELECT (SELECT count(*) FROM contacts) c, (SELECT count(*) FROM audit_log) a')).toEqual([{ c: 0, a: 0 }])
  })
})

describe('durability', () => {
  it('keeps every answered insert when the host is killed while inserts stream in', async () => {
    const first = await freshRun()
    await first.repo.query('SELECT 1')
    const answered = new Map<number, string>()
    let killing: Promise<void> | undefined
    let sent = 0
    // Each writer sends its next insert as soon as the last is answered, until
    // the kill at the 100th answer: the host dies with inserts arriving, however
    // fast it answers them.
    const writer = async () => {
      while (!killing) {
        const detail = `n${sent++}`
        try {
          const { lastInsertId } = await first.repo.exec('INSERT INTO audit_log(action, detail) VALUES($1, $2)', ['voided', detail])
          answered.set(lastInsertId, detail)
        } catch {
          return // the host has ended
        }
        if (answered.size >= 100) killing ??= first.host.kill()
      }
    }
    await Promise.all(Array.from({ length: 20 }, writer))
    await killing
    expect(answered.size).toBeGreaterThanOrEqual(100)

    const second = await freshRun(first.host.home)
    expect(await second.repo.query('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }])
    const rows = await second.repo.query<{ id: number; detail: string }>('SELECT id, detail FROM audit_log')
    const stored = new Map(rows.map((r) => [r.id, r.detail]))
    for (const [id, detail] of answered) expect(stored.get(id)).toBe(detail)
    expect(await second.repo.currentSchemaVersion()).toBe(8)
  })
})

describe('a failed load', () => {
  it('stays the handle for the run: every query and exec fails with the same text, without a new load', async () => {
    const first = await freshRun()
    await first.repo.currentSchemaVersion()
    // A history only a newer build could have written.
    await first.invoke('test:trusted_sql', {
      sql: 'INSERT INTO migration_history(version, description, success, checksum, execution_time) VALUES($1, $2, 1, $3, 0)',
      values: [99, 'from a newer build', 'x'],
    })
    await first.host.kill()

    const { repo, sent } = await freshRun(first.host.home)
    const failures = await Promise.all([
      rejection(repo.query('SELECT 1')),
      rejection(repo.exec('INSERT INTO contacts(name) VALUES($1)', ['Ann'])),
      rejection(repo.currentSchemaVersion()),
      rejection(repo.writeAudit('voided', null, 1)),
    ])
    expect(failures[0]).toEqual({ code: 'database-newer', message: expect.stringMatching(/migration 99/) })
    for (const failure of failures) expect(failure).toBe(failures[0])
    expect(await rejection(repo.lastBackupAt())).toBe(failures[0])
    expect(sent('plugin:sql|load')).toBe(1)
    expect(sent('plugin:sql|select') + sent('plugin:sql|execute')).toBe(0)
  })
})

describe('what a statement may not do', () => {
  it('refuses a stray BEGIN, so the writes after it are committed and survive a restart', async () => {
    const first = await freshRun()
    expect(await rejection(first.repo.exec('BEGIN'))).toBe(
      'transaction statements (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) are not allowed: each statement commits on its own',
    )
    for (const name of ['Ann', 'Bo', 'Cy']) await first.repo.exec('INSERT INTO contacts(name) VALUES($1)', [name])
    await first.invoke('restart_app').catch(() => undefined)
    const second = await freshRun(first.host.home)
    expect(await second.repo.query('SELECT name FROM contacts ORDER BY name')).toEqual([
      { name: 'Ann' },
      { name: 'Bo' },
      { name: 'Cy' },
    ])
  })

  it('makes the backup copy in the configuration folder, also when its path holds a quote, and nowhere else', async () => {
    const { host, repo, invoke } = await freshRun(makeTestHome("quillory-it's-"))
    const config = await invoke<string>('plugin:path|resolve_directory', { directory: 'AppConfig' })
    const copy = await invoke<string>('plugin:path|join', { paths: [config, 'backup-tmp-1700000000000.db'] })
    expect(copy).toContain("'")
    expect(await repo.query('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }])
    await repo.exec(`VACUUM INTO '${copy.replaceAll("'", "''")}'`)
    expect(existsSync(copy)).toBe(true)

    const webviewDb = join(host.home, '.local/share/com.brevik.quillory/webview/storage.db')
    for (const target of [join(host.tempDir, 'copy.db'), join(host.configDir, 'backups', 'copy.db'), webviewDb]) {
      const literal = `'${target.replaceAll("'", "''")}'`
      expect(await rejection(repo.exec(`VACUUM INTO ${literal}`))).toMatch(/^VACUUM INTO may write only a plain file name/)
      expect(await rejection(repo.exec(`ATTACH ${literal} AS other`))).toBe(
        'ATTACH and DETACH are not allowed: statements use only the loaded database',
      )
      expect(existsSync(target)).toBe(false)
    }
  })

  it('is stopped when the program ends, however long it would run', async () => {
    const { host, repo, invoke } = await freshRun()
    await repo.query('SELECT 1')
    const endless = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c'
    const idle = processorTicks(host.process.pid!)
    // invoke sends at once; the handle's query would send only after the input is closed.
    const runaway = rejection(invoke('plugin:sql|select', { db: 'sqlite:quillory.db', query: endless, values: [] }))
    // Running once the idle host has spent a tenth of a second of processor time: nothing else costs that much.
    await eventually(() => expect(processorTicks(host.process.pid!)).toBeGreaterThanOrEqual(idle + 10))
    const exited = new Promise((done) => host.process.on('exit', (code) => done(code)))
    host.process.stdin.end()
    expect(await exited).toBe(0)
    expect(await runaway).toMatch(/because the program is ending/)
  })
})
