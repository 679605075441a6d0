// The register's own reading of entries: LIKE matching with every character
// a user may type, and when a reload counts as bringing nothing new.
import { beforeAll, describe, expect, it } from 'vitest'
import { newAccount } from '../../test/accountFixtures'
import { useFileHost } from '../../test/fileHost'
import { createTransaction, listTransactions, type TransactionRow } from './register'
import { figureWidths, filterRegister, registerRows, sameEntries, type RegisterRow } from './registerView'
import { formatCents } from '../core/money'

function entry(id: number, payee: string, memo = ''): TransactionRow {
  return {
    id, account_id: 1, type: 'deposit', check_number: null, date: '2024-05-01', payee, memo, category: '', amount_cents: 100,
    status: 'pending', printed_at: null, cleared_at: null, voided_at: null, void_reason: null, created_at: '2024-05-01 10:00:00', contact_id: null,
  }
}

const PAYEES = ['A+B (west) [1]', 'Cost $5.00?', 'a|b^c', 'back\\slash', '{x}-y/z', 'Ünïcode Café', 'plain']

useFileHost()

describe('filterRegister', () => {
  const rows = registerRows(PAYEES.map((payee, i) => entry(i + 1, payee)), 0)
  const payees = (search: string) => filterRegister(rows, search).map((row) => row.entry.payee)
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
    expect(payees(search)).toEqual(expected)
    const found = await listTransactions({ accountId: account, search })
    expect(found.map((row) => row.payee).sort()).toEqual([...expected].sort())
  })

  it('never matches across payee and memo', () => {
    const both = registerRows([entry(1, 'Rent', 'May')], 0)
    expect(filterRegister(both, 'rent%may')).toEqual([])
    expect(filterRegister(both, 'may')).toHaveLength(1)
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
  const row = (amount_cents: number, balanceCents: number, isDebit: boolean) =>
    ({ entry: { amount_cents } as TransactionRow, balanceCents, isDebit, searched: '' }) as RegisterRow

  it('gives each money column the characters of its longest figure, never fewer than its heading', () => {
    expect(figureWidths([])).toEqual({ payment: 7, deposit: 7, balance: 7 })
    const rows = [row(99_999_999_999, -100_000_006, true), row(200_000_001, 100_000_000_000, false), row(5, -5, true)]
    expect(figureWidths(rows)).toEqual({
      payment: formatCents(99_999_999_999).length,
      deposit: formatCents(200_000_001).length,
      balance: formatCents(100_000_000_000).length,
    })
  })

  it.each([0, 5, 99, 100, 99_999, 100_000, 123_456_789, -1, -100_000_006, 10 ** 15])('counts %d as formatCents writes it', (cents) => {
    expect(figureWidths([row(cents, cents, true)]).balance).toBe(Math.max(7, formatCents(cents).length))
  })
})
