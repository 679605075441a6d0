// Check data from an account and a register entry stored through the real schema.
import { afterEach, describe, expect, it } from 'vitest'
import { freshRun, stopRuns } from '../../test/freshRun'
import { checkData } from '../../test/checkFixtures'
import { checkAccountOf, type CheckEntryRow } from './accountBlock'
import type { CheckAccountRow } from './checkData'

afterEach(stopRuns)

async function run() {
  const started = await freshRun()
  const { buildCheckData, buildChecksData } = await import('./checkData')
  const { repo, crypto } = started

  async function addAccount(accountNumber: string, columns: Record<string, string | number | null> = {}): Promise<CheckAccountRow & { id: number }> {
    const values: Record<string, string | number | null> = {
      name: 'Household',
      holder_name: 'Ann Lee',
      holder_address1: '12 Elm St',
      holder_city: 'Springfield',
      holder_state: 'IL',
      holder_zip: '62701',
      bank_name: 'First Prairie Bank',
      bank_address1: '1 Main St',
      routing_number: '123456780',
      account_number_enc: await crypto.encryptField(accountNumber),
      account_last4: accountNumber.slice(-4),
      co_holders: '[{"joiner":"or","name":"Bo Lee"}]',
      ...columns,
    }
    const names = Object.keys(values)
    const { lastInsertId } = await repo.exec(
      `INSERT INTO accounts(${names.join(',')}) VALUES(${names.map((_, i) => `$${i + 1}`).join(',')})`,
      Object.values(values),
    )
    return (await repo.query<CheckAccountRow & { id: number }>('SELECT * FROM accounts WHERE id=$1', [lastInsertId]))[0]
  }

  // The fixture check's entry, of the given type and number.
  async function addEntry(accountId: number, type: string, checkNumber: number | null): Promise<CheckEntryRow> {
    const { date, payee, memo, amountCents } = checkData()
    const { lastInsertId } = await repo.exec(
      'INSERT INTO transactions(account_id,type,check_number,date,payee,memo,amount_cents,status) VALUES($1,$2,$3,$4,$5,$6,$7,$8)',
      [accountId, type, checkNumber, date, payee, memo, amountCents, 'queued'],
    )
    return (await repo.query<CheckEntryRow>('SELECT * FROM transactions WHERE id=$1', [lastInsertId]))[0]
  }

  return { ...started, buildCheckData, buildChecksData, addAccount, addEntry }
}

describe('buildCheckData', () => {
  it('opens the account number and fills the check from the stored rows', async () => {
    const { buildCheckData, addAccount, addEntry } = await run()
    const account = await addAccount('12-345 67')
    const entry = await addEntry(account.id, 'check', 1042)
    const data = await buildCheckData(entry, account)
    expect(data).toEqual({ ...checkData({ checkNumber: 1042 }), account: checkAccountOf(account, '12-345 67') })
    expect(data.account).toMatchObject({
      coHolders: [{ joiner: 'or', name: 'Bo Lee' }],
      holderLines: ['12 Elm St', 'Springfield, IL 62701'],
      bankLines: ['1 Main St'],
      bankWebsite: '',
      signatureDataUrl: null,
      accountNumber: '12-345 67',
    })
  })

  it('gives an entry without a check number the number 0', async () => {
    const { buildCheckData, addAccount, addEntry } = await run()
    const account = await addAccount('987654321')
    const entry = await addEntry(account.id, 'withdrawal', null)
    expect((await buildCheckData(entry, account)).checkNumber).toBe(0)
  })

  it('fails when the stored number was sealed under another master key', async () => {
    const first = await run()
    const account = await first.addAccount('12-345 67')
    const entry = await first.addEntry(account.id, 'check', 1001)
    await stopRuns()
    const other = await run()
    await expect(other.buildCheckData(entry, account)).rejects.toThrow()
  })

  it('fills every check of an account, in the given order, with the number opened once for all', async () => {
    const { buildChecksData, addAccount, addEntry } = await run()
    const account = await addAccount('12-345 67')
    const entries = [await addEntry(account.id, 'check', 1002), await addEntry(account.id, 'check', 1001)]
    const checks = await buildChecksData(entries, account)
    expect(checks.map((check) => check.checkNumber)).toEqual([1002, 1001])
    for (const check of checks) expect(check.account).toEqual(checkAccountOf(account, '12-345 67'))
  })
})
