// Text to cents and cents to text.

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
