// Backups and restores through the real host core: SQLite's integrity check
// and copy, the file-system scopes, the scripted dialogs, the credential store
// and the start-up swap of a staged restore.
import { spawn } from 'node:child_process'
import { copyFileSync, existsSync, lstatSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { accountForm } from '../../test/accountFixtures'
import { eventually } from '../../test/eventually'
import { freshRun, stopRuns, type Run } from '../../test/freshRun'
import { loanInput } from '../../test/loanData'
import { rejectionText } from '../../test/rejection'
import { BACKUP_MESSAGES, decryptBackup, encryptBackup } from './backupFile'

afterEach(stopRuns)

const PASS = 'river stone lantern'
const ACCOUNT_NUMBER = '4455-0192-77'

async function run(home?: string, credentials?: Record<string, string>) {
  const started = await freshRun(home, credentials)
  const [backup, accounts, loans] = await Promise.all([
    import('./backup'),
    import('../accounts/accounts'),
    import('../loans/loanRepo'),
  ])
  const { query, exec } = started.repo
  return {
    ...started,
    backup,
    // A restore as the page makes it: the file opened first, then staged.
    restore: async (path: string, passphrase: string) =>
      backup.restoreFromFile(await backup.openBackup(path, passphrase), passphrase),
    query,
    exec,
    saveAccount: accounts.saveAccount,
    getAccount: accounts.getAccount,
    saveLoan: loans.saveLoan,
    addLoanEvent: loans.addLoanEvent,
    scriptSave: (answer: string | null) => started.invoke('test:script_save', { answer }),
    scriptOpen: (answer: string | null) => started.invoke('test:script_open', { answer }),
    credential: (entry: string) => started.invoke<string | null>('test:credential', { entry }),
    configFiles: () => (existsSync(started.host.configDir) ? readdirSync(started.host.configDir).sort() : []),
    contactNames: async () => (await query<{ name: string }>('SELECT name FROM contacts ORDER BY id')).map((r) => r.name),
  }
}
type Started = Awaited<ReturnType<typeof run>>

async function addContact(r: Run, name: string): Promise<void> {
  await r.repo.exec('INSERT INTO contacts(name) VALUES($1)', [name])
}

/** One account with a sealed number, a check and two other entries, a loan with one payment, a contact. */
async function seed(r: Started, contact: string): Promise<number> {
  const accountId = await r.saveAccount(accountForm({ accountNumber: ACCOUNT_NUMBER }))
  for (const type of ['check', 'deposit', 'withdrawal'])
    await r.exec("INSERT INTO transactions(account_id,type,date,payee,amount_cents) VALUES($1,$2,'2026-03-01',$3,1250)", [
      accountId, type, contact,
    ])
  const loanId = await r.saveLoan(loanInput())
  await r.addLoanEvent(loanId, { date: '2026-02-01', type: 'payment', amountCents: 50000, escrowCents: 0, memo: '' })
  await addContact(r, contact)
  return accountId
}

const temporaryCopies = (r: Started) => r.configFiles().filter((name) => name.startsWith('backup-tmp-'))

/** What in the data folder (the folder included) is not the user's alone: files 0600, folders 0700. */
function openToOthers(folder: string): string[] {
  return ['', ...(readdirSync(folder, { recursive: true }) as string[])].flatMap((name) => {
    const info = lstatSync(join(folder, name))
    const mode = info.mode & 0o777
    return mode === (info.isDirectory() ? 0o700 : 0o600) ? [] : [`${name || '.'} ${mode.toString(8)}`]
  })
}

/** The text occurs in the bytes: SQLite keeps short texts as they are in its pages. */
const holds = (db: Uint8Array, text: string) => Buffer.from(db).includes(Buffer.from(text))

describe('dataCounts', () => {
  it('gives six zeros on an empty database and counts each kind of record', async () => {
    const r = await run()
    expect(await r.backup.dataCounts()).toEqual({ accounts: 0, checks: 0, transactions: 0, loans: 0, payments: 0, contacts: 0 })
    await seed(r, 'Ada Counted')
    expect(await r.backup.dataCounts()).toEqual({ accounts: 1, checks: 1, transactions: 3, loans: 1, payments: 1, contacts: 1 })
  })
})

describe('backing up to a file', () => {
  it('writes the sealed file where the save dialog says, records the time, and leaves no copy behind', async () => {
    const r = await run()
    await seed(r, 'Grace Before')
    const target = join(r.host.home, 'Documents', 'chosen.qlrbak')
    await r.scriptSave(target)
    const before = new Date().toISOString()
    const steps: string[] = []
    expect(await r.backup.backUpToFile(PASS, { onStep: (step) => steps.push(step) })).toBe(target)
    expect(steps).toEqual(['checking', 'sealing', 'writing'])

    const opened = await decryptBackup(new Uint8Array(readFileSync(target)), PASS)
    expect(opened.header).toMatchObject({ app: 'Quillory', format: 1, appVersion: '2.0.2', schemaVersion: 8 })
    expect(opened.header.kdf.iterations).toBe(600_000)
    expect(opened.header.created >= before).toBe(true)
    expect(opened.keyHex).toBe(await r.credential('account-number-master-key'))
    expect(opened.header.dbBytes).toBe(opened.db.length)
    expect(holds(opened.db, 'Grace Before')).toBe(true)
    const last = await r.repo.lastBackupAt()
    expect(last! >= opened.header.created).toBe(true)
    expect(temporaryCopies(r)).toEqual([])
    expect(openToOthers(r.host.configDir)).toEqual([])
  })

  it('a cancelled save dialog writes nothing, keeps the last backup time and removes the copy', async () => {
    const r = await run()
    await r.scriptSave(null)
    expect(await r.backup.backUpToFile(PASS)).toBeNull()
    expect(await r.repo.lastBackupAt()).toBeNull()
    expect(temporaryCopies(r)).toEqual([])
    expect(readdirSync(join(r.host.home, 'Documents'))).toEqual([])
  })

  it.each(['checking', 'sealing'])('cancelled while %s, it opens no dialog and leaves nothing behind', async (at) => {
    const r = await run()
    await seed(r, 'Never Saved')
    const target = join(r.host.home, 'Documents', 'chosen.qlrbak')
    await r.scriptSave(target)
    const stop = new AbortController()
    const steps: string[] = []
    const onStep = (step: string) => {
      steps.push(step)
      if (step === at) stop.abort()
    }
    expect(await r.backup.backUpToFile(PASS, { onStep, signal: stop.signal })).toBeNull()
    expect(steps).not.toContain('writing')
    expect(readdirSync(join(r.host.home, 'Documents'))).toEqual([])
    expect(await r.repo.lastBackupAt()).toBeNull()
    expect(temporaryCopies(r)).toEqual([])
    // The scripted answer is still there: the save dialog was never asked.
    expect(await r.backup.backUpToFile(PASS)).toBe(target)
  })

  it('a copy that fails half written, as on a full disk, leaves no file', async () => {
    const r = await run()
    await seed(r, 'Full Disk')
    // The host writes the copy, and its answer is turned into the failure a full disk gives.
    const { setTransport } = await import('../core/host')
    setTransport(async (command, headers, body) => {
      const answer = await r.host.transport(command, headers, body)
      if (command !== 'plugin:sql|execute' || !new TextDecoder().decode(body).includes('VACUUM INTO')) return answer
      expect(answer.ok).toBe(true)
      expect(temporaryCopies(r)).toHaveLength(1)
      return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('database or disk is full') }
    })
    expect(await rejectionText(r.backup.makeBackup(PASS))).toBe('database or disk is full')
    expect(temporaryCopies(r)).toEqual([])
  })

  it('a failure after the copy was made still removes it', async () => {
    const r = await run()
    expect(await rejectionText(r.backup.makeBackup(''))).toBe(BACKUP_MESSAGES.passphraseRequired)
    expect(temporaryCopies(r)).toEqual([])
  })
})

/** Changes one letter of an index entry on disk, so the index no longer matches its table. */
async function damageIndex(r: Started): Promise<string> {
  await addContact(r, 'Zelda Indexed')
  const [{ rootpage }] = await r.query<{ rootpage: number }>("SELECT rootpage FROM sqlite_master WHERE name='ix_contacts_name'")
  await r.host.end()
  expect(existsSync(join(r.host.configDir, 'quillory.db-wal'))).toBe(false)
  const file = join(r.host.configDir, 'quillory.db')
  const bytes = readFileSync(file)
  const pageSize = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16)
  const page = bytes.subarray((rootpage - 1) * pageSize, rootpage * pageSize)
  const at = page.indexOf('Zelda Indexed')
  expect(at).toBeGreaterThan(0)
  page[at] = 'Y'.charCodeAt(0)
  writeFileSync(file, bytes)
  return r.host.home
}

/** A sealed backup of `r`'s data whose database keeps its magic and length but holds garbage after its first page. */
async function sealedButDamaged(r: Started): Promise<Uint8Array> {
  const made = await decryptBackup(await r.backup.makeBackup(PASS), PASS)
  const db = new Uint8Array(made.db)
  const pageSize = Buffer.from(db).readUInt16BE(16)
  let seed = 7
  for (let i = pageSize; i < db.length; ++i) db[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24
  expect(db.length).toBe(made.db.length)
  return encryptBackup({ db, keyHex: made.keyHex, passphrase: PASS, schemaVersion: 8, appVersion: '2.0.2', iterations: 1000 })
}

describe('the integrity check', () => {
  it('refuses to back up a damaged database, but a restore goes ahead over it, keeping it aside', async () => {
    const source = await run()
    await seed(source, 'Kept Safe')
    const good = join(source.host.home, 'good.qlrbak')
    await source.scriptSave(good)
    await source.backup.backUpToFile(PASS)
    const sourceKey = await source.credential('account-number-master-key')

    const home = await damageIndex(await run())
    const r = await run(home)
    const check = await r.query<{ integrity_check: string }>('PRAGMA integrity_check')
    expect(check).not.toEqual([{ integrity_check: 'ok' }])

    expect(await rejectionText(r.backup.makeBackup(PASS))).toBe(
      'The database failed its integrity check, so a backup was not made. Nothing has been changed.',
    )
    copyFileSync(good, join(home, 'Documents', 'good.qlrbak'))
    await r.scriptOpen(join(home, 'Documents', 'good.qlrbak'))
    const path = await r.backup.pickBackupFile()
    // No safety backup can be made of it; the start-up swap keeps it as a replaced file.
    expect(await r.restore(path!, PASS)).toBeNull()
    expect(await r.credential('pending-master-key')).toBe(sourceKey)
    expect(r.configFiles()).toContain('restore-staged.db')
    expect(existsSync(join(r.host.configDir, 'backups')) ? readdirSync(join(r.host.configDir, 'backups')) : []).toEqual([])
    expect(temporaryCopies(r)).toEqual([])

    await r.host.end()
    const after = await run(home, { 'pending-master-key': sourceKey! })
    expect(await after.contactNames()).toEqual(['Kept Safe'])
    expect(after.configFiles().filter((name) => /^quillory\.replaced-\d+\.db$/.test(name))).toHaveLength(1)
  }, 120_000)

  it('a live database that cannot even be opened is restored over', async () => {
    const source = await run()
    await seed(source, 'Back Again')
    const good = join(source.host.home, 'good.qlrbak')
    await source.scriptSave(good)
    await source.backup.backUpToFile(PASS)

    const broken = await run()
    await broken.query('SELECT 1')
    await broken.host.end()
    const live = join(broken.host.configDir, 'quillory.db')
    const garbage = Buffer.alloc(readFileSync(live).length, 0x5a)
    Buffer.from('SQLite format 3\0').copy(garbage)
    writeFileSync(live, garbage)

    const r = await run(broken.host.home)
    expect(await rejectionText(r.backup.dataCounts())).toMatch(/malformed|not a database/)
    copyFileSync(good, join(r.host.home, 'Documents', 'good.qlrbak'))
    await r.scriptOpen(join(r.host.home, 'Documents', 'good.qlrbak'))
    expect(await r.restore((await r.backup.pickBackupFile())!, PASS)).toBeNull()
    const key = await r.credential('pending-master-key')
    expect(key).not.toBeNull()

    await r.host.end()
    const after = await run(r.host.home, { 'pending-master-key': key! })
    expect(await after.contactNames()).toEqual(['Back Again'])
  }, 120_000)

  it('refuses a sealed backup whose database is damaged before it can replace anything', async () => {
    const source = await run()
    await seed(source, 'Garbage Inside')
    const damaged = await sealedButDamaged(source)

    const r = await run()
    await addContact(r, 'Still Here')
    const path = join(r.host.home, 'Documents', 'damaged.qlrbak')
    writeFileSync(path, damaged)
    await r.scriptOpen(path)
    expect((await r.backup.readBackupHeader((await r.backup.pickBackupFile())!)).dbBytes).toBeGreaterThan(4096)
    expect(await rejectionText(r.restore(path, PASS))).toBe(
      'The database inside this backup is damaged, so it was not restored. Nothing has been changed.',
    )
    expect(await r.credential('pending-master-key')).toBeNull()
    await r.backup.cancelRestore()
    expect(r.configFiles()).not.toContain('restore-staged.db')

    // Started again, the live data is as it was.
    await r.host.end()
    const after = await run(r.host.home)
    expect(await after.contactNames()).toEqual(['Still Here'])
    expect(after.configFiles().filter((name) => name.startsWith('quillory.replaced-'))).toEqual([])
  }, 120_000)
})

describe('a run killed after the backup copy was made', () => {
  it('leaves the plaintext copy only until the next start, which removes it before the first request', async () => {
    const r = await run()
    await seed(r, 'Copied Once')
    const copy = join(r.host.configDir, `backup-tmp-${Date.now()}.db`)
    await r.exec(`VACUUM INTO '${copy}'`)
    await r.host.kill()
    expect(existsSync(copy)).toBe(true)

    const after = await run(r.host.home)
    await after.query('SELECT 1')
    expect(existsSync(copy)).toBe(false)
    expect(await after.contactNames()).toEqual(['Copied Once'])
  }, 60_000)
})

describe('restoring', () => {
  it('refuses a backup of a newer schema, {n} 9 and {m} 8, and writes nothing', async () => {
    const source = await run()
    await seed(source, 'From The Future')
    const made = await decryptBackup(await source.backup.makeBackup(PASS), PASS)
    const future = await encryptBackup({ db: made.db, keyHex: made.keyHex, passphrase: PASS, schemaVersion: 9,
      appVersion: '3.0.0', iterations: 1000 })
    const r = await run()
    const path = join(r.host.home, 'Documents', 'future.qlrbak')
    writeFileSync(path, future)
    await r.scriptOpen(path)
    expect(await r.backup.pickBackupFile()).toBe(path)
    await r.query('SELECT 1')
    const filesBefore = r.configFiles()

    expect(await rejectionText(r.restore(path, PASS))).toBe(
      'This backup was made by a newer version of Quillory (database version 9; this app understands up to 8). Update the app first.',
    )
    expect(r.configFiles()).toEqual(filesBefore)
    expect(await r.credential('pending-master-key')).toBeNull()
  })

  it('a wrong passphrase stages nothing and leaves the data as it was', async () => {
    const r = await run()
    await seed(r, 'Left Alone')
    const path = join(r.host.home, 'Documents', 'mine.qlrbak')
    await r.scriptSave(path)
    await r.backup.backUpToFile(PASS)
    const filesBefore = r.configFiles()
    expect(await rejectionText(r.restore(path, 'not the passphrase'))).toBe(BACKUP_MESSAGES.wrongPassphrase)
    await r.backup.cancelRestore()
    expect(r.configFiles()).toEqual(filesBefore)
    expect(await r.contactNames()).toEqual(['Left Alone'])
  })

  it('a version-5 backup is staged with a safety backup, swapped in at the next start and brought to version 8', async () => {
    // The backup: a database of the schema before co-holders, web addresses, bank-block flags and fingerprints.
    const old = await run()
    const oldAccount = await seed(old, 'Version Five')
    const oldKey = (await old.credential('account-number-master-key'))!
    for (const sql of [
      'DROP INDEX ux_accounts_fingerprint',
      'ALTER TABLE accounts DROP COLUMN account_fingerprint',
      'ALTER TABLE accounts DROP COLUMN print_bank_website',
      'ALTER TABLE accounts DROP COLUMN print_bank_address',
      'ALTER TABLE accounts DROP COLUMN bank_website',
      'ALTER TABLE accounts DROP COLUMN co_holders',
      'DELETE FROM migration_history WHERE version > 5',
    ])
      await old.invoke('test:trusted_sql', { sql })
    expect(await old.repo.currentSchemaVersion()).toBe(5)
    const backupPath = join(old.host.home, 'v5.qlrbak')
    await old.scriptSave(backupPath)
    await old.backup.backUpToFile(PASS)
    expect((await decryptBackup(new Uint8Array(readFileSync(backupPath)), PASS)).header.schemaVersion).toBe(5)
    expect(openToOthers(old.host.configDir)).toEqual([])

    // The machine it is restored on, with data of its own.
    const r = await run()
    await addContact(r, 'Here Before')
    const liveKey = await r.invoke<string>('master_key')
    const chosen = join(r.host.home, 'Downloads', 'v5.qlrbak')
    copyFileSync(backupPath, chosen)
    await r.scriptOpen(chosen)
    const picked = await r.backup.pickBackupFile()
    expect((await r.backup.readBackupHeader(picked!)).schemaVersion).toBe(5)
    const opened = await r.backup.openBackup(picked!, PASS)
    const steps: string[] = []
    const safety = (await r.backup.restoreFromFile(opened, PASS, (step) => steps.push(step)))!
    expect(steps).toEqual(['checking', 'sealing', 'writing'])
    // The opened backup is let go once staged.
    expect(opened.db.length).toBe(0)

    expect(safety).toMatch(/\/backups\/before-restore-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.qlrbak$/)
    expect(safety.startsWith(join(r.host.configDir, 'backups'))).toBe(true)
    expect(r.configFiles()).toContain('restore-staged.db')
    expect(await r.credential('pending-master-key')).toBe(oldKey)
    // The safety backup, its folder and the staged database are the user's alone.
    expect(openToOthers(r.host.configDir)).toEqual([])
    expect(temporaryCopies(r)).toEqual([])

    // The safety backup opens with the restore's passphrase and holds the data from before.
    const saved = await decryptBackup(new Uint8Array(readFileSync(safety)), PASS)
    expect(saved.keyHex).toBe(liveKey)
    expect(holds(saved.db, 'Here Before')).toBe(true)
    expect(holds(saved.db, 'Version Five')).toBe(false)

    // The next start: the host swaps the staged database and key in before the first request.
    await r.host.end()
    const after = await run(r.host.home, {
      'account-number-master-key': liveKey,
      'pending-master-key': oldKey,
    })
    expect(await after.contactNames()).toEqual(['Version Five'])
    expect(await after.repo.currentSchemaVersion()).toBe(8)
    expect(await after.credential('account-number-master-key')).toBe(oldKey)
    expect(await after.credential('pending-master-key')).toBeNull()
    const files = after.configFiles()
    expect(files).not.toContain('restore-staged.db')
    expect(files.filter((name) => /^quillory\.replaced-\d+\.db$/.test(name))).toHaveLength(1)
    expect(openToOthers(after.host.configDir)).toEqual([])
    // The restored key opens the restored account number.
    const account = await after.getAccount(oldAccount)
    expect(await after.crypto.decryptField(account!.account_number_enc)).toBe(ACCOUNT_NUMBER)
    expect(await after.backup.dataCounts()).toEqual({ accounts: 1, checks: 1, transactions: 3, loans: 1, payments: 1, contacts: 1 })
  }, 180_000)
})

describe('what a restore does with a live database it cannot use', () => {
  /** A home with a good backup file in Documents and a live database of its own. */
  async function withBackup(): Promise<{ r: Started; chosen: string }> {
    const source = await run()
    await seed(source, 'From Backup')
    const good = join(source.host.home, 'good.qlrbak')
    await source.scriptSave(good)
    await source.backup.backUpToFile(PASS)
    const r = await run()
    await addContact(r, 'Live Data')
    const chosen = join(r.host.home, 'Documents', 'good.qlrbak')
    copyFileSync(good, chosen)
    return { r, chosen }
  }

  it('of a newer version: keeps it as a plain byte copy, then restores', async () => {
    const { r, chosen } = await withBackup()
    await r.invoke('test:trusted_sql', {
      sql: "INSERT INTO migration_history(version,description,success,checksum,execution_time) VALUES(99,'later',1,'x',1)",
    })
    await r.host.end()
    const live = join(r.host.configDir, 'quillory.db')
    const after = await run(r.host.home)
    expect(await rejectionText(after.query('SELECT 1'))).toMatch(/migration 99/)
    const bytes = readFileSync(live)
    await after.scriptOpen(chosen)
    const safety = await after.restore((await after.backup.pickBackupFile())!, PASS)
    expect(safety).toMatch(/backups\/before-restore-[\dT-]+\.db$/)
    expect(readFileSync(safety!)).toEqual(bytes)
    expect(after.configFiles()).toContain('restore-staged.db')
  }, 120_000)

  it('whose safety backup cannot be written: the restored database staged before it is removed', async () => {
    const { r, chosen } = await withBackup()
    // A file where the folder of safety backups belongs: the safety backup fails after the staging began.
    writeFileSync(join(r.host.configDir, 'backups'), 'not a folder')
    await r.scriptOpen(chosen)
    const opened = await r.backup.openBackup((await r.backup.pickBackupFile())!, PASS)
    expect(await rejectionText(r.backup.restoreFromFile(opened, PASS))).toMatch(/backups\/before-restore-/)
    expect(opened.db.length).toBe(0)
    expect(r.configFiles()).not.toContain('restore-staged.db')
    expect(await r.credential('pending-master-key')).toBeNull()
    expect(await r.contactNames()).toEqual(['Live Data'])
  }, 120_000)

  it('held by another program: refuses until it is free, changing nothing', async () => {
    const { r, chosen } = await withBackup()
    await r.host.end()
    const live = join(r.host.configDir, 'quillory.db')
    const holder = spawn('sqlite3', ['-bail', live], { stdio: ['pipe', 'pipe', 'ignore'] })
    // The program starts only once the other one holds the file: started
    // first, it would open the database before the lock is taken.
    const held = new Promise<void>((done, failed) => {
      let said = ''
      holder.stdout.on('data', (chunk: Buffer) => {
        said += chunk.toString()
        if (said.includes('held')) done()
      })
      holder.on('exit', () => failed(new Error('sqlite3 ended before it held the database')))
    })
    holder.stdin.write("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO contacts(name) VALUES('held'); SELECT 'held';\n")
    try {
      await held
      const after = await run(r.host.home)
      await eventually(async () => expect(await rejectionText(after.query('SELECT 1'))).toMatch(/database is locked/))
      await after.scriptOpen(chosen)
      expect(await rejectionText(after.restore((await after.backup.pickBackupFile())!, PASS))).toBe(
        after.backup.LIVE_DATABASE_HELD,
      )
      expect(after.configFiles()).not.toContain('restore-staged.db')
      expect(await after.credential('pending-master-key')).toBeNull()
      expect(existsSync(join(after.host.configDir, 'backups')) ? readdirSync(join(after.host.configDir, 'backups')) : []).toEqual([])
    } finally {
      holder.stdin.end('ROLLBACK;\n')
      await new Promise((done) => holder.on('exit', done))
    }
  }, 120_000)
})
