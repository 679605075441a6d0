// Bank accounts against the real host core: sealed numbers, duplicates,
// fingerprints, the default flag and the audit rows.
import { describe, expect, it } from 'vitest'
import { auditAfter, auditMark } from '../../test/audit'
import { useFileHost } from '../../test/fileHost'
import { rejectionText } from '../../test/rejection'
import { accountForm, newAccount, oldAccount, ROUTING } from '../../test/accountFixtures'
import {
  ACCOUNT_FIELDS,
  accountLast4,
  backfillFingerprints,
  duplicateAccountMessage,
  getAccount,
  listAccounts,
  NEXT_CHECK_NUMBER_INVALID,
  saveAccount,
  setAccountActive,
  type AccountRow,
} from './accounts'
import { accountFingerprint, decryptField, encryptField } from '../core/crypto'
import { exec, query } from '../core/repo'

useFileHost()

async function stored(id: number): Promise<AccountRow> {
  const row = await getAccount(id)
  if (!row) throw new Error(`account ${id} missing`)
  return row
}

async function defaultAccounts(): Promise<number[]> {
  return (await query<{ id: number }>('SELECT id FROM accounts WHERE is_default=1 ORDER BY id')).map((r) => r.id)
}

async function accountCount(): Promise<number> {
  return (await query<{ n: number }>('SELECT count(*) n FROM accounts'))[0].n
}

const OLD_STAMP = '2000-01-01 00:00:00'

describe('listing and reading', () => {
  it('puts the default first, then names in case-sensitive order, and hides inactive accounts unless asked', async () => {
    const prefix = `list-${Date.now()}`
    const ids = {
      lower: await newAccount({ name: `${prefix} alpha` }),
      upper: await newAccount({ name: `${prefix} Zulu` }),
      middle: await newAccount({ name: `${prefix} Mike`, is_default: 1 }),
      inactive: await newAccount({ name: `${prefix} Bravo` }),
    }
    await setAccountActive(ids.inactive, false)
    const mine = (rows: AccountRow[]) => rows.filter((row) => row.name.startsWith(prefix)).map((row) => row.name)
    expect(mine(await listAccounts())).toEqual([`${prefix} Mike`, `${prefix} Zulu`, `${prefix} alpha`])
    expect(mine(await listAccounts(true))).toEqual([`${prefix} Mike`, `${prefix} Bravo`, `${prefix} Zulu`, `${prefix} alpha`])
  })

  it('gives one row by id with every column in table order, or none', async () => {
    const id = await newAccount()
    const row = await stored(id)
    expect(Object.keys(row)).toEqual([
      'id', 'name', 'holder_name', 'holder_address1', 'holder_address2', 'holder_city', 'holder_state',
      'holder_zip', 'holder_phone', 'bank_name', 'bank_address1', 'bank_city', 'bank_state', 'bank_zip',
      'routing_number', 'account_number_enc', 'account_last4', 'fractional_routing', 'account_type',
      'next_check_number', 'opening_balance_cents', 'signature_data_url', 'is_default', 'is_active',
      'created_at', 'updated_at', 'co_holders', 'bank_website', 'print_bank_address', 'print_bank_website',
      'account_fingerprint',
    ])
    expect(await getAccount(999_999)).toBeUndefined()
  })
})

describe('saving a new account', () => {
  it('stores the form, the sealed number, its last four and its fingerprint, and audits the creation', async () => {
    const before = await auditMark()
    const form = accountForm({
      name: 'House',
      bank_name: 'Second Bank',
      accountNumber: '12345-67',
      next_check_number: 501,
      opening_balance_cents: 123456,
      signature_data_url: 'data:image/png;base64,AAAA',
      co_holders: '[{"joiner":"and","name":"Bo"}]',
    })
    const id = await saveAccount(form)
    const row = await stored(id)
    for (const field of ACCOUNT_FIELDS) expect(row[field], field).toEqual(form[field])
    expect(row.account_last4).toBe('5-67')
    expect(row.account_number_enc).not.toContain('12345')
    expect(await decryptField(row.account_number_enc)).toBe('12345-67')
    expect(row.account_fingerprint).toBe(await accountFingerprint(ROUTING, '1234567'))
    expect(row.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    expect(await auditAfter(before)).toMatchObject([
      { action: 'account_created', account_id: id, tx_id: null, detail: 'House · Second Bank' },
    ])
  })

  it('refuses a new account without a number before writing anything', async () => {
    const [count, before] = [await accountCount(), await auditMark()]
    expect(await rejectionText(saveAccount(accountForm({ accountNumber: '', is_default: 1 })))).toBe(
      'Account number is required',
    )
    expect(await accountCount()).toBe(count)
    expect(await auditAfter(before)).toEqual([])
  })

  it('fails with the database text on a refused column and leaves the default where it was', async () => {
    const keeper = await newAccount({ is_default: 1 })
    const failure = await rejectionText(saveAccount(accountForm({ routing_number: '01100001', is_default: 1 })))
    expect(failure).toMatch(/CHECK constraint failed/)
    expect((await stored(keeper)).is_default).toBe(1)
    expect(await defaultAccounts()).toEqual([keeper])
  })

  it.each<[string, unknown]>([
    ['empty', ''],
    ['zero', 0],
    ['negative', -5],
    ['a fraction', 1001.5],
    ['not a number', Number.NaN],
    ['beyond whole-number precision', 2 ** 53],
    ['one above the most a check prints', 1_000_000_000],
    ['twenty digits', 12345678901234567890],
    ['digits as text', '1001'],
    ['missing', null],
  ])('refuses a next check number that is %s before writing anything', async (_case, next) => {
    const [count, before] = [await accountCount(), await auditMark()]
    const form = accountForm({ next_check_number: next as number })
    expect(await rejectionText(saveAccount(form))).toBe(NEXT_CHECK_NUMBER_INVALID)
    const id = await newAccount()
    expect(await rejectionText(saveAccount({ ...(await stored(id)), next_check_number: next as number, accountNumber: '' }))).toBe(
      NEXT_CHECK_NUMBER_INVALID,
    )
    expect(await accountCount()).toBe(count + 1)
    expect((await auditAfter(before)).map((r) => r.action)).toEqual(['account_created'])
    expect((await stored(id)).next_check_number).toBe(1001)
  })

  it('stores a next check number of 1 and of 999,999,999, and names the rule in its refusal', async () => {
    const id = await newAccount({ next_check_number: 1 })
    expect((await stored(id)).next_check_number).toBe(1)
    const most = await newAccount({ next_check_number: 999_999_999 })
    expect((await stored(most)).next_check_number).toBe(999_999_999)
    expect(NEXT_CHECK_NUMBER_INVALID).toBe('Next check number must be a whole number from 1 to 999,999,999')
  })
})

describe('the default flag under saves at once', () => {
  it('leaves exactly one default of two new accounts saved at once', async () => {
    const [a, b] = await Promise.all([newAccount({ is_default: 1 }), newAccount({ is_default: 1 })])
    const defaults = await defaultAccounts()
    expect(defaults).toHaveLength(1)
    expect([a, b]).toContain(defaults[0])
  })

  it('leaves exactly one default of two existing accounts made default at once', async () => {
    const [a, b] = [await newAccount(), await newAccount()]
    const rows = [await stored(a), await stored(b)]
    await Promise.all(rows.map((row) => saveAccount({ ...row, is_default: 1, accountNumber: '' })))
    const defaults = await defaultAccounts()
    expect(defaults).toHaveLength(1)
    expect([a, b]).toContain(defaults[0])
  })

  it('keeps the one default when a save with the flag fails alongside one that succeeds', async () => {
    const [ok] = await Promise.all([
      newAccount({ is_default: 1 }),
      rejectionText(saveAccount(accountForm({ account_type: 'brokerage' as 'checking', is_default: 1 }))),
    ])
    expect(await defaultAccounts()).toEqual([ok])
  })
})

describe('the last four characters', () => {
  it.each([
    ['1234-5678', '5678'],
    ['12345-67', '5-67'],
    ['123456789012', '9012'],
    // Never the whole number: a number whose last four hold every digit keeps fewer.
    ['1234', '234'],
    ['-1234', '234'],
    ['12-34', '2-34'],
    ['1', ''],
  ])('of %s is %s', (number, last4) => {
    expect(accountLast4(number)).toBe(last4)
  })
})

describe('updating an account', () => {
  it('writes the form, a typed number with its last four and fingerprint, and audits the row as it was', async () => {
    const id = await newAccount({ accountNumber: '5550-0001', signature_data_url: 'data:image/png;base64,SIG' })
    await exec('UPDATE accounts SET updated_at=$1 WHERE id=$2', [OLD_STAMP, id])
    const old = await stored(id)
    const before = await auditMark()

    const form = { ...old, name: 'Renamed', holder_city: 'Shelbyville', accountNumber: '5550-0002' }
    expect(await saveAccount(form)).toBe(id)
    const row = await stored(id)
    expect(row.name).toBe('Renamed')
    expect(row.holder_city).toBe('Shelbyville')
    expect(await decryptField(row.account_number_enc)).toBe('5550-0002')
    expect(row.account_last4).toBe('0002')
    expect(row.account_fingerprint).toBe(await accountFingerprint(ROUTING, '55500002'))
    expect(row.updated_at).not.toBe(OLD_STAMP)
    expect(row.created_at).toBe(old.created_at)

    const audit = await auditAfter(before)
    expect(audit).toHaveLength(1)
    expect(audit[0]).toMatchObject({ action: 'account_updated', account_id: id, tx_id: null })
    const { account_number_enc: _enc, signature_data_url: _sig, ...rest } = old
    expect(audit[0].detail).toBe(JSON.stringify(rest))
    expect(audit[0].detail).not.toMatch(/account_number_enc|signature_data_url|SIG/)
  })

  it('keeps the stored number when none is typed, and writes its fingerprint', async () => {
    const id = await newAccount({ accountNumber: '4440-0001' })
    await exec('UPDATE accounts SET account_fingerprint=NULL WHERE id=$1', [id])
    const old = await stored(id)
    // The row's other columns ride along in the form and are ignored.
    await saveAccount({ ...old, accountNumber: '' })
    const row = await stored(id)
    expect(row.account_number_enc).toBe(old.account_number_enc)
    expect(row.account_last4).toBe('0001')
    expect(row.account_fingerprint).toBe(await accountFingerprint(ROUTING, '44400001'))
  })

  it('fails with the decryption error before writing when the stored number does not open', async () => {
    const id = await newAccount()
    await exec('UPDATE accounts SET account_number_enc=$1, updated_at=$2 WHERE id=$3', [
      btoa('x'.repeat(40)),
      OLD_STAMP,
      id,
    ])
    const before = await auditMark()
    const row = await stored(id)
    await rejectionText(saveAccount({ ...row, name: 'Never', accountNumber: '' }))
    expect(await stored(id)).toEqual(row)
    expect(await auditAfter(before)).toEqual([])
  })

  it('refuses a next check number the account\'s register already holds, writing nothing; another account\'s does not count', async () => {
    const id = await newAccount({ next_check_number: 1001 })
    const other = await newAccount({ next_check_number: 1001 })
    for (const accountId of [id, other])
      await exec("INSERT INTO transactions(account_id,type,check_number,date,amount_cents,status) VALUES($1,'check',$2,'2026-03-05',100,'voided')", [
        accountId,
        accountId === id ? 1001 : 1007,
      ])
    await exec('UPDATE accounts SET next_check_number=1002, updated_at=$1 WHERE id=$2', [OLD_STAMP, id])
    const row = await stored(id)
    const before = await auditMark()
    expect(await rejectionText(saveAccount({ ...row, name: 'Renamed', next_check_number: 1001, accountNumber: '' }))).toBe(
      "Check number 1001 is already used in this account's register. Enter a next check number that is not used yet.",
    )
    expect(await stored(id)).toEqual(row)
    expect(await auditAfter(before)).toEqual([])
    expect(await saveAccount({ ...row, next_check_number: 1007, accountNumber: '' })).toBe(id)
    expect((await stored(id)).next_check_number).toBe(1007)
  })

  it('moves the default flag: a save with it clears every other account, active or not; a save without it leaves them', async () => {
    const a = await newAccount({ is_default: 1 })
    await setAccountActive(a, false)
    const b = await newAccount()
    expect((await stored(a)).is_default).toBe(1)
    await saveAccount({ ...(await stored(b)), is_default: 1, accountNumber: '' })
    expect([(await stored(a)).is_default, (await stored(b)).is_default]).toEqual([0, 1])
    const rows = await query<{ n: number }>('SELECT count(*) n FROM accounts WHERE is_default=1')
    expect(rows[0].n).toBe(1)
  })
})

describe('duplicate accounts', () => {
  it.each([
    { case: 'the same number', existing: '3330-0001', routing: ROUTING, typed: '3330-0001', refused: true },
    { case: 'a number that differs only in dashes', existing: '3330-0002', routing: ROUTING, typed: '33-300-002', refused: true },
    { case: 'the same number of an inactive account', existing: '3330-0003', routing: ROUTING, typed: '33300003', refused: true, inactive: true },
    { case: 'the same number under another routing number', existing: '3330-0004', routing: '021000021', typed: '3330-0004', refused: false },
  ])('$case: refused $refused', async ({ existing, routing, typed, refused, inactive }) => {
    const first = await newAccount({ name: `Holder of ${existing}`, accountNumber: existing, is_default: 1 })
    if (inactive) await setAccountActive(first, false)
    const [count, before] = [await accountCount(), await auditMark()]
    const attempt = saveAccount(accountForm({ routing_number: routing, accountNumber: typed, is_default: 1 }))
    if (!refused) {
      await expect(attempt).resolves.toBeGreaterThan(first)
      return
    }
    expect(await rejectionText(attempt)).toBe(
      `That routing and account number are already set up as "Holder of ${existing}". The same account can only be added once.`,
    )
    expect(await accountCount()).toBe(count)
    expect(await auditAfter(before)).toEqual([])
    expect((await stored(first)).is_default).toBe(1)
  })

  it('lets an account be saved again with its own number, typed or not', async () => {
    const id = await newAccount({ accountNumber: '3330-0010' })
    await expect(saveAccount({ ...(await stored(id)), accountNumber: '' })).resolves.toBe(id)
    await expect(saveAccount({ ...(await stored(id)), accountNumber: '333-00010' })).resolves.toBe(id)
  })

  it('refuses an edit that types another account’s number', async () => {
    await newAccount({ name: 'Taken', accountNumber: '3330-0020' })
    const other = await newAccount({ accountNumber: '3330-0021' })
    const row = await stored(other)
    expect(await rejectionText(saveAccount({ ...row, name: 'Changed', accountNumber: '3330-0020' }))).toBe(
      duplicateAccountMessage('Taken'),
    )
    expect(await stored(other)).toEqual(row)
  })
})

describe('filling fingerprints', () => {
  it('gives the lower id the fingerprint, reports the other on every run, and skips numbers that do not open', async () => {
    const before = await auditMark()
    const broken = await oldAccount('Broken', '2220-0009')
    const sealed = await encryptField('2220-0009')
    const tampered = sealed.slice(0, 20) + (sealed[20] === 'A' ? 'B' : 'A') + sealed.slice(21)
    await exec('UPDATE accounts SET account_number_enc=$1 WHERE id=$2', [tampered, broken])
    const lower = await oldAccount('Old lower', '2220-0001')
    const higher = await oldAccount('Old higher', '22200001')
    const alone = await oldAccount('Old alone', '2220-0002')

    expect(await backfillFingerprints()).toEqual([{ account: 'Old higher', sameAs: 'Old lower' }])
    expect((await stored(lower)).account_fingerprint).toBe(await accountFingerprint(ROUTING, '22200001'))
    expect((await stored(alone)).account_fingerprint).toBe(await accountFingerprint(ROUTING, '22200002'))
    expect((await stored(higher)).account_fingerprint).toBeNull()
    expect((await stored(broken)).account_fingerprint).toBeNull()
    expect(await backfillFingerprints()).toEqual([{ account: 'Old higher', sameAs: 'Old lower' }])
    expect(await auditAfter(before)).toEqual([])

    const row = await stored(higher)
    expect(await rejectionText(saveAccount({ ...row, accountNumber: '' }))).toBe(duplicateAccountMessage('Old lower'))
    expect((await stored(higher)).account_fingerprint).toBeNull()
  })
})

describe('activation', () => {
  it('hides a deactivated default account from the active list, keeps its flag and writes no audit row', async () => {
    const id = await newAccount({ is_default: 1 })
    await exec('UPDATE accounts SET updated_at=$1 WHERE id=$2', [OLD_STAMP, id])
    const before = await auditMark()
    await setAccountActive(id, false)
    const row = await stored(id)
    expect([row.is_active, row.is_default, row.updated_at]).toEqual([0, 1, OLD_STAMP])
    expect((await listAccounts()).map((r) => r.id)).not.toContain(id)
    await setAccountActive(id, true)
    expect((await listAccounts()).map((r) => r.id)).toContain(id)
    expect(await auditAfter(before)).toEqual([])
  })
})

describe('account numbers in clear', () => {
  it('appear in no column of any table and in no audit detail', async () => {
    const long = ['9876-5432', '98-1111-22']
    const short = '4-321'
    const id = await newAccount({ accountNumber: long[0] })
    await saveAccount({ ...(await stored(id)), accountNumber: long[1] })
    await saveAccount({ ...(await stored(id)), name: 'Edited without number', accountNumber: '' })
    const shortId = await newAccount({ accountNumber: short })
    await saveAccount({ ...(await stored(shortId)), name: 'Short, edited', accountNumber: '' })
    await backfillFingerprints()

    // Long numbers must not appear anywhere inside a value. Four digits turn up
    // by chance in hexadecimal fingerprints, so the short one is looked for as a
    // whole value and as a JSON text.
    const probes: { text: string; whole: boolean }[] = [
      ...long.flatMap((n) => [n, n.replace(/\D/g, '')]).map((text) => ({ text, whole: false })),
      ...[short, '4321'].flatMap((n) => [
        { text: n, whole: true },
        { text: JSON.stringify(n), whole: false },
      ]),
    ]
    const tables = await query<{ name: string }>("SELECT name FROM sqlite_master WHERE type='table'")
    expect(tables.map((t) => t.name)).toEqual(expect.arrayContaining(['accounts', 'audit_log', 'transactions']))
    const hits: string[] = []
    for (const { name: table } of tables) {
      const columns = await query<{ name: string }>('SELECT name FROM pragma_table_info($1)', [table])
      for (const { name: column } of columns) {
        const value = `CAST("${column.replace(/"/g, '""')}" AS TEXT)`
        for (const probe of probes) {
          // The probes hold no "%" or "_", so LIKE finds them anywhere, as they are.
          const test = probe.whole ? `${value} = $1` : `${value} LIKE '%' || $1 || '%'`
          const found = await query<{ n: number }>(
            `SELECT count(*) n FROM "${table.replace(/"/g, '""')}" WHERE ${test}`,
            [probe.text],
          )
          if (found[0].n > 0) hits.push(`${table}.${column}: ${probe.text}`)
        }
      }
    }
    expect(hits).toEqual([])
    expect((await stored(shortId)).account_last4).toBe('-321')
  })
})
