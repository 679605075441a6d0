// The register's reads through the host core, for an account of 10,000
// entries and one of 60: what the page reads to open (the summary and the
// first screen, at once) beside a read of every entry with its
// balances walked here, and a search's count and first screen.
// Run: QUILLORY_TESTHOST=<build>/quillory-testhost npx vitest bench --run bench/register-db.bench.ts
import { afterAll, bench, describe } from 'vitest'
import { startTestHost } from '../test/testHost'
import { newAccount } from '../test/accountFixtures'
import { fullRegister } from '../test/fullRegister'
import { exec } from '../lib/core/repo'
import { countShown, registerScreen, registerSummary } from '../lib/register/registerScreens'

const host = startTestHost()
afterAll(() => host.stop())

const TYPES = ['check', 'deposit', 'ach', 'withdrawal', 'check', 'transfer', 'check', 'interest']

async function seed(entries: number): Promise<number> {
  const account = await newAccount({ opening_balance_cents: 500_000 })
  // One statement per 500 rows: the values are numbers and fixed words made here.
  for (let first = 0; first < entries; first += 500) {
    const rows: string[] = []
    for (let i = first; i < Math.min(entries, first + 500); i++) {
      const day = new Date(Date.UTC(2016, 0, 1) + Math.floor(i / 3) * 86_400_000).toISOString().slice(0, 10)
      const status = i % 97 === 0 ? 'voided' : 'cleared'
      rows.push(`(${account},'${TYPES[i % TYPES.length]}','${day}','Payee ${i % 12}','${i % 5 === 0 ? `Invoice ${i}` : ''}',${1_000 + ((i * 7919) % 250_000)},'${status}')`)
    }
    await exec(`INSERT INTO transactions(account_id,type,date,payee,memo,amount_cents,status) VALUES ${rows.join(',')}`)
  }
  return account
}

const open = (account: number) => Promise.all([registerSummary(account), registerScreen(account, '', 0)])

for (const entries of [10_000, 60]) {
  const account = await seed(entries)
  describe(`register of ${entries} entries`, () => {
    bench('open: summary and first screen, at once', async () => {
      await open(account)
    })
    bench('summary alone (balance, entries, column widths)', async () => {
      await registerSummary(account)
    })
    bench('first screen alone', async () => {
      await registerScreen(account, '', 0)
    })
    bench('a search: count and first screen', async () => {
      await Promise.all([countShown(account, 'invoice 9'), registerScreen(account, 'invoice 9', 0)])
    })
    bench('every entry read with its balance walked (the read the page made before)', async () => {
      await fullRegister(account)
    })
  })
}
