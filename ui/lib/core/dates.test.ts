import { describe, expect, it } from 'vitest'
import { dateProblem, daysInMonth, isCalendarDate, isSoundDate, joinDate, splitDate } from './dates'

describe('splitDate and joinDate', () => {
  it('take a date apart and put it back', () => {
    expect(splitDate('2024-02-09')).toEqual([2024, 2, 9])
    expect(joinDate(2024, 2, 9)).toBe('2024-02-09')
    expect(joinDate(2024, 12, 31)).toBe('2024-12-31')
  })

  it('writes every year with four digits, so that text order stays calendar order', () => {
    expect(joinDate(2, 3, 15)).toBe('0002-03-15')
    expect(joinDate(999, 12, 31)).toBe('0999-12-31')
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

describe('typed dates', () => {
  it.each([
    ['2026-03-15', true],
    ['1900-01-01', true],
    ['2199-12-31', true],
    // The year 2026 typed digit by digit, as the date input gives it.
    ['0002-03-15', false],
    ['0020-03-15', false],
    ['0202-03-15', false],
    ['1899-12-31', false],
    ['2200-01-01', false],
    ['2026-02-30', false],
    ['', false],
  ])('%j is sound: %s', (text, sound) => {
    expect(isSoundDate(text)).toBe(sound)
  })

  it('names the field in the refusal', () => {
    expect(dateProblem('', 'statement date')).toBe('Enter the statement date')
    expect(dateProblem('0202-03-15', 'statement date')).toBe('The statement date must be a date from 1900-01-01 to 2199-12-31')
    expect(dateProblem('2026-03-15', 'statement date')).toBeNull()
  })
})
