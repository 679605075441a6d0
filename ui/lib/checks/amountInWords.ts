// The legal amount line of a check: dollars in English words, cents over 100.

const ONES_WORDS = [
  '', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten',
  'Eleven', 'Twelve', 'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen',
]

const TENS_WORDS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety']

/** Suffix of a group of three digits: units, thousands, millions. */
const SCALE_WORDS = ['', ' Thousand', ' Million']

const MAX_DOLLARS = 999_999_999

function wordsUnder1000(n: number): string {
  const parts: string[] = []
  if (n >= 100) {
    parts.push(`${ONES_WORDS[Math.floor(n / 100)]} Hundred`)
    n %= 100
  }
  if (n >= 20) {
    const units = n % 10
    parts.push(TENS_WORDS[Math.floor(n / 10)] + (units ? `-${ONES_WORDS[units]}` : ''))
  } else if (n > 0) {
    parts.push(ONES_WORDS[n])
  }
  return parts.join(' ')
}

/** 123456 → "One Thousand Two Hundred Thirty-Four and 56/100". */
export function amountInWords(cents: number): string {
  if (!Number.isInteger(cents) || cents < 0) {
    throw new RangeError('cents must be a non-negative integer')
  }
  const dollars = Math.floor(cents / 100)
  if (dollars > MAX_DOLLARS) throw new RangeError('amount too large for a check')

  const groups: string[] = []
  for (let scale = SCALE_WORDS.length - 1; scale >= 0; scale--) {
    const group = Math.floor(dollars / 1000 ** scale) % 1000
    if (group) groups.push(wordsUnder1000(group) + SCALE_WORDS[scale])
  }
  const words = groups.length ? groups.join(' ') : 'Zero'
  return `${words} and ${String(cents % 100).padStart(2, '0')}/100`
}
