// Date arithmetic on "yyyy-mm-dd" text and the two day-count conventions.
// Arithmetic runs on plain numbers, so no date ever shifts through a time zone.

import { daysInMonth, joinDate, splitDate } from '../../core/dates'
import type { DayCount, LoanTerms } from './types'

type Convention = Pick<LoanTerms, 'dayCount'>

// Days since 1970-01-01 on the proleptic Gregorian calendar, counted in
// 400-year eras that start on 1 March so the leap day ends each year: the
// days_from_civil and civil_from_days algorithms of Howard Hinnant's
// "chrono-Compatible Low-Level Date Algorithms".
function dayNumber(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year
  const era = Math.floor(y / 400)
  const yearOfEra = y - era * 400
  const marchMonth = (month + 9) % 12
  const dayOfYear = Math.floor((153 * marchMonth + 2) / 5) + day - 1
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear
  return era * 146097 + dayOfEra - 719468
}

function fromDayNumber(days: number): string {
  const z = days + 719468
  const era = Math.floor(z / 146097)
  const dayOfEra = z - era * 146097
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36524) - Math.floor(dayOfEra / 146096)) / 365,
  )
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100))
  const marchMonth = Math.floor((5 * dayOfYear + 2) / 153)
  const day = dayOfYear - Math.floor((153 * marchMonth + 2) / 5) + 1
  const month = marchMonth < 10 ? marchMonth + 3 : marchMonth - 9
  const year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0)
  return joinDate(year, month, day)
}

/** n months on (back for negative n), at `day` or the date's own day, clamped to the month's length. */
export function addMonths(date: string, n: number, day?: number): string {
  const [y, m, d] = splitDate(date)
  const index = y * 12 + (m - 1) + n
  const year = Math.floor(index / 12)
  const month = (((index % 12) + 12) % 12) + 1
  return joinDate(year, month, Math.min(day ?? d, daysInMonth(year, month)))
}

export function addDays(date: string, n: number): string {
  return fromDayNumber(dayNumber(...splitDate(date)) + n)
}

/** Calendar days from `from` to `to`, negative when `to` is earlier. */
export function actualDays(from: string, to: string): number {
  return dayNumber(...splitDate(to)) - dayNumber(...splitDate(from))
}

/**
 * Days by the 30/360 rule of ISDA 2006 (4.16(f) "30/360", also called
 * "360/360" and "Bond Basis"): a 31st that starts the stretch counts as the
 * 30th, and a 31st that ends it only when the start counts as the 30th. It is
 * the "30/360 US" rule without its end-of-February adjustments: February 28
 * or 29 is never day 30. (The Eurobond "30E/360" would also move every ending
 * 31st to the 30th.)
 */
export function days30360(from: string, to: string): number {
  const [y1, m1, d1] = splitDate(from)
  const [y2, m2, d2] = splitDate(to)
  const start = Math.min(d1, 30)
  const end = d2 === 31 && start === 30 ? 30 : d2
  return 360 * (y2 - y1) + 30 * (m2 - m1) + (end - start)
}

interface DayCountConvention {
  /** Days in the year that interest is divided by. */
  yearBasis: 360 | 365
  days(from: string, to: string): number
  /** A month from one day to the same day of the next counts as a twelfth of the year, whichever the month. */
  equalMonths: boolean
}

/** The conventions a loan can carry; "actual/365" is ISDA's "Actual/365 (Fixed)": 365 days in leap years too. */
export const DAY_COUNTS: Readonly<Record<DayCount, DayCountConvention>> = Object.freeze({
  '30/360': { yearBasis: 360, days: days30360, equalMonths: true },
  'actual/365': { yearBasis: 365, days: actualDays, equalMonths: false },
})

export function isDayCount(value: unknown): value is DayCount {
  return typeof value === 'string' && Object.hasOwn(DAY_COUNTS, value)
}

export function yearBasis(terms: Convention): 360 | 365 {
  return DAY_COUNTS[terms.dayCount].yearBasis
}

export function dayCountDays(terms: Convention, from: string, to: string): number {
  return DAY_COUNTS[terms.dayCount].days(from, to)
}

/** Whether the loan's months all accrue alike, so that the annuity formula's payment is level to the cent. */
export function hasEqualMonths(terms: Convention): boolean {
  return DAY_COUNTS[terms.dayCount].equalMonths
}
