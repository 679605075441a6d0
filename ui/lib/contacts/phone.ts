// North American ten-digit phone numbers: normalising, progressive display
// formatting and the caret arithmetic the phone input needs.

const MAX_DIGITS = 10

function asciiDigits(text: string): string {
  return text.replace(/[^0-9]/g, '')
}

/** The phone digits of a text: a leading country code 1 is dropped, at most ten kept. */
export function phoneDigits(text: string): string {
  let digits = asciiDigits(text)
  if (digits.length === 11 && digits[0] === '1') digits = digits.slice(1)
  return digits.slice(0, MAX_DIGITS)
}

/** "(555) 555-5555", built up progressively as digits arrive. */
export function formatPhone(text: string): string {
  const d = phoneDigits(text)
  if (d.length === 0) return ''
  if (d.length <= 3) return `(${d}`
  if (d.length <= 6) return `(${d.slice(0, 3)}) ${d.slice(3)}`
  return `(${d.slice(0, 3)}) ${d.slice(3, 6)}-${d.slice(6)}`
}

/** The caret index just after the n-th digit of a formatted text. */
export function caretAfterDigits(text: string, n: number): number {
  if (n <= 0) return text.startsWith('(') ? 1 : 0
  let seen = 0
  for (let i = 0; i < text.length; i++) {
    const c = text[i]
    if (c >= '0' && c <= '9') {
      seen++
      if (seen === n) return i + 1
    }
  }
  return text.length
}

export interface BackspaceResult {
  value: string
  caretDigits: number
}

/** Backspace with the caret behind a format character: removes the digit before it instead. */
export function backspaceOverFormat(text: string, caret: number): BackspaceResult {
  const before = asciiDigits(text.slice(0, caret)).length
  if (before === 0) return { value: text, caretDigits: 0 }
  const all = asciiDigits(text)
  const rest = all.slice(0, before - 1) + all.slice(before)
  return { value: formatPhone(rest), caretDigits: before - 1 }
}
