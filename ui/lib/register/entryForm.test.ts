import { describe, expect, it } from 'vitest'
import { formEntry, type EntryForm } from './entryForm'

const form: EntryForm = { accountId: 7, type: 'deposit', date: '2024-06-30', payee: 'June interest', amount: '1,234.56' }

describe('formEntry', () => {
  it('writes the typed amount in cents, with no memo or category', () => {
    expect(formEntry(form)).toEqual({
      entry: { accountId: 7, type: 'deposit', date: '2024-06-30', payee: 'June interest', memo: '', category: '', amountCents: 123456 },
    })
  })

  it.each<[string, Partial<EntryForm>, string, string]>([
    ['a zero amount', { amount: '0.00' }, 'Enter a valid amount', 'amount'],
    ['an amount that is no amount', { amount: 'ten' }, 'Enter a valid amount', 'amount'],
    ['an amount with a decimal comma', { amount: '1.234,56' }, 'Use a point for cents: 12.34', 'amount'],
    ['an amount of three decimals', { amount: '12.345' }, 'An amount has at most two decimals', 'amount'],
    ['a spreadsheet row as payee', { payee: 'June interest\t1,234.56' }, 'The payee holds a tab, as a row pasted from a spreadsheet does. Keep only the name in the payee field.', 'payee'],
    ['an emptied amount, before the type', { amount: '', type: 'check' }, 'Enter a valid amount', 'amount'],
    ['a check', { type: 'check' }, 'Use Write Check to create checks', 'type'],
    ['a date still being typed', { date: '0202-06-30' }, 'The date of the entry must be a date from 1900-01-01 to 2199-12-31', 'date'],
    ['an emptied date', { date: '' }, 'Enter the date of the entry', 'date'],
  ])('refuses %s, naming the field at fault', (_, change, problem, field) => {
    expect(formEntry({ ...form, ...change })).toEqual({ problem, field })
  })

  it('refuses a payee with a direction control, as every entry is refused', () => {
    expect(formEntry({ ...form, payee: 'Rent \u202e' }).problem).toMatch(/^The payee /)
  })
})
