// The register against the real host core: entries, balances, check numbers,
// the guarded status machine and its audit rows.
import { describe, expect, it } from 'vitest'
import { auditAfter, auditMark } from '../../test/audit'
import { useFileHost } from '../../test/fileHost'
import { rejectionText } from '../../test/rejection'
import { newAccount } from '../../test/accountFixtures'
import { getAccount } from '../accounts/accounts'
import {
  accountBalances,
  CHECK_NUMBERS_USED_UP,
  createTransaction,
  DEBIT_TYPES,
  deleteTransactions,
  dequeueCheck,
  getTransaction,
  listTransactions,
  markPrinted,
  PAYEE_HOLDS_TAB,
  requeueCheck,
  setCleared,
  signedAmount,
  TX_TYPE_LABELS,
  voidTransaction,
  type NewTransaction,
  type TransactionRow,
  type TxStatus,
  type TxType,
} from './register'
import { setTransport } from '../core/host'
import { exec, query } from '../core/repo'

const getHost = useFileHost()

function entry(accountId: number, overrides: Partial<NewTransaction> = {}): NewTransaction {
  return { accountId, type: 'check', date: '2024-05-01', payee: 'Acme Co', memo: '', category: '', amountCents: 1250, ...overrides }
}

async function row(id: number): Promise<TransactionRow> {
  const rows = await query<TransactionRow>('SELECT * FROM transactions WHERE id=$1', [id])
  if (rows.length === 0) throw new Error(`entry ${id} missing`)
  return rows[0]
}

async function accountBalance(accountId: number): Promise<number> {
  const account = await getAccount(accountId)
  if (!account) throw new Error(`account ${accountId} missing`)
  return (await accountBalances([account]))[0]
}

async function nextNumber(accountId: number): Promise<number> {
  const account = await getAccount(accountId)
  if (!account) throw new Error(`account ${accountId} missing`)
  return account.next_check_number
}

describe('entry types', () => {
  it('labels the types in selector order and names the five that reduce a balance', () => {
    expect(Object.entries(TX_TYPE_LABELS)).toEqual([
      ['check', 'Check'],
      ['deposit', 'Deposit'],
      ['withdrawal', 'Withdrawal'],
      ['ach', 'Epay/ACH'],
      ['transfer', 'Transfer'],
      ['interest', 'Interest'],
      ['adjustment', 'Adjustment'],
    ])
    expect(DEBIT_TYPES).toEqual(['check', 'withdrawal', 'ach', 'transfer', 'adjustment'])
  })

  it.each<[TxType, TxStatus, number]>([
    ['check', 'queued', -500],
    ['check', 'pending', -500],
    ['check', 'printed', -500],
    ['withdrawal', 'cleared', -500],
    ['ach', 'pending', -500],
    ['transfer', 'pending', -500],
    ['adjustment', 'pending', -500],
    ['deposit', 'pending', 500],
    ['interest', 'cleared', 500],
    ['check', 'voided', 0],
    ['deposit', 'voided', 0],
  ])('a %s that is %s counts %i', (type, status, cents) => {
    expect(signedAmount({ type, status, amount_cents: 500 })).toBe(cents)
  })
})

describe('creating entries', () => {
  it('takes check 999,999,999, the most a check prints, and then refuses without taking a number', async () => {
    const accountId = await newAccount({ next_check_number: 999_999_999 })
    expect((await createTransaction(entry(accountId))).check_number).toBe(999_999_999)
    expect(await rejectionText(createTransaction(entry(accountId)))).toBe(CHECK_NUMBERS_USED_UP)
    expect(await nextNumber(accountId)).toBe(1_000_000_000)
    expect(await listTransactions({ accountId })).toHaveLength(1)
  })

  it.each<[string, Partial<NewTransaction>, string]>([
    ['a check dated in year 26', { date: '0026-12-18' }, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    ['a deposit dated 2200', { type: 'deposit', date: '2200-01-01' }, 'The date of the entry must be a date from 1900-01-01 to 2199-12-31'],
    ['a deposit without a date', { type: 'deposit', date: '' }, 'Enter the date of the entry'],
    ['a payee with an override', { payee: 'Bob Smith\u202e00.000,01\u202c' }, 'The payee holds a text direction control character (U+202E)'],
    ['a spreadsheet row as payee', { type: 'withdrawal', payee: 'Pacific Gas\t245.00' }, PAYEE_HOLDS_TAB],
  ])('refuses %s before it takes a number or writes anything', async (_, overrides, text) => {
    const accountId = await newAccount()
    expect(await rejectionText(createTransaction(entry(accountId, overrides)))).toContain(text)
    expect(await nextNumber(accountId)).toBe(1001)
    expect(await listTransactions({ accountId })).toEqual([])
  })

  it('stores payee and memo composed, invisible characters dropped', async () => {
    const accountId = await newAccount()
    const { id } = await createTransaction(entry(accountId, { type: 'deposit', payee: 'Jose\u0301\u200b', memo: 'a\u00adb' }))
    expect(await row(id)).toMatchObject({ payee: 'José', memo: 'ab' })
  })

  it('numbers a check, queues it and audits it with its number', async () => {
    const accountId = await newAccount()
    const before = await auditMark()
    const created = await createTransaction(entry(accountId, { payee: 'Jo Ray', amountCents: 4200, memo: 'rent' }))
    expect(created.check_number).toBe(1001)
    // The entry as written, so that no caller reads it back.
    expect(await row(created.id)).toEqual(created)
    expect(await row(created.id)).toMatchObject({
      account_id: accountId,
      type: 'check',
      check_number: 1001,
      date: '2024-05-01',
      payee: 'Jo Ray',
      memo: 'rent',
      amount_cents: 4200,
      status: 'queued',
      printed_at: null,
    })
    expect(await nextNumber(accountId)).toBe(1002)
    expect(await auditAfter(before)).toMatchObject([
      { action: 'check_created', account_id: accountId, tx_id: created.id, detail: 'check Jo Ray 4200c #1001' },
    ])
  })

  it('enters any other type as pending, without a number', async () => {
    const accountId = await newAccount()
    const before = await auditMark()
    const created = await createTransaction(entry(accountId, { type: 'deposit', payee: 'Payroll', amountCents: 99 }))
    expect(created.check_number).toBeNull()
    expect(await row(created.id)).toMatchObject({ type: 'deposit', check_number: null, status: 'pending' })
    expect(await nextNumber(accountId)).toBe(1001)
    expect(await auditAfter(before)).toMatchObject([
      { action: 'entry_created', account_id: accountId, tx_id: created.id, detail: 'deposit Payroll 99c' },
    ])
  })

  it('writes nothing for a check on an account that does not exist', async () => {
    const before = await auditMark()
    const [count] = await query<{ n: number }>('SELECT count(*) n FROM transactions')
    expect(await rejectionText(createTransaction(entry(987_654)))).toBe('There is no bank account with id 987654')
    expect((await query<{ n: number }>('SELECT count(*) n FROM transactions'))[0].n).toBe(count.n)
    expect(await auditAfter(before)).toEqual([])
  })

  it('leaves the number where it was when the insert is refused, so the next check takes it', async () => {
    const accountId = await newAccount()
    expect(await rejectionText(createTransaction(entry(accountId, { amountCents: -1 })))).toMatch(/CHECK constraint failed/)
    expect(await nextNumber(accountId)).toBe(1001)
    expect((await createTransaction(entry(accountId))).check_number).toBe(1001)
  })

  it('refuses a number another check already holds with a clear text, every try leaving the number as it was', async () => {
    const accountId = await newAccount()
    await createTransaction(entry(accountId))
    await exec('UPDATE accounts SET next_check_number=1001 WHERE id=$1', [accountId])
    for (let attempt = 0; attempt < 2; attempt++) {
      expect(await rejectionText(createTransaction(entry(accountId)))).toBe(
        "Check number 1001 is already used in this account's register. Set the account's next check number to an unused one under Accounts.",
      )
      expect(await nextNumber(accountId)).toBe(1001)
    }
    expect(await listTransactions({ accountId })).toHaveLength(1)
  })

  it('hands 20 checks created at once 20 distinct consecutive numbers', async () => {
    const accountId = await newAccount({ next_check_number: 3001 })
    const created = await Promise.all(Array.from({ length: 20 }, (_, i) => createTransaction(entry(accountId, { payee: `P${i}` }))))
    const numbers = created.map((c) => c.check_number).sort((a, b) => (a ?? 0) - (b ?? 0))
    expect(numbers).toEqual(Array.from({ length: 20 }, (_, i) => 3001 + i))
    expect(await nextNumber(accountId)).toBe(3021)
    for (const c of created) expect((await row(c.id)).check_number).toBe(c.check_number)
  })
})

// --- the status machine ---------------------------------------------------------

const OLD = '2000-01-01 00:00:00'
const NOW = Symbol('now')
type Expected = { [K in keyof TransactionRow]?: TransactionRow[K] | typeof NOW }

// Brings a new entry to a prior state, with its timestamps set to a known old
// time so that a kept value and a new one can be told apart.
const PRIOR: Record<string, (accountId: number) => Promise<number>> = {
  'queued check': async (accountId) => (await createTransaction(entry(accountId))).id,
  'pending check': async (accountId) => {
    const id = await PRIOR['queued check'](accountId)
    await dequeueCheck(id)
    return id
  },
  'printed check': async (accountId) => {
    const id = await PRIOR['queued check'](accountId)
    await markPrinted([id])
    await exec('UPDATE transactions SET printed_at=$1 WHERE id=$2', [OLD, id])
    return id
  },
  'cleared check': async (accountId) => {
    const id = await PRIOR['printed check'](accountId)
    await setCleared(id, true)
    await exec('UPDATE transactions SET cleared_at=$1 WHERE id=$2', [OLD, id])
    return id
  },
  'voided check': async (accountId) => {
    const id = await PRIOR['printed check'](accountId)
    await voidTransaction(id, 'old reason')
    await exec('UPDATE transactions SET voided_at=$1 WHERE id=$2', [OLD, id])
    return id
  },
  'pending deposit': async (accountId) => (await createTransaction(entry(accountId, { type: 'deposit' }))).id,
}

type Operation = (id: number) => Promise<void>
const OPERATIONS: Record<string, Operation> = {
  markPrinted: async (id) => void (await markPrinted([id])),
  'markPrinted reprint': async (id) => void (await markPrinted([id], true)),
  dequeueCheck,
  requeueCheck,
  'setCleared clear': (id) => setCleared(id, true),
  'setCleared unclear': (id) => setCleared(id, false),
  voidTransaction: (id) => voidTransaction(id, 'wrong payee'),
}

const printedAudit = { action: 'check_printed', account_id: null, detail: '' }
const reprintedAudit = { action: 'check_reprinted', account_id: null, detail: '' }

const MACHINE: [string, string, Expected, object[]][] = [
  ['queued check', 'markPrinted', { status: 'printed', printed_at: NOW }, [printedAudit]],
  ['printed check', 'markPrinted reprint', { printed_at: NOW }, [reprintedAudit]],
  // A first print takes only queued checks, a reprint only printed ones: a
  // second run over the same entries records nothing.
  ['printed check', 'markPrinted', {}, []],
  ['pending check', 'markPrinted', {}, []],
  ['cleared check', 'markPrinted', {}, []],
  ['queued check', 'markPrinted reprint', {}, []],
  ['voided check', 'markPrinted reprint', {}, []],
  ['queued check', 'dequeueCheck', { status: 'pending' }, []],
  ['printed check', 'dequeueCheck', {}, []],
  ['pending check', 'requeueCheck', { status: 'queued' }, []],
  ['printed check', 'requeueCheck', { status: 'queued' }, []],
  ['cleared check', 'requeueCheck', {}, []],
  ['voided check', 'requeueCheck', {}, []],
  ['pending deposit', 'requeueCheck', {}, []],
  ['queued check', 'setCleared clear', { status: 'cleared', cleared_at: NOW }, []],
  ['pending deposit', 'setCleared clear', { status: 'cleared', cleared_at: NOW }, []],
  ['cleared check', 'setCleared clear', { cleared_at: NOW }, []],
  ['voided check', 'setCleared clear', {}, []],
  ['cleared check', 'setCleared unclear', { status: 'pending', cleared_at: null }, []],
  ['printed check', 'setCleared unclear', { status: 'pending' }, []],
  ['voided check', 'setCleared unclear', {}, []],
  ['queued check', 'voidTransaction', { status: 'voided', voided_at: NOW, void_reason: 'wrong payee' }, [{ action: 'voided', account_id: null, detail: 'wrong payee' }]],
  ['cleared check', 'voidTransaction', { status: 'voided', voided_at: NOW, void_reason: 'wrong payee' }, [{ action: 'voided', account_id: null, detail: 'wrong payee' }]],
  ['voided check', 'voidTransaction', { voided_at: NOW, void_reason: 'wrong payee' }, [{ action: 'voided', account_id: null, detail: 'wrong payee' }]],
]

describe('status machine', () => {
  it.each(MACHINE)('%s, %s', async (prior, operation, changes, audit) => {
    const accountId = await newAccount()
    const id = await PRIOR[prior](accountId)
    const before = await row(id)
    const auditBefore = await auditMark()
    const nextBefore = await nextNumber(accountId)

    await OPERATIONS[operation](id)

    const after = await row(id)
    for (const column of Object.keys(before) as (keyof TransactionRow)[]) {
      const expected = changes[column]
      if (expected === NOW) {
        expect(after[column], column).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
        expect(after[column], column).not.toBe(OLD)
      } else if (column in changes) expect(after[column], column).toBe(expected)
      else expect(after[column], column).toBe(before[column])
    }
    expect(await auditAfter(auditBefore)).toMatchObject(audit.map((a) => ({ ...a, tx_id: id })))
    expect(await nextNumber(accountId)).toBe(nextBefore)
  })

  it('marks the queued ones of the ids given and audits each of them in the order given', async () => {
    const accountId = await newAccount()
    const a = await PRIOR['queued check'](accountId)
    const b = await PRIOR['queued check'](accountId)
    const printed = await PRIOR['printed check'](accountId)
    const before = await auditMark()
    expect(await markPrinted([b, 999_999, printed, a, b])).toEqual([b, a])
    expect((await auditAfter(before)).map((r) => [r.action, r.tx_id, r.detail])).toEqual([
      ['check_printed', b, ''],
      ['check_printed', a, ''],
    ])
    expect([(await row(a)).status, (await row(b)).status]).toEqual(['printed', 'printed'])
    expect((await row(printed)).printed_at).toBe(OLD)
  })

  it('keeps the printed time of a printed check through clearing and unclearing', async () => {
    const id = await PRIOR['printed check'](await newAccount())
    await setCleared(id, true)
    await setCleared(id, false)
    expect(await row(id)).toMatchObject({ status: 'pending', printed_at: OLD, cleared_at: null })
  })
})

// --- deleting and giving numbers back ---------------------------------------------

describe('deleting entries', () => {
  it.each([
    ['queued check', [1001]],
    ['pending check', [1001]],
    ['printed check', []],
    ['cleared check', []],
    ['voided check', []],
    ['pending deposit', []],
  ])('a latest %s gives back %j', async (prior, reused) => {
    const accountId = await newAccount()
    const id = await PRIOR[prior](accountId)
    const nextBefore = await nextNumber(accountId)
    expect(await deleteTransactions([id])).toEqual({ deleted: 1, numbersReused: reused })
    expect(await nextNumber(accountId)).toBe(nextBefore - reused.length)
  })

  it('gives nothing back for a re-queued check that was printed before', async () => {
    const accountId = await newAccount()
    const id = await PRIOR['printed check'](accountId)
    await requeueCheck(id)
    expect(await deleteTransactions([id])).toEqual({ deleted: 1, numbersReused: [] })
    expect(await nextNumber(accountId)).toBe(1002)
  })

  it('leaves a gap when an older unprinted check is deleted', async () => {
    const accountId = await newAccount()
    const older = await PRIOR['queued check'](accountId)
    await PRIOR['queued check'](accountId)
    expect(await deleteTransactions([older])).toEqual({ deleted: 1, numbersReused: [] })
    expect((await createTransaction(entry(accountId))).check_number).toBe(1003)
  })

  it('gives back a run of latest numbers highest first, with their audit rows', async () => {
    const accountId = await newAccount({ next_check_number: 1004 })
    const c1004 = await PRIOR['queued check'](accountId)
    const c1005 = await PRIOR['pending check'](accountId)
    const deposit = await PRIOR['pending deposit'](accountId)
    const rows = { c1004: await row(c1004), c1005: await row(c1005), deposit: await row(deposit) }
    const before = await auditMark()

    expect(await deleteTransactions([deposit, c1004, c1005])).toEqual({ deleted: 3, numbersReused: [1005, 1004] })
    expect(await auditAfter(before)).toMatchObject([
      { action: 'entry_deleted', account_id: accountId, tx_id: c1005, detail: JSON.stringify(rows.c1005) },
      { action: 'check_number_reused', account_id: accountId, tx_id: c1005, detail: '1005' },
      { action: 'entry_deleted', account_id: accountId, tx_id: c1004, detail: JSON.stringify(rows.c1004) },
      { action: 'check_number_reused', account_id: accountId, tx_id: c1004, detail: '1004' },
      { action: 'entry_deleted', account_id: accountId, tx_id: deposit, detail: JSON.stringify(rows.deposit) },
    ])
    expect(await listTransactions({ accountId })).toEqual([])
    expect((await createTransaction(entry(accountId))).check_number).toBe(1004)
  })

  it('handles checks of several accounts in one call, each against its own next number', async () => {
    const first = await newAccount()
    const second = await newAccount({ next_check_number: 2001 })
    const a = await PRIOR['queued check'](first)
    const c2001 = await PRIOR['queued check'](second)
    const c2002 = await PRIOR['queued check'](second)
    await PRIOR['queued check'](second)
    expect(await deleteTransactions([c2001, a, c2002])).toEqual({ deleted: 3, numbersReused: [1001] })
    expect([await nextNumber(first), await nextNumber(second)]).toEqual([1001, 2004])
  })

  describe('racing a print or another delete', () => {
    // Prints the check just before the first delete statement reaches the database,
    // after the entry was read.
    async function printedBeforeTheDelete<T>(id: number, act: () => Promise<T>): Promise<T> {
      const { transport } = getHost()
      let printed = false
      setTransport(async (command, headers, body) => {
        if (!printed && new TextDecoder().decode(body).includes('DELETE FROM transactions')) {
          printed = true
          await markPrinted([id])
        }
        return transport(command, headers, body)
      })
      try {
        return await act()
      } finally {
        setTransport(transport)
      }
    }

    it('keeps the number of a check printed between the read and the delete', async () => {
      const accountId = await newAccount()
      const { id, check_number: checkNumber } = await createTransaction(entry(accountId))
      const before = await auditMark()
      expect(await printedBeforeTheDelete(id, () => deleteTransactions([id]))).toEqual({ deleted: 1, numbersReused: [] })
      expect(await nextNumber(accountId)).toBe(1002)
      const audit = await auditAfter(before)
      expect(audit.map((r) => r.action)).toEqual(['check_printed', 'entry_deleted'])
      expect(JSON.parse(audit[1].detail)).toMatchObject({ id, check_number: checkNumber, status: 'printed', printed_at: expect.any(String) })
      // The next check does not take the printed check's number again.
      expect((await createTransaction(entry(accountId))).check_number).toBe(1002)
    })

    it('counts an entry deleted by two calls at once only once', async () => {
      const accountId = await newAccount()
      const { id } = await createTransaction(entry(accountId))
      const before = await auditMark()
      const results = await Promise.all([deleteTransactions([id]), deleteTransactions([id])])
      expect(results.map((r) => r.deleted).sort()).toEqual([0, 1])
      expect(results.flatMap((r) => r.numbersReused)).toEqual([1001])
      expect((await auditAfter(before)).map((r) => r.action)).toEqual(['entry_deleted', 'check_number_reused'])
      expect(await nextNumber(accountId)).toBe(1001)
    })

    it('gives back the number of a check deleted at once with a print of it only when the delete came first', async () => {
      const accountId = await newAccount()
      const { id } = await createTransaction(entry(accountId))
      const [result] = await Promise.all([deleteTransactions([id]), markPrinted([id])])
      const audit = await query<{ detail: string }>("SELECT detail FROM audit_log WHERE tx_id=$1 AND action='entry_deleted'", [id])
      expect(audit).toHaveLength(1)
      const deleted = JSON.parse(audit[0].detail) as TransactionRow
      expect(result.numbersReused).toEqual(deleted.status === 'printed' ? [] : [1001])
      expect(await nextNumber(accountId)).toBe(deleted.status === 'printed' ? 1002 : 1001)
    })
  })

  it('counts and writes nothing for ids without a row', async () => {
    const id = await PRIOR['queued check'](await newAccount())
    await deleteTransactions([id])
    const before = await auditMark()
    expect(await deleteTransactions([id, 999_999])).toEqual({ deleted: 0, numbersReused: [] })
    expect(await auditAfter(before)).toEqual([])
  })
})

// --- balances and listing ---------------------------------------------------------

describe('balances and listing', () => {
  it('adds every entry that is not voided to the opening balance, queued and pending checks included', async () => {
    const accountId = await newAccount({ opening_balance_cents: 100_000 })
    const add = (type: TxType, amountCents: number) => createTransaction(entry(accountId, { type, amountCents }))
    await add('deposit', 5000)
    await add('check', 1500) // queued
    await dequeueCheck((await add('check', 700)).id)
    await markPrinted([(await add('check', 300)).id])
    await setCleared((await add('withdrawal', 2000)).id, true)
    await add('ach', 40)
    await add('transfer', 60)
    await add('interest', 11)
    await add('adjustment', 1)
    await voidTransaction((await add('deposit', 99_999)).id, 'typo')
    await voidTransaction((await add('check', 88_888)).id, 'torn')
    expect(await accountBalance(accountId)).toBe(100_000 + 5000 - 1500 - 700 - 300 - 2000 - 40 - 60 + 11 - 1)
    // Another account's entries do not count.
    const other = await newAccount({ opening_balance_cents: 7 })
    await createTransaction(entry(other, { type: 'deposit', amountCents: 3 }))
    expect(await accountBalance(other)).toBe(10)
  })

  it('gives each account its own balance in the order asked; an unknown id, 0 included, only its opening balance', async () => {
    const a = await newAccount({ opening_balance_cents: 100 })
    const b = await newAccount({ opening_balance_cents: 20 })
    await createTransaction(entry(a, { type: 'deposit', amountCents: 500 }))
    await createTransaction(entry(b, { type: 'check', amountCents: 5 }))
    const [rowA, rowB] = [(await getAccount(a))!, (await getAccount(b))!]
    expect(await accountBalances([rowB, rowA, rowB])).toEqual([15, 600, 15])
    expect(await accountBalances([{ id: 999_999, opening_balance_cents: 0 }, { id: 0, opening_balance_cents: 7 }])).toEqual([0, 7])
    expect(await accountBalances([])).toEqual([])
  })

  it('reads one entry by id, undefined once it is gone', async () => {
    const { id } = await createTransaction(entry(await newAccount(), { payee: 'One' }))
    expect(await getTransaction(id)).toEqual(await row(id))
    await deleteTransactions([id])
    expect(await getTransaction(id)).toBeUndefined()
  })

  it('lists newest first and filters by account, status and payee or memo', async () => {
    const accountId = await newAccount()
    const add = (overrides: Partial<NewTransaction>) => createTransaction(entry(accountId, overrides))
    const e = {
      plain: (await add({ date: '2024-03-01', payee: 'abc Market' })).id,
      percent: (await add({ date: '2024-03-02', payee: 'Save 50% now', type: 'deposit' })).id,
      memo: (await add({ date: '2024-03-01', payee: 'Utility', memo: 'bill 150', type: 'ach' })).id,
      upper: (await add({ date: '2024-02-28', payee: 'ABC HARDWARE' })).id,
      under: (await add({ date: '2024-02-27', payee: 'a_c rentals' })).id,
    }
    await dequeueCheck(e.upper)
    const ids = async (filter: Parameters<typeof listTransactions>[0]) =>
      (await listTransactions({ accountId, ...filter })).map((r) => r.id)

    expect(await ids({})).toEqual([e.percent, e.memo, e.plain, e.upper, e.under])
    expect(await ids({ status: 'queued' })).toEqual([e.plain, e.under])
    expect(await ids({ search: '50' })).toEqual([e.percent, e.memo])
    expect(await ids({ search: '50%' })).toEqual([e.percent, e.memo])
    expect(await ids({ search: 'a_c' })).toEqual([e.plain, e.upper, e.under])
    expect(await ids({ search: 'abc' })).toEqual([e.plain, e.upper])
    expect(await ids({ status: 'pending', search: 'abc' })).toEqual([e.upper])
    expect(await ids({ status: '', search: '' })).toEqual(await ids({}))
    // A quote or a statement in the search is only text.
    expect(await ids({ search: "' OR 1=1 --" })).toEqual([])

    const everything = await listTransactions()
    expect(everything.filter((r) => r.account_id === accountId).map((r) => r.id)).toEqual(await ids({}))
    expect(new Set(everything.map((r) => r.account_id)).size).toBeGreaterThan(1)
  })

  it('finds payees pasted with other spaces and quotes, and prints them with plain blanks and the quotes typed', async () => {
    const accountId = await newAccount()
    const add = (overrides: Partial<NewTransaction>) => createTransaction(entry(accountId, overrides))
    const acme = (await add({ payee: 'Acme\u00a0Plumbing & Heating', type: 'deposit' })).id
    const obrien = (await add({ payee: 'O\u2019Brien', memo: 'Kelly\u3000rent', type: 'deposit' })).id
    const plain = (await add({ payee: "O'Brien Tools", type: 'deposit' })).id
    expect((await getTransaction(acme))!.payee).toBe('Acme Plumbing & Heating')
    expect((await getTransaction(obrien))!.payee).toBe('O\u2019Brien')
    const ids = async (search: string) => (await listTransactions({ accountId, search })).map((r) => r.id).sort((a, b) => a - b)
    for (const space of ['\u00a0', '\u202f', '\u3000', ' ']) {
      expect(await ids(`Acme${space}Plumbing`)).toEqual([acme])
      expect(await ids(`kelly${space}rent`)).toEqual([obrien])
    }
    expect(await ids("O'Brien")).toEqual([obrien, plain])
    expect(await ids('O\u2019Brien')).toEqual([obrien, plain])
    expect(await ids('O\u2018B')).toEqual([obrien, plain])
  })

  it('hides rows by search without changing the balance or the rows shown', async () => {
    const accountId = await newAccount({ opening_balance_cents: 1000 })
    await createTransaction(entry(accountId, { type: 'deposit', payee: 'Refund', amountCents: 400 }))
    await createTransaction(entry(accountId, { payee: 'Grocer', amountCents: 150 }))
    await createTransaction(entry(accountId, { type: 'deposit', payee: 'Refund again', amountCents: 25 }))
    const balance = await accountBalance(accountId)
    const all = await listTransactions({ accountId })
    const found = await listTransactions({ accountId, search: 'refund' })
    expect(found).toEqual(all.filter((r) => /refund/i.test(r.payee)))
    expect(found).toHaveLength(2)
    expect(await accountBalance(accountId)).toBe(balance)
    expect(balance).toBe(1000 + 400 - 150 + 25)
  })
})
