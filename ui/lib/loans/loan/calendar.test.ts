import { describe, expect, it } from 'vitest'
import {
  actualDays,
  addDays,
  addMonths,
  dayCountDays,
  days30360,
  hasEqualMonths,
  yearBasis,
} from './calendar'
import { daysInMonth, joinDate } from '../../core/dates'

describe('addMonths and addDays on the years a typed date passes through', () => {
  it('write every year with four digits, so that text order stays calendar order', () => {
    expect(addMonths('0002-03-15', 12)).toBe('0003-03-15')
    expect(addDays('0999-12-31', 1)).toBe('1000-01-01')
    expect(addMonths('0002-03-15', 12) < '2026-03-15').toBe(true)
  })
})

describe('addMonths', () => {
  it.each([
    ['2024-01-31', 1, undefined, '2024-02-29'],
    ['2024-01-31', 2, undefined, '2024-03-31'],
    ['2024-02-29', 1, undefined, '2024-03-29'],
    ['2024-02-29', 1, 31, '2024-03-31'],
    ['2024-03-31', -1, undefined, '2024-02-29'],
    ['2023-11-15', 3, undefined, '2024-02-15'],
    ['2024-01-10', -1, undefined, '2023-12-10'],
    ['2024-12-10', 1, undefined, '2025-01-10'],
    ['2024-01-10', -13, undefined, '2022-12-10'],
    ['2024-05-20', 0, undefined, '2024-05-20'],
    ['2024-02-10', 0, 31, '2024-02-29'],
    ['2023-01-31', 1, undefined, '2023-02-28'],
    ['2024-01-31', 360, 31, '2054-01-31'],
  ])('%s plus %d months (day %s) is %s', (date, n, day, result) => {
    expect(addMonths(date, n, day)).toBe(result)
  })
})

describe('addDays', () => {
  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2023-12-31', 1, '2024-01-01'],
    ['2023-02-28', 1, '2023-03-01'],
    ['2024-01-01', 366, '2025-01-01'],
    ['2000-02-28', 1, '2000-02-29'],
    ['1900-02-28', 1, '1900-03-01'],
    ['2024-06-15', 0, '2024-06-15'],
    ['2024-01-01', -1, '2023-12-31'],
    ['1970-01-01', -1, '1969-12-31'],
    ['2024-01-15', 10958, '2054-01-15'],
  ])('%s plus %d days is %s', (date, n, result) => {
    expect(addDays(date, n)).toBe(result)
  })

  it('walks every day of four centuries one by one', () => {
    let date = '1899-12-31'
    let count = 0
    for (let y = 1900; y < 2300; y++) {
      for (let m = 1; m <= 12; m++) {
        for (let d = 1; d <= daysInMonth(y, m); d++) {
          date = addDays(date, 1)
          count++
          if (date !== joinDate(y, m, d)) throw new Error(`${date} after ${count} days`)
        }
      }
    }
    expect(actualDays('1899-12-31', date)).toBe(count)
  })
})

describe('actualDays', () => {
  it.each([
    ['2024-02-01', '2024-03-01', 29],
    ['2023-02-01', '2023-03-01', 28],
    ['2024-01-15', '2024-02-15', 31],
    ['2023-12-31', '2024-01-01', 1],
    ['2024-01-01', '2025-01-01', 366],
    ['2023-01-01', '2024-01-01', 365],
    ['2024-03-01', '2024-02-01', -29],
    ['2024-05-05', '2024-05-05', 0],
  ])('%s to %s is %d', (from, to, days) => {
    expect(actualDays(from, to)).toBe(days)
  })
})

describe('days30360', () => {
  it.each([
    ['2024-01-15', '2024-02-15', 30],
    ['2024-01-31', '2024-02-29', 29],
    ['2024-02-29', '2024-03-31', 32],
    ['2024-02-28', '2024-03-31', 33],
    ['2024-01-30', '2024-03-31', 60],
    ['2024-01-31', '2024-03-31', 60],
    ['2024-01-31', '2024-01-31', 0],
    ['2024-01-30', '2024-01-31', 0],
    ['2024-01-29', '2024-01-31', 2],
    ['2023-02-28', '2023-03-01', 3],
    ['2024-12-15', '2025-01-15', 30],
    ['2024-02-15', '2024-01-15', -30],
    ['2024-01-15', '2025-01-15', 360],
  ])('%s to %s is %d', (from, to, days) => {
    expect(days30360(from, to)).toBe(days)
  })
})

describe('days30360 on the examples ISDA publishes for its 30/360 (Bond Basis)', () => {
  // ISDA's worked examples of the 2006 Definitions' day count fractions, the
  // 30/360 column: semi-annual periods across month ends and leap years, and
  // short stretches ending on the last of February, the 30th and the 31st.
  it.each([
    ['2006-08-20', '2007-02-20', 180],
    ['2007-02-20', '2007-08-20', 180],
    ['2007-08-20', '2008-02-20', 180],
    ['2008-02-20', '2008-08-20', 180],
    ['2008-08-20', '2009-02-20', 180],
    ['2009-02-20', '2009-08-20', 180],
    ['2006-08-31', '2007-02-28', 178],
    ['2007-02-28', '2007-08-31', 183],
    ['2007-08-31', '2008-02-29', 179],
    ['2008-02-29', '2008-08-31', 182],
    ['2008-08-31', '2009-02-28', 178],
    ['2009-02-28', '2009-08-31', 183],
    ['2006-01-31', '2006-02-28', 28],
    ['2006-01-30', '2006-02-28', 28],
    ['2006-02-28', '2006-03-03', 5],
    ['2006-02-14', '2006-02-28', 14],
    ['2006-09-30', '2006-10-31', 30],
    ['2006-10-31', '2006-11-28', 28],
    ['2007-08-31', '2008-02-28', 178],
    ['2008-02-28', '2008-08-28', 180],
    ['2008-02-28', '2008-08-30', 182],
    ['2008-02-28', '2008-08-31', 183],
    ['2007-02-26', '2008-02-28', 362],
    ['2007-02-26', '2008-02-29', 363],
    ['2008-02-29', '2009-02-28', 359],
    ['2008-02-28', '2008-03-30', 32],
    ['2008-02-28', '2008-03-31', 33],
    ['2007-01-15', '2007-01-30', 15],
    ['2007-01-15', '2007-02-15', 30],
    ['2007-01-15', '2007-07-15', 180],
    ['2007-09-30', '2008-03-31', 180],
    ['2007-09-30', '2007-10-31', 30],
    ['2007-09-30', '2008-09-30', 360],
    ['2007-01-15', '2007-01-31', 16],
    ['2007-01-31', '2007-02-28', 28],
    ['2007-02-28', '2007-03-31', 33],
    ['2007-02-14', '2007-02-28', 14],
    ['2008-02-29', '2008-03-30', 31],
    ['2008-02-29', '2008-03-31', 32],
    ['2007-02-28', '2007-03-05', 7],
  ])('%s to %s is %d', (from, to, days) => {
    expect(days30360(from, to)).toBe(days)
  })
})

describe('hasEqualMonths', () => {
  it.each([
    ['30/360', true],
    ['actual/365', false],
  ] as const)('%s: every month accrues as a twelfth of the year: %s', (dayCount, equal) => {
    expect(hasEqualMonths({ dayCount })).toBe(equal)
    // What the property means: a month on the same day counts the same in every month of the year.
    const months = Array.from({ length: 12 }, (_, m) => dayCountDays({ dayCount }, addMonths('2023-01-15', m), addMonths('2023-01-15', m + 1)))
    expect(new Set(months).size === 1).toBe(equal)
  })
})

describe('yearBasis and dayCountDays', () => {
  it.each([
    ['30/360', 360, 30],
    ['actual/365', 365, 29],
  ])('%s counts a 365- or 360-day year', (dayCount, basis, february) => {
    const terms = { dayCount } as { dayCount: '30/360' }
    expect(yearBasis(terms)).toBe(basis)
    expect(dayCountDays(terms, '2024-02-01', '2024-03-01')).toBe(february)
  })

  it('makes a full leap year of actual/365 interest 366/365 of the rate', () => {
    const terms = { dayCount: 'actual/365' as const }
    const days = dayCountDays(terms, '2024-01-01', '2025-01-01')
    expect((1_000_000 * 6) / 100 * days / yearBasis(terms)).toBeCloseTo(60_000 * 366 / 365, 9)
  })
})
