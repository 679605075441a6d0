// Text to cents and cents to text.

export const COMMA_FOR_CENTS = 'Use a point for cents: 12.34'
export const TOO_MANY_DECIMALS = 'An amount has at most two decimals'

/** A whole part with commas must group its digits in threes: "1,234,567". */
const THOUSANDS = /^\d{1,3}(,\d{3})+$/
const AMOUNT = /^(\d*)(?:\.(\d*))?$/

type Reading = { cents: number } | { problem: string } | null

/**
 * A comma only ever separates thousands: "1,00" or "12,34" pasted from a
 * decimal-comma locale would otherwise become a hundred times the amount.
 */
function readAmount(value: unknown): Reading {
  const text = String(value).trim().replace(/[$\s]/g, '')
  const [whole, ...rest] = text.split('.')
  if (rest.some((part) => part.includes(','))) return { problem: COMMA_FOR_CENTS }
  if (whole.includes(',') && !THOUSANDS.test(whole)) return { problem: COMMA_FOR_CENTS }
  const match = AMOUNT.exec(text.replaceAll(',', ''))
  if (!match) return null
  const [, units, fraction = ''] = match
  if (units === '' && fraction === '') return null
  if (fraction.length > 2) return { problem: TOO_MANY_DECIMALS }
  return { cents: Number(units || '0') * 100 + Number((fraction + '00').slice(0, 2)) }
}

/** Whole cents from an amount typed by the user, or null when the text is not an amount. */
export function parseCents(value: unknown): number | null {
  const reading = readAmount(value)
  return reading !== null && 'cents' in reading ? reading.cents : null
}

/**
 * Why a text that reads as no amount was refused, when it is an amount written
 * another way (a decimal comma, a third decimal); null otherwise, so that the
 * field's own text says what is missing.
 */
export function amountProblem(value: unknown): string | null {
  const reading = readAmount(value)
  return reading !== null && 'problem' in reading ? reading.problem : null
}

/** 123456 → "1,234.56"; a negative value gets a leading "-". */
export function formatCents(cents: number): string {
  const negative = cents < 0
  const abs = Math.abs(cents)
  const whole = String(Math.floor(abs / 100)).replace(/\B(?=(\d{3})+$)/g, ',')
  const fraction = String(abs % 100).padStart(2, '0')
  return `${negative ? '-' : ''}${whole}.${fraction}`
}

/** Cents as a plain decimal, as amount fields and CSV files take it: 123456 → "1234.56", -50000 → "-500.00". */
export function plainCents(cents: number): string {
  return formatCents(cents).replace(/,/g, '')
}

/** "$" before formatCents, so a negative amount reads "$-12.34". */
export function formatMoney(cents: number): string {
  return '$' + formatCents(cents)
}
