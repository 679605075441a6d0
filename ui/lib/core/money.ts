// Text to cents and cents to text; the current local date; the city line of an address.

const AMOUNT = /^\d+(\.\d{0,2})?$/

/** Whole cents from an amount typed by the user, or null when the text is not an amount. */
export function parseCents(value: unknown): number | null {
  const text = String(value).trim().replace(/[$,\s]/g, '')
  if (!AMOUNT.test(text)) return null
  const [whole, fraction = ''] = text.split('.')
  return Number(whole) * 100 + Number((fraction + '00').slice(0, 2))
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

/** The machine's local calendar date, "yyyy-mm-dd". */
export function today(): string {
  const now = new Date()
  const month = String(now.getMonth() + 1).padStart(2, '0')
  const day = String(now.getDate()).padStart(2, '0')
  return `${now.getFullYear()}-${month}-${day}`
}

type Part = string | null | undefined

function joinPresent(parts: Part[], separator: string): string {
  return parts.filter((part): part is string => part != null && part !== '').join(separator)
}

/** "City, ST 12345", leaving out the empty parts; blanks are kept as given. */
export function cityStateZip(city: Part, state: Part, zip: Part): string {
  return joinPresent([joinPresent([city, state], ', '), zip], ' ')
}
