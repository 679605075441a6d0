import { describe, expect, it } from 'vitest'
import {
  applyNotice,
  billNextDue,
  checkedBill,
  floorWord,
  lumpSumAlert,
  newBill,
  newRecordForm,
  payDatesAfter,
  projectionActivity,
  recordedEvent,
  recordNotice,
  shortfallAlert,
} from './escrowView'
import { workedTerms } from './loan/fixtures/worked'
import { escrowProjection, escrowRequirement, type EscrowItem } from './loan'

const tax: EscrowItem = {
  id: 1,
  description: 'County tax',
  payee: 'Tax collector',
  amountCents: 120_000,
  firstDueDate: '2024-04-01',
  frequency: 'annual',
}

describe('payDatesAfter', () => {
  const thirtyYears = { ...workedTerms, termMonths: 360 }
  it.each([
    ['2024-03-01', thirtyYears, ['2024-03-15', '2025-02-15']],
    // On a due date it does not count: strictly after.
    ['2024-03-15', thirtyYears, ['2024-04-15', '2025-03-15']],
    ['2024-10-20', workedTerms, ['2024-11-15', '2025-01-15']],
    ['2025-01-15', workedTerms, []],
  ] as const)('after %s', (asOf, terms, ends) => {
    const dates = payDatesAfter(terms, asOf)
    expect(dates.length > 0 ? [dates[0], dates[dates.length - 1]] : []).toEqual(ends)
    expect(dates.length).toBeLessThanOrEqual(12)
  })
})

describe('bill form', () => {
  it.each([
    [{ description: '  ' }, '12.00', 'Description is required'],
    [{}, '0', 'Enter a valid amount'],
    [{}, 'abc', 'Enter a valid amount'],
    [{}, '', 'Enter a valid amount'],
    [{}, '1.005', 'An amount has at most two decimals'],
    [{}, '1 234,50', 'Use a point for cents: 12.34'],
    [{ firstDueDate: '' }, '12.00', 'Pick the next due date'],
    [{ firstDueDate: '0024-04-10' }, '12.00', 'The next due date must be a date from 1900-01-01 to 2199-12-31'],
    [{}, '100000000.01', 'Amount must be at most $100,000,000.00'],
    [{ description: '', firstDueDate: '' }, 'abc', 'Description is required'],
  ])('refuses %o with amount %s: %s', (fields, amount, message) => {
    expect(checkedBill({ ...newBill('2024-01-10'), description: 'Tax', ...fields }, amount)).toBe(message)
  })

  it('saves the parsed amount with the texts as typed', () => {
    expect(checkedBill({ ...newBill('2024-01-10'), description: ' Tax ', payee: 'Town ' }, '$1,234.5')).toEqual({
      description: ' Tax ',
      payee: 'Town ',
      amountCents: 123_450,
      firstDueDate: '2024-04-10',
      frequency: 'annual',
    })
  })

  it.each([
    ['2024-11-30', '2025-02-28'],
    ['2023-11-30', '2024-02-29'],
  ])('proposes three months after %s: %s', (today, due) => {
    expect(newBill(today).firstDueDate).toBe(due)
  })

  it("shows a bill's next occurrence after the as-of date, the stored date when none is left", () => {
    expect(billNextDue(tax, '2024-03-01')).toBe('2024-04-01')
    expect(billNextDue(tax, '2024-04-01')).toBe('2025-04-01')
    expect(billNextDue({ ...tax, frequency: 'once' }, '2024-05-01')).toBe('2024-04-01')
  })
})

describe('record box', () => {
  const form = { ...newRecordForm('2024-03-01'), amount: '100' }
  it.each([
    ['disbursement', 3, { type: 'disbursement', creditsInstallments: false, itemId: 3 }],
    ['deposit', 3, { type: 'deposit', creditsInstallments: false, itemId: null }],
    ['prepay', 0, { type: 'deposit', creditsInstallments: true, itemId: null }],
    ['refund', 0, { type: 'refund', creditsInstallments: false, itemId: null }],
  ] as const)('records %s as an escrow event', (type, itemId, expected) => {
    expect(recordedEvent({ ...form, type, itemId, payee: 'P', memo: 'M' })).toEqual({
      date: '2024-03-01',
      amountCents: 10_000,
      payee: 'P',
      memo: 'M',
      ...expected,
    })
  })

  it.each([
    ['0', 'Enter a valid amount'],
    ['abc', 'Enter a valid amount'],
    ['', 'Enter a valid amount'],
    ['1.234', 'An amount has at most two decimals'],
    ['1,00', 'Use a point for cents: 12.34'],
  ])('refuses the amount %s', (amount, message) => {
    expect(recordedEvent({ ...form, amount })).toBe(message)
  })

  it.each([
    [{ amount: '999999999999999.99' }, 'Amount must be at most $100,000,000.00'],
    [{ date: '' }, 'Enter the date'],
    [{ date: '0002-03-01' }, 'The date must be a date from 1900-01-01 to 2199-12-31'],
  ])('refuses %o', (change, message) => {
    expect(recordedEvent({ ...form, ...change })).toBe(message)
  })

  it.each([
    ['disbursement', 'Bill paid from escrow: $1,200.00.'],
    ['prepay', 'Escrow prepayment recorded: $1,200.00.'],
    ['deposit', 'Deposit recorded: $1,200.00.'],
    ['refund', 'Refund recorded: $1,200.00.'],
  ] as const)('notice for %s', (type, text) => {
    expect(recordNotice(type, 120_000)).toBe(text)
  })
})

describe('alerts and texts', () => {
  const payDates = payDatesAfter({ ...workedTerms, termMonths: 360 }, '2024-03-01')

  it('warns of a shortfall at the current amount only when there are bills', () => {
    const projection = escrowProjection([tax], payDates, 0, 5_000, '2024-03-01')
    // One 50.00 deposit (15 March) before the 1,200.00 bill of 1 April.
    expect(shortfallAlert(5_000, projection, 1, '2024-03-01')).toBe(
      'At $50.00 a month the escrow would run short by $1,150.00 (around 2024-04-01). Apply the required amount to fix it.',
    )
    expect(shortfallAlert(5_000, projection, 0, '2024-03-01')).toBeNull()
    expect(shortfallAlert(150_000, escrowProjection([tax], payDates, 0, 150_000, '2024-03-01'), 1, '2024-03-01')).toBeNull()
  })

  it('says when the balance is already short at the as-of date and gets no lower', () => {
    const projection = escrowProjection([{ ...tax, firstDueDate: '2030-01-01' }], payDates, -1_000, 0, '2024-03-01')
    expect(projection.minDate).toBeNull()
    expect(shortfallAlert(0, projection, 1, '2024-03-01')).toBe(
      'At $0.00 a month the escrow would run short by $10.00 (already on 2024-03-01). Apply the required amount to fix it.',
    )
  })

  it('asks for a lump sum when a bill falls before the first pay date', () => {
    const early = { ...tax, firstDueDate: '2024-03-10' }
    const requirement = escrowRequirement([early], payDates, 0, 0, '2024-03-01')
    expect(lumpSumAlert(requirement)).toBe(
      "A bill is due before the next payment, so monthly payments can't cover it. Deposit $1,200.00 into escrow first (Record → Deposit).",
    )
    expect(lumpSumAlert(escrowRequirement([tax], payDates, 0, 0, '2024-03-01'))).toBeNull()
  })

  it('keeps the cushion floor: 2 months of 1,200.00 a year is 200.00', () => {
    const monthly = { ...tax, amountCents: 10_000, frequency: 'monthly' as const, firstDueDate: '2024-03-20' }
    const requirement = escrowRequirement([monthly], payDates, 0, 2, '2024-03-01')
    expect(requirement.cushionCents).toBe(20_000)
    const projection = escrowProjection([monthly], payDates, 0, requirement.monthlyCents, '2024-03-01')
    const afterPays = projection.rows.filter((row) => row.bills.length > 0 && row.date >= payDates[0])
    for (const row of afterPays) expect(row.balance).toBeGreaterThanOrEqual(20_000)
    expect(floorWord(2)).toBe('the cushion')
    expect(floorWord(0)).toBe('zero')
  })

  it('writes the projection activity and the apply notice', () => {
    expect(
      projectionActivity({
        date: '2024-04-01',
        depositCents: 100,
        balance: 0,
        bills: [
          { date: '2024-04-01', itemId: 1, description: 'County tax', payee: 'Tax collector', amountCents: 1 },
          { date: '2024-04-01', itemId: 2, description: 'Insurance', payee: '', amountCents: 1 },
        ],
      }),
    ).toBe('Escrow payment · County tax — Tax collector · Insurance')
    expect(projectionActivity({ date: '2024-04-01', depositCents: 0, balance: 0, bills: [] })).toBe('')
    expect(applyNotice(15_000, 101_066)).toBe('Escrow payment set to $150.00. New monthly payment: $1,010.66.')
  })
})
