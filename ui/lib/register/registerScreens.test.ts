// The register read a screen at a time through the real host core, held
// against a read of every entry: the same rows in the same order, each at the
// balance the full walk gives it, with entries of one day, voids, every type
// and status, a negative stretch and another account beside it.
import { beforeAll, describe, expect, it } from 'vitest'
import { newAccount } from '../../test/accountFixtures'
import { useFileHost } from '../../test/fileHost'
import { fullRegister, fullShown } from '../../test/fullRegister'
import { exec } from '../core/repo'
import type { TxStatus, TxType } from './register'
import { countShown, registerScreen, registerSummary, shownEntries, shownIds } from './registerScreens'

useFileHost()

const TYPES: TxType[] = ['check', 'deposit', 'withdrawal', 'ach', 'transfer', 'interest', 'adjustment']
const STATUSES: TxStatus[] = ['pending', 'queued', 'printed', 'cleared', 'voided']

async function store(accountId: number, type: TxType, date: string, payee: string, memo: string, cents: number, status: TxStatus) {
  const { lastInsertId } = await exec(
    'INSERT INTO transactions(account_id,type,check_number,date,payee,memo,amount_cents,status) VALUES($1,$2,NULL,$3,$4,$5,$6,$7)',
    [accountId, type, date, payee, memo, cents, status],
  )
  return lastInsertId
}

let account: number
let empty: number
beforeAll(async () => {
  account = await newAccount({ opening_balance_cents: -2_500 })
  empty = await newAccount({ opening_balance_cents: 123_456 })
  const other = await newAccount({ opening_balance_cents: 99_999_999 })
  // Ids do not follow the dates: a later insert may be an older entry, and
  // one day holds several entries, so the order is date, then id.
  const days = ['2024-03-01', '2024-01-15', '2024-03-01', '2024-02-29', '2024-01-15', '2024-03-01']
  for (let i = 0; i < 41; i++) {
    await store(account, TYPES[i % TYPES.length], days[i % days.length], i % 4 === 0 ? 'Rent 50% off' : `Payee ${i % 6}`,
      i % 5 === 0 ? `Memo_${i}` : '', i === 7 ? 1_234_567_890 : 100 + ((i * 7919) % 90_000), STATUSES[(i * 3) % STATUSES.length])
    if (i % 10 === 0) await store(other, 'deposit', days[i % days.length], 'Rent 50% off', '', 777, 'pending')
  }
})

describe('a register screen', () => {
  it.each(['', 'rent', 'RENT 50%', 'rent\u00a050%', 'payee\u30003', 'payee 3', 'memo_1', 'm_mo', '%', 'no such text'])(
    'with the search %j gives every shown row at its balance in the whole register, a screen at a time',
    async (search) => {
      const expected = await fullShown(account, search)
      expect(await countShown(account, search)).toBe(expected.length)
      const read = []
      for (let offset = 0; offset <= expected.length; offset += 7) read.push(...(await registerScreen(account, search, offset, 7)))
      expect(read).toEqual(expected)
      expect(await registerScreen(account, search, 0)).toEqual(expected.slice(0, 100))
    },
  )

  it('sums up the account as the full read does: balance, entries and the widths of the money columns', async () => {
    const full = await fullRegister(account)
    expect(full.rows.some((row) => row.balanceCents < 0) && full.rows.some((row) => row.entry.status === 'voided')).toBe(true)
    expect(await registerSummary(account)).toEqual({ balanceCents: full.balanceCents, entries: full.rows.length, widths: full.widths })
  })

  it('of an account without entries is empty, at its opening balance and with columns as wide as their headings', async () => {
    expect(await registerSummary(empty)).toEqual({ balanceCents: 123_456, entries: 0, widths: { payment: 7, deposit: 7, balance: 7 } })
    expect(await registerScreen(empty, '', 0)).toEqual([])
    expect(await countShown(empty, '')).toBe(0)
  })

  it('gives the ids of the shown rows, and the shown rows among some ids in their shown order', async () => {
    const shown = await fullShown(account, 'rent')
    expect(await shownIds(account, 'rent')).toEqual(shown.map((row) => row.entry.id))
    const some = [shown[3].entry.id, shown[0].entry.id, (await fullShown(account, 'payee 1'))[0].entry.id]
    expect(await shownIds(account, 'rent', some)).toEqual([shown[0].entry.id, shown[3].entry.id])
    expect(await shownEntries(account, 'rent', some)).toEqual([shown[0].entry, shown[3].entry])
  })
})
