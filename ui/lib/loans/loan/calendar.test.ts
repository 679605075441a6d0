import { describe, expect, it } from 'vitest'
import {
  actualDays,
  addDays,
  addMonths,
  dayCountDays,
  days30360,
  daysInMonth,
  isCalendarDate,
  joinDate,
  splitDate,
  yearBasis,
} from './calendar'

describe('splitDate and joinDate', () => {
  it('take a date apart and put it back', () => {
    expect(splitDate('2024-02-09')).toEqual([2024, 2, 9])
    expect(joinDate(2024, 2, 9)).toBe('2024-02-09')
    expect(joinDate(2024, 12, 31)).toBe('2024-12-31')
  })

  it('writes every year with four digits, so that text order stays calendar order', () => {
    expect(joinDate(2, 3, 15)).toBe('0002-03-15')
    expect(joinDate(999, 12, 31)).toBe('0999-12-31')
    // A year typed digit by digit passes through such dates.
    expect(addMonths('0002-03-15', 12)).toBe('0003-03-15')
    expect(addDays('0999-12-31', 1)).toBe('1000-01-01')
    expect(addMonths('0002-03-15', 12) < '2026-03-15').toBe(true)
  })
})

describe('splitDate on text that is not "dddd-dd-dd"', () => {
  // Stored text is read as it always was: around the dashes, each part as a number.
  it.each([
    ['2024-2-3', [2024, 2, 3]],
    ['', [0, 0, 0]],
    ['20x4-01-01', [NaN, 1, 1]],
    ['２０２４-01-01', [NaN, 1, 1]],
    ['    -  -  ', [0, 0, 0]],
    ['2024-.5-01', [2024, 0.5, 1]],
    ['1e30-01-01', [1e30, 1, 1]],
    ['+202-01-01', [202, 1, 1]],
    ['2024-01-01T00:00', [2024, 1, NaN]],
    ['99999-01-01', [99999, 1, 1]],
    ['0000-00-00', [0, 0, 0]],
    ['0999-13-40', [999, 13, 40]],
  ])('%j reads as %o', (text, parts) => {
    expect(splitDate(text)).toEqual(parts)
  })
})

describe('joinDate on parts outside a four-digit year and two-digit month and day', () => {
  it.each([
    [999, 12, 31, '0999-12-31'],
    [10000, 1, 1, '10000-01-01'],
    [1000.5, 1, 1, '1000.5-01-01'],
    [2024, 1.5, 1, '2024-1.5-01'],
    [2024, 100, 1, '2024-100-01'],
    [2024, -1, 5, '2024--1-05'],
    [2024, 2, NaN, '2024-02-NaN'],
    [NaN, 1, 1, '0NaN-01-01'],
  ])('%d, %d, %d is %s', (year, month, day, text) => {
    expect(joinDate(year, month, day)).toBe(text)
  })
})

describe('isCalendarDate', () => {
  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-04-31', false],
    ['2024-13-01', false],
    ['2024-00-10', false],
    ['0002-03-15', true],
    ['', false],
    ['2024-2-9', false],
    ['20240-01-01', false],
    ['2024-01-01 ', false],
  ])('%j is a calendar date: %s', (text, answer) => {
    expect(isCalendarDate(text)).toBe(answer)
  })
})

describe('daysInMonth', () => {
  it.each([
    [2024, 2, 29],
    [2023, 2, 28],
    [1900, 2, 28],
    [2000, 2, 29],
    [2024, 4, 30],
    [2024, 12, 31],
    [2024, 1, 31],
  ])('%d-%d has %d days', (year, month, days) => {
    expect(daysInMonth(year, month)).toBe(days)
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
