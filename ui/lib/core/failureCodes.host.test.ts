// Each failure code the interface switches on, made by the real host core
// from a real cause and carried through the bridge to what the page reads.
import { spawn, spawnSync } from 'node:child_process'
import { mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { eventually } from '../../test/eventually'
import { freshRun, stopRuns, type Run } from '../../test/freshRun'
import { rejection } from '../../test/rejection'
import { failureCode, failureText } from './failure'
import { unusableReason } from './unusableDatabase'

afterEach(stopRuns)

const sqlite = (file: string, sql: string) => expect(spawnSync('sqlite3', [file, sql]).status).toBe(0)

/** A home whose database the program made and closed, and the database's path. */
async function usedHome(): Promise<{ home: string; database: string }> {
  const r = await freshRun()
  await r.repo.exec("INSERT INTO contacts(name) VALUES('Kept')")
  await r.host.end()
  return { home: r.host.home, database: join(r.host.configDir, 'quillory.db') }
}

/** What the page is handed when the database does not load in `run`. */
async function loadRefusal(run: Run) {
  const failure = await run.repo.databaseLoadFailure()
  expect(failure).not.toBeNull()
  return { code: failureCode(failure), kind: unusableReason(failure).kind }
}

describe('the database refused at load', () => {
  it.each([
    ['database-damaged', 'damaged', (database: string) => writeFileSync(database, Buffer.alloc(8192, 'q'))],
    [
      'database-newer',
      'newer',
      (database: string) =>
        sqlite(database, "INSERT INTO migration_history(version,description,success,checksum,execution_time) VALUES(99,'later',1,'x',1)"),
    ],
    ['database-foreign', 'foreign', (database: string) => sqlite(database, 'CREATE TABLE extra(x)')],
    [
      'database-not-writable',
      'folder',
      (database: string) => {
        rmSync(database)
        mkdirSync(database)
      },
    ],
  ])('%s', async (code, kind, spoil) => {
    const { home, database } = await usedHome()
    rmSync(`${database}-wal`, { force: true })
    rmSync(`${database}-shm`, { force: true })
    spoil(database)
    expect(await loadRefusal(await freshRun(home))).toEqual({ code, kind })
  })

  it('database-locked, while another program holds it', async () => {
    const { home, database } = await usedHome()
    const holder = spawn('sqlite3', [database], { stdio: ['pipe', 'ignore', 'ignore'] })
    holder.stdin.write("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO contacts(name) VALUES('held');\n")
    try {
      // The holder takes its lock a moment after it starts; until then the load passes.
      await eventually(async () => expect(await loadRefusal(await freshRun(home))).toEqual({ code: 'database-locked', kind: 'locked' }))
    } finally {
      holder.stdin.end('ROLLBACK;\n')
      await new Promise((done) => holder.on('exit', done))
    }
  }, 60_000)
})

describe('failures met while working', () => {
  it('database-moved, when the data folder goes away under a running program', async () => {
    const r = await freshRun()
    await r.repo.exec("INSERT INTO contacts(name) VALUES('Before')")
    renameSync(r.host.configDir, `${r.host.configDir}-moved`)
    const refused = await rejection(r.repo.exec("INSERT INTO contacts(name) VALUES('After')"))
    expect(failureCode(refused)).toBe('database-moved')
    expect(failureText(refused)).toMatch(/^The data folder was moved, deleted or replaced .* What the system reported: The database in /)
    renameSync(`${r.host.configDir}-moved`, r.host.configDir)
  })

  it('master-key-missing, when the keyring lost the key of the numbers stored', async () => {
    const first = await freshRun()
    await first.repo.exec(
      "INSERT INTO accounts(name, holder_name, bank_name, routing_number, account_number_enc, account_last4) VALUES('Sealed', 'A', 'B', '011000015', 'c2VhbGVk', '0192')",
    )
    await first.host.end()
    const r = await freshRun(first.host.home, {})
    expect(failureCode(await rejection(r.invoke('master_key')))).toBe('master-key-missing')
  })
})
