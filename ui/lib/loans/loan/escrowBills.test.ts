import { describe, expect, it } from 'vitest'
import {
  escrowBillsBetween,
  escrowItemOccurrences,
  escrowProjection,
  escrowRequirement,
  yearlyEscrowTotal,
} from './escrowBills'
import type { EscrowFrequency, EscrowItem } from './types'

function item(id: number, amountCents: number, firstDueDate: string, frequency: EscrowFrequency, description = `item ${id}`): EscrowItem {
  return { id, description, payee: '', amountCents, firstDueDate, frequency }
}

const tax = item(1, 240_000, '2024-11-01', 'annual', 'Property tax')
const insurance = item(2, 120_000, '2024-06-15', 'annual', 'Insurance')
const workedItems = [tax, insurance]
const asOf = '2024-03-20'
// The 15th of each month, 2024-04-15 through 2025-03-15.
const payDates = Array.from({ length: 12 }, (_, i) => {
  const month = ((3 + i) % 12) + 1
  return `${month >= 4 ? 2024 : 2025}-${String(month).padStart(2, '0')}-15`
})

const dates = (it: EscrowItem, after: string, through: string) => escrowItemOccurrences(it, after, through).map((b) => b.date)

describe('escrowItemOccurrences', () => {
  it.each<[EscrowFrequency, string, string, string, string[]]>([
    ['monthly', '2024-01-31', '2024-01-30', '2024-06-30',
      ['2024-01-31', '2024-02-29', '2024-03-31', '2024-04-30', '2024-05-31', '2024-06-30']],
    ['monthly', '2023-01-31', '2023-01-31', '2023-03-31', ['2023-02-28', '2023-03-31']],
    ['quarterly', '2023-11-30', '2023-01-01', '2024-12-31', ['2023-11-30', '2024-02-29', '2024-05-30', '2024-08-30', '2024-11-30']],
    ['semiannual', '2023-08-31', '2023-01-01', '2025-03-01', ['2023-08-31', '2024-02-29', '2024-08-31', '2025-02-28']],
    ['annual', '2024-02-29', '2024-01-01', '2028-03-01', ['2024-02-29', '2025-02-28', '2026-02-28', '2027-02-28', '2028-02-29']],
    ['once', '2024-04-01', '2024-03-31', '2024-04-01', ['2024-04-01']],
    ['once', '2024-04-01', '2024-04-01', '2025-04-01', []],
    ['once', '2024-04-01', '2023-01-01', '2024-03-31', []],
  ])('%s from %s in (%s, %s]', (frequency, first, after, through, expected) => {
    expect(dates(item(1, 100, first, frequency), after, through)).toEqual(expected)
  })

  it('excludes a bill on the start of the window and includes one on its end', () => {
    expect(dates(insurance, '2024-06-15', '2025-06-15')).toEqual(['2025-06-15'])
  })

  it('copies the item onto each bill', () => {
    const [b] = escrowItemOccurrences({ ...insurance, payee: 'Acme' }, asOf, '2024-12-31')
    expect(b).toEqual({ date: '2024-06-15', itemId: 2, description: 'Insurance', payee: 'Acme', amountCents: 120_000 })
  })

  it('considers 2,400 bills from the anchor and no more', () => {
    const monthly = item(1, 1, '2000-01-15', 'monthly')
    expect(dates(monthly, '2199-11-30', '2300-01-01')).toEqual(['2199-12-15'])
    expect(dates(monthly, '2199-12-15', '2300-01-01')).toEqual([])
  })
})

describe('escrowBillsBetween', () => {
  it('sorts by date, then by description', () => {
    const items = [
      item(1, 1, '2024-05-01', 'once', 'water'),
      item(2, 1, '2024-05-01', 'once', 'Assessment'),
      item(3, 1, '2024-04-01', 'once', 'zone fee'),
      item(4, 1, '2024-05-01', 'once', 'ballast'),
    ]
    expect(escrowBillsBetween(items, '2024-01-01', '2024-12-31').map((b) => b.description)).toEqual([
      'zone fee', 'Assessment', 'ballast', 'water',
    ])
  })
})

describe('yearlyEscrowTotal', () => {
  it.each<[string, EscrowItem[], number]>([
    ['the worked items', workedItems, 360_000],
    ['no items', [], 0],
    ['one-time items only', [item(1, 45_000, '2024-04-01', 'once')], 0],
    ['every recurring frequency', [item(1, 100, 'x', 'annual'), item(2, 100, 'x', 'semiannual'), item(3, 100, 'x', 'quarterly'), item(4, 100, 'x', 'monthly')], 100 + 200 + 400 + 1_200],
    // 1 + 1 + 1 thirds of a cent sum to 1 before the single rounding
    ['fractions summed before rounding', [item(1, 1, 'x', 'annual'), item(2, 1, 'x', 'annual'), item(3, 1, 'x', 'annual')], 3],
  ])('%s', (_label, items, total) => {
    expect(yearlyEscrowTotal(items)).toBe(total)
  })
})

describe('escrowRequirement', () => {
  it.each<[string, EscrowItem[], string[], number, number, Partial<ReturnType<typeof escrowRequirement>>]>([
    ['the worked figures', workedItems, payDates, 50_000, 2,
      { sustainCents: 30_000, cushionCents: 60_000, projectionCents: 52_858, monthlyCents: 52_858, lumpSumCents: 0 }],
    ['a one-time bill before the first pay date', [...workedItems, item(3, 45_000, '2024-04-01', 'once')], payDates, 50_000, 2,
      { sustainCents: 30_000, cushionCents: 60_000, projectionCents: 59_286, monthlyCents: 59_286, lumpSumCents: 55_000 }],
    ['a start balance that covers everything', workedItems, payDates, 500_000, 0,
      { sustainCents: 30_000, cushionCents: 0, projectionCents: 0, monthlyCents: 30_000, lumpSumCents: 0 }],
    ['no pay dates left', workedItems, [], 50_000, 1,
      { sustainCents: 30_000, cushionCents: 30_000, projectionCents: 0, monthlyCents: 30_000, lumpSumCents: 340_000 }],
    ['only a one-time bill', [item(3, 45_000, '2024-05-01', 'once')], payDates, 0, 2,
      { sustainCents: 0, cushionCents: 0, projectionCents: 45_000, monthlyCents: 45_000, lumpSumCents: 0 }],
    ['a yearly total that does not divide by 12', [item(1, 100_001, '2024-12-01', 'annual')], payDates, 1_000_000, 1,
      { sustainCents: 8_334, cushionCents: 8_333, projectionCents: 0, monthlyCents: 8_334 }],
  ])('%s', (_label, items, pays, start, cushion, expected) => {
    expect(escrowRequirement(items, pays, start, cushion, asOf)).toMatchObject(expected)
  })

  it('nets two bills of one date in one step', () => {
    const items = [item(1, 30_000, '2024-04-15', 'once'), item(2, 30_000, '2024-04-15', 'once')]
    // one pay date on the bill date: both bills against one deposit
    expect(escrowRequirement(items, payDates, 0, 0, asOf).projectionCents).toBe(60_000)
  })

  it('looks at bills through the same date a year on, not before asOf', () => {
    const items = [item(1, 12_000, asOf, 'once'), item(2, 24_000, '2025-03-20', 'once')]
    expect(escrowRequirement(items, payDates, 0, 0, asOf).projectionCents).toBe(2_000)
  })
})

describe('escrowProjection', () => {
  const balanceOn = (p: ReturnType<typeof escrowProjection>, date: string) => p.rows.find((r) => r.date === date)?.balance

  it('projects the required deposit above the cushion', () => {
    const p = escrowProjection(workedItems, payDates, 50_000, 52_858, asOf)
    expect(balanceOn(p, '2024-06-15')).toBe(88_574)
    expect(balanceOn(p, '2024-11-01')).toBe(60_006)
    expect(p).toMatchObject({ minBalance: 50_000, minDate: null, endBalance: 324_296 })
    expect(p.rows).toHaveLength(13)
  })

  it('finds the lowest balance of a deposit that falls short', () => {
    const p = escrowProjection(workedItems, payDates, 50_000, 30_000, asOf)
    expect(balanceOn(p, '2024-06-15')).toBe(20_000)
    expect(balanceOn(p, '2024-11-01')).toBe(-100_000)
    expect(p).toMatchObject({ minBalance: -100_000, minDate: '2024-11-01', endBalance: 50_000 })
  })

  it('nets a pay date with its bills in one row and keeps bill-only dates depositless', () => {
    const items = [item(1, 500, '2024-04-15', 'once', 'b'), item(2, 700, '2024-04-15', 'once', 'a'), item(3, 100, '2024-04-20', 'once')]
    const p = escrowProjection(items, ['2024-04-15', '2024-05-15'], 0, 1_000, asOf)
    expect(p.rows.map((r) => [r.date, r.depositCents, r.bills.map((b) => b.description), r.balance])).toEqual([
      ['2024-04-15', 1_000, ['a', 'b'], -200],
      ['2024-04-20', 0, ['item 3'], -300],
      ['2024-05-15', 1_000, [], 700],
    ])
    expect(p).toMatchObject({ minBalance: -300, minDate: '2024-04-20', endBalance: 700 })
  })

  it('reports the first date of a repeated lowest balance', () => {
    const items = [item(1, 100, '2024-04-01', 'once'), item(2, 100, '2024-04-16', 'once')]
    const p = escrowProjection(items, ['2024-04-15'], 0, 100, asOf)
    expect(p).toMatchObject({ minBalance: -100, minDate: '2024-04-01' })
  })

  it('keeps pay dates outside the bills window', () => {
    const p = escrowProjection([], ['2026-01-01'], 10, 5, asOf)
    expect(p.rows).toEqual([{ date: '2026-01-01', depositCents: 5, bills: [], balance: 15 }])
    expect(p).toMatchObject({ minBalance: 10, minDate: null, endBalance: 15 })
  })
})
