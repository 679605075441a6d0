import { describe, expect, it } from 'vitest'
import { checkFault, validateCheck, type CheckForm } from './writeCheck'

const ACCOUNTS = [{ id: 4 }, { id: 9 }]

function form(overrides: Partial<CheckForm> = {}): CheckForm {
  return {
    accountId: 4,
    date: '2026-03-05',
    payee: 'Acme Plumbing',
    amountText: '125.00',
    memo: '',
    pickedContactId: null,
    saveNewPayees: true,
    ...overrides,
  }
}

describe('validateCheck', () => {
  it.each<[string, Partial<CheckForm>, typeof ACCOUNTS, string | null]>([
    ['a complete check', {}, ACCOUNTS, null],
    ['999,999,999.99 dollars, the most words can spell', { amountText: '999,999,999.99' }, ACCOUNTS, null],
    ['an amount with a dollar sign and blanks', { amountText: ' $1,234.5 ' }, ACCOUNTS, null],
    ['one cent', { amountText: '0.01' }, ACCOUNTS, null],
    ['no account at all', {}, [], 'Add a bank account first'],
    ['an account id that is not listed', { accountId: 5 }, ACCOUNTS, 'Add a bank account first'],
    ['no account chosen (0)', { accountId: 0 }, ACCOUNTS, 'Add a bank account first'],
    ['an empty payee', { payee: '' }, ACCOUNTS, 'Payee is required'],
    ['a payee of spaces only', { payee: '   ' }, ACCOUNTS, 'Payee is required'],
    ['no amount', { amountText: '' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['0.00', { amountText: '0.00' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['text that is not an amount', { amountText: '12abc' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['three decimals', { amountText: '1.005' }, ACCOUNTS, 'An amount has at most two decimals'],
    ['a decimal comma', { amountText: '12,34' }, ACCOUNTS, 'Use a point for cents: 12.34'],
    ['an amount of no digits', { amountText: '.' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['a negative amount', { amountText: '-5' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['one billion dollars', { amountText: '1,000,000,000.00' }, ACCOUNTS, 'Amount too large for a check'],
    ['one cent over the most', { amountText: '1000000000.00' }, ACCOUNTS, 'Amount too large for a check'],
    ['an emptied date field', { date: '' }, ACCOUNTS, 'Enter the check date'],
    ['a date that is no calendar date', { date: '2026-02-30' }, ACCOUNTS, 'Enter the check date'],
    ['a date not in the form yyyy-mm-dd', { date: '3/5/2026' }, ACCOUNTS, 'Enter the check date'],
    ['29 February of a leap year', { date: '2028-02-29' }, ACCOUNTS, null],
    ['a zero-width space for a payee', { payee: '\u200b' }, ACCOUNTS, 'Payee is required'],
    ['a soft hyphen for a payee', { payee: '\u00ad' }, ACCOUNTS, 'Payee is required'],
    ['a word joiner for a payee', { payee: '\u2060' }, ACCOUNTS, 'Payee is required'],
    ['a left-to-right mark for a payee', { payee: '\u200e' }, ACCOUNTS, 'Payee is required'],
    ['a lone accent for a payee', { payee: ' \u0301 ' }, ACCOUNTS, 'Payee is required'],
    ['the first day taken', { date: '1900-01-01' }, ACCOUNTS, null],
    ['the last day taken', { date: '2199-12-31' }, ACCOUNTS, null],
    ['a two-digit year as the date field reads it', { date: '0026-12-18' }, ACCOUNTS, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    ['a half-typed year', { date: '0202-12-17' }, ACCOUNTS, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    ['year 1', { date: '0001-01-01' }, ACCOUNTS, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    ['the day before the first', { date: '1899-12-31' }, ACCOUNTS, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    ['the day after the last', { date: '2200-01-01' }, ACCOUNTS, 'The check date must be a date from 1900-01-01 to 2199-12-31'],
    // Order: the first failing rule wins.
    ['no amount and no date', { amountText: '', date: '' }, ACCOUNTS, 'Enter an amount greater than zero'],
    ['too much and no date', { amountText: '1000000000', date: '' }, ACCOUNTS, 'Amount too large for a check'],
    ['no account and no payee', { payee: ' ', amountText: '0' }, [], 'Add a bank account first'],
    ['no payee and no amount', { payee: ' ', amountText: '0' }, ACCOUNTS, 'Payee is required'],
    ['no payee and too much', { payee: '', amountText: '5000000000' }, ACCOUNTS, 'Payee is required'],
  ])('%s', (_, overrides, accounts, expected) => {
    expect(validateCheck(form(overrides), accounts)).toBe(expected)
  })

  it.each<[string, Partial<CheckForm>, string]>([
    ['an override in the payee', { payee: 'Acme \u202ednuf gnimoH\u202c Ltd' }, 'The payee'],
    ['an embedding in the payee', { payee: 'Bob Smith\u202b00.000,01\u202c' }, 'The payee'],
    ['an isolate in the memo', { memo: 'Rent \u2067December\u2069' }, 'The memo'],
  ])('refuses %s, naming the field', (_, overrides, field) => {
    expect(validateCheck(form(overrides), ACCOUNTS)).toMatch(new RegExp(`^${field} holds a text direction control character`))
  })
})

describe('checkFault', () => {
  it.each<[string, Partial<CheckForm>, typeof ACCOUNTS, string | null]>([
    ['a complete check', {}, ACCOUNTS, null],
    ['no account chosen', { accountId: 0 }, ACCOUNTS, 'account'],
    ['an empty payee', { payee: ' ' }, ACCOUNTS, 'payee'],
    ['a tab in the payee', { payee: 'Acme\t125.00' }, ACCOUNTS, 'payee'],
    ['an override in the payee', { payee: 'Acme \u202e' }, ACCOUNTS, 'payee'],
    ['no amount', { amountText: '' }, ACCOUNTS, 'amount'],
    ['too much', { amountText: '1000000000' }, ACCOUNTS, 'amount'],
    ['an emptied date', { date: '' }, ACCOUNTS, 'date'],
    ['a half-typed year', { date: '0202-12-17' }, ACCOUNTS, 'date'],
    ['an isolate in the memo', { memo: 'Rent \u2067' }, ACCOUNTS, 'memo'],
    ['no payee and no amount: the first rule', { payee: '', amountText: '' }, ACCOUNTS, 'payee'],
  ])('%s', (_, overrides, accounts, field) => {
    const fault = checkFault(form(overrides), accounts)
    expect(fault?.field ?? null).toBe(field)
    expect(fault?.text ?? null).toBe(validateCheck(form(overrides), accounts))
  })
})
