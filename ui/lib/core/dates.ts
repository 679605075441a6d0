// Calendar dates as "yyyy-mm-dd" text, and what a typed date must be before
// any page computes with it or acts on it. A date input passes through years
// such as 0002, 0020 and 0202 while "2026" is typed: such a date is nobody's
// entry, check or loan, so it is neither computed with nor acted on.

const ZERO = 48
const DASH = 45

/** The digit at `i` of the text; NaN when that character is no ASCII digit. */
function digitAt(text: string, i: number): number {
  const d = text.charCodeAt(i) - ZERO
  return d >= 0 && d <= 9 ? d : NaN
}

export function splitDate(date: string): [year: number, month: number, day: number] {
  // Stored and computed dates are "dddd-dd-dd" and every day step reads one,
  // so that form is read by character codes; any other text takes the general
  // reading below, which is what odd stored text has always given (NaN included).
  if (date.length === 10 && date.charCodeAt(4) === DASH && date.charCodeAt(7) === DASH) {
    const year = digitAt(date, 0) * 1000 + digitAt(date, 1) * 100 + digitAt(date, 2) * 10 + digitAt(date, 3)
    const month = digitAt(date, 5) * 10 + digitAt(date, 6)
    const day = digitAt(date, 8) * 10 + digitAt(date, 9)
    if (!Number.isNaN(year + month + day)) return [year, month, day]
  }
  const first = date.indexOf('-')
  const second = date.indexOf('-', first + 1)
  return [Number(date.slice(0, first)), Number(date.slice(first + 1, second)), Number(date.slice(second + 1))]
}

/** "00" to "99": the month and day texts, looked up rather than padded on every step. */
const TWO_DIGITS: readonly string[] = Array.from({ length: 100 }, (_, n) => String(n).padStart(2, '0'))

/** Four-digit years always: "0002-03-15", so that text order stays calendar order. */
export function joinDate(year: number, month: number, day: number): string {
  const mm = TWO_DIGITS[month]
  const dd = TWO_DIGITS[day]
  // The table has whole numbers 0-99 only, so any other month or day, and any
  // year that is not four digits already, is padded as text.
  if (mm !== undefined && dd !== undefined && Number.isInteger(year) && year >= 1000 && year <= 9999) {
    return `${year}-${mm}-${dd}`
  }
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`
}

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/

/** A "yyyy-mm-dd" text naming a day of the calendar: "2024-02-30" is none. */
export function isCalendarDate(text: string): boolean {
  const parts = DATE_TEXT.exec(text)
  if (parts === null) return false
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])]
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

export function daysInMonth(year: number, month: number): number {
  return month === 2 && isLeapYear(year) ? 29 : MONTH_DAYS[month - 1]
}

/** No entry, check or loan of this program is older: earlier dates are years still being typed. */
export const EARLIEST_DATE = '1900-01-01'
/** Beyond the end of any loan term the pages take, 600 months from today. */
export const LATEST_DATE = '2199-12-31'

export function isSoundDate(text: string): boolean {
  return isCalendarDate(text) && text >= EARLIEST_DATE && text <= LATEST_DATE
}

/** Why a typed date cannot be acted on, naming its field; null when it can. */
export function dateProblem(text: string, field: string): string | null {
  if (text === '') return `Enter the ${field}`
  if (!isSoundDate(text)) return `The ${field} must be a date from ${EARLIEST_DATE} to ${LATEST_DATE}`
  return null
}
