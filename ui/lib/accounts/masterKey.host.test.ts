// The account-number key lost from the keyring, or not the one the numbers
// were sealed with, through the real host core: no key is made anew, nothing
// is sealed or numbered with another one, and a restore still brings it back.
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { accountForm } from '../../test/accountFixtures'
import { freshRun, stopRuns } from '../../test/freshRun'
import { makeTestHome } from '../../test/testHost'
import { rejectionText } from '../../test/rejection'

afterEach(stopRuns)

const KEY = '0123456789abcdef'.repeat(4)
const OTHER_KEY = 'fedcba9876543210'.repeat(4)
const PASS = 'river stone lantern'
const MASTER = 'account-number-master-key'

async function run(home: string, credentials?: Record<string, string>) {
  const started = await freshRun(home, credentials)
  const [masterKey, accounts, register, backup] = await Promise.all([
    import('./masterKey'),
    import('./accounts'),
    import('../register/register'),
    import('../backup/backup'),
  ])
  return {
    ...started,
    masterKey,
    accounts,
    register,
    backup,
    credential: (entry: string) => started.invoke<string | null>('test:credential', { entry }),
    scriptSave: (answer: string | null) => started.invoke('test:script_save', { answer }),
    scriptOpen: (answer: string | null) => started.invoke('test:script_open', { answer }),
  }
}

/** A home whose database holds one account sealed under KEY, and a backup file of it. */
async function sealedHome(): Promise<{ home: string; accountId: number; backupPath: string }> {
  const home = makeTestHome()
  const r = await run(home, { [MASTER]: KEY })
  const accountId = await r.accounts.saveAccount(accountForm({ accountNumber: '4455-0192-77' }))
  expect(await r.masterKey.masterKeyProblem()).toBeNull()
  const backupPath = join(home, 'Documents', 'made-here.qlrbak')
  await r.scriptSave(backupPath)
  await r.backup.backUpToFile(PASS)
  await r.host.end()
  return { home, accountId, backupPath }
}

const check = (accountId: number) => ({
  accountId,
  type: 'check' as const,
  date: '2026-03-01',
  payee: 'Ada',
  memo: '',
  category: '',
  amountCents: 1250,
})

describe('the master key', () => {
  it('is made on a first start, where no number is sealed yet', async () => {
    const r = await run(makeTestHome())
    expect(await r.masterKey.masterKeyProblem()).toBeNull()
    expect(r.sent('master_key')).toBe(0)
    await r.accounts.saveAccount(accountForm())
    expect(await r.credential(MASTER)).toMatch(/^[0-9a-f]{64}$/)
  })

  for (const [problem, credentials] of [
    ['missing', {}],
    ['mismatch', { [MASTER]: OTHER_KEY }],
  ] as const) {
    it(`${problem}: the pages are told, no check number is taken, no backup is sealed and no key is written`, async () => {
      const { home, accountId } = await sealedHome()
      const r = await run(home, credentials)
      expect(await r.masterKey.masterKeyProblem()).toBe(problem)
      const stored = await r.credential(MASTER)

      const before = await r.accounts.getAccount(accountId)
      expect(await rejectionText(r.register.createTransaction(check(accountId)))).toBe(r.masterKey.MASTER_KEY_MESSAGES[problem])
      expect((await r.accounts.getAccount(accountId))!.next_check_number).toBe(before!.next_check_number)
      expect(await r.repo.query('SELECT id FROM transactions')).toEqual([])
      // Entries that need no account number are still written.
      await r.register.createTransaction({ ...check(accountId), type: 'deposit' })

      const target = join(home, 'Documents', 'new.qlrbak')
      await r.scriptSave(target)
      expect(await rejectionText(r.backup.backUpToFile(PASS))).toBe(r.backup.backupKeyMessage(problem))
      expect(existsSync(target)).toBe(false)
      expect(readdirSync(r.host.configDir).filter((name) => name.startsWith('backup-tmp-'))).toEqual([])
      expect(await r.credential(MASTER)).toBe(stored)
    }, 120_000)
  }

  it("missing, by the user's choice: a new key, after which the numbers entered again open and checks are numbered", async () => {
    const { home, accountId } = await sealedHome()
    const r = await run(home)
    expect(await r.masterKey.masterKeyProblem()).toBe('missing')
    const key = await r.crypto.replaceLostMasterKey()
    expect(await r.credential(MASTER)).toBe(key)
    expect(key).not.toBe(KEY)
    // The old numbers stay sealed under the lost key until they are entered again.
    expect(await r.masterKey.masterKeyProblem()).toBe('mismatch')
    const stored = (await r.accounts.getAccount(accountId))!
    await r.accounts.saveAccount({ ...accountForm({ accountNumber: '4455-0192-77' }), id: accountId, next_check_number: stored.next_check_number })
    expect(await r.masterKey.masterKeyProblem()).toBeNull()
    expect((await r.register.createTransaction(check(accountId))).check_number).toBe(stored.next_check_number)
  }, 120_000)

  it('comes back with a restore of a backup made here, the current data kept as a plain copy', async () => {
    const { home, backupPath } = await sealedHome()
    const r = await run(home)
    expect(await r.masterKey.masterKeyProblem()).toBe('missing')
    await r.scriptOpen(backupPath)
    const opened = await r.backup.openBackup((await r.backup.pickBackupFile())!, PASS)
    const safety = await r.backup.restoreFromFile(opened, PASS)
    expect(safety).toMatch(/before-restore-.*\.db$/)
    expect(readFileSync(safety!).subarray(0, 15).toString()).toBe('SQLite format 3')
    expect(await r.credential(MASTER)).toBeNull()
    expect(await r.credential('pending-master-key')).toBe(KEY)
    await r.host.end()

    // The test host's store lives in memory: the next start gets the staged key again.
    const after = await run(home, { 'pending-master-key': KEY })
    expect(await after.credential(MASTER)).toBe(KEY)
    expect(await after.masterKey.masterKeyProblem()).toBeNull()
  }, 120_000)
})
