// The register's search with every character a user may type, the widths of
// its money columns, and when a reload counts as bringing nothing new.
import { beforeAll, describe, expect, it } from 'vitest'
import { newAccount } from '../../test/accountFixtures'
import { useFileHost } from '../../test/fileHost'
import { createTransaction, listTransactions, type TransactionRow } from './register'
import { registerScreen } from './registerScreens'
import { figureWidths, sameEntries } from './registerView'
import { formatCents } from '../core/money'

function entry(id: number, payee: string, memo = ''): TransactionRow {
  return {
    id, account_id: 1, type: 'deposit', check_number: null, date: '2024-05-01', payee, memo, category: '', amount_cents: 100,
    status: 'pending', printed_at: null, cleared_at: null, voided_at: null, void_reason: null, created_at: '2024-05-01 10:00:00', contact_id: null,
  }
}

const PAYEES = ['A+B (west) [1]', 'Cost $5.00?', 'a|b^c', 'back\\slash', '{x}-y/z', 'Ünïcode Café', 'plain']

useFileHost()

describe('the search', () => {
  const payees = async (search: string) => (await registerScreen(account, search, 0)).map((row) => row.entry.payee).sort()
  let account: number
  beforeAll(async () => {
    account = await newAccount()
    for (const payee of PAYEES)
      await createTransaction({ accountId: account, type: 'deposit', date: '2024-05-01', payee, memo: '', category: '', amountCents: 100 })
  })

  it.each([
    ['(west)', ['A+B (west) [1]']],
    ['[1]', ['A+B (west) [1]']],
    ['+', ['A+B (west) [1]']],
    ['$5.00?', ['Cost $5.00?']],
    ['.', ['Cost $5.00?']],
    ['|b^', ['a|b^c']],
    ['\\', ['back\\slash']],
    ['{x}-y/', ['{x}-y/z']],
    ['a+b', ['A+B (west) [1]']],
    ['COST', ['Cost $5.00?']],
    ['café', ['Ünïcode Café']],
    ['CAFÉ', []],
    ['ünï', []],
    ['c_st', ['Cost $5.00?']],
    ['a%c', ['a|b^c', 'back\\slash']],
  ])('%j matches %j, as the database LIKE does', async (search, expected) => {
    expect(await payees(search)).toEqual([...expected].sort())
    const found = await listTransactions({ accountId: account, search })
    expect(found.map((row) => row.payee).sort()).toEqual([...expected].sort())
  })

  it('never matches across payee and memo', async () => {
    const other = await newAccount()
    await createTransaction({ accountId: other, type: 'deposit', date: '2024-05-01', payee: 'Rent', memo: 'May', category: '', amountCents: 100 })
    expect(await registerScreen(other, 'rent%may', 0)).toEqual([])
    expect(await registerScreen(other, 'may', 0)).toHaveLength(1)
  })
})

describe('sameEntries', () => {
  const a = [entry(1, 'A'), entry(2, 'B')]
  it.each([
    ['the same rows read again', a.map((row) => ({ ...row })), true],
    ['one row fewer', a.slice(1), false],
    ['a status changed', [a[0], { ...a[1], status: 'cleared' as const }], false],
    ['a printed time set', [{ ...a[0], printed_at: '2024-05-02 09:00:00' }, a[1]], false],
    ['the order changed', [a[1], a[0]], false],
  ])('%s: %s', (_, b, same) => {
    expect(sameEntries(a, b)).toBe(same)
  })
})

describe('figureWidths', () => {
  const none = { payment: null, deposit: null, highest: null, lowest: null }

  it('gives each money column the characters of its longest figure, never fewer than its heading', () => {
    expect(figureWidths(none)).toEqual({ payment: 7, deposit: 7, balance: 7 })
    expect(figureWidths({ payment: 99_999_999_999, deposit: 200_000_001, highest: 100_000_000_000, lowest: -100_000_006 })).toEqual({
      payment: formatCents(99_999_999_999).length,
      deposit: formatCents(200_000_001).length,
      balance: formatCents(100_000_000_000).length,
    })
    expect(figureWidths({ ...none, highest: 5, lowest: -100_000_006 }).balance).toBe(formatCents(-100_000_006).length)
  })

  it.each([0, 5, 99, 100, 99_999, 100_000, 123_456_789, -1, -100_000_006, 10 ** 15])('counts %d as formatCents writes it', (cents) => {
    expect(figureWidths({ ...none, lowest: cents }).balance).toBe(Math.max(7, formatCents(cents).length))
    expect(figureWidths({ ...none, payment: Math.abs(cents) }).payment).toBe(Math.max(7, formatCents(Math.abs(cents)).length))
  })
})
