// The MICR line at the bottom of a check: the line as text,
// and every character at its numbered position counted from the right edge.

/** The letters the MICR font draws as the E-13B special symbols. */
const MICR_SYMBOLS = { TRANSIT: 'A', ON_US: 'C', DASH: 'D' } as const

/** Width of one character position: eight characters to the inch. */
export const MICR_PITCH = 0.125

export interface MicrPosition {
  /** A digit or a symbol letter. */
  ch: string
  /** Inches from the right edge of the check to the right side of the character's position. */
  fromRight: number
}

const ON_US_LIMIT = 20

/**
 * Dashes become the dash symbol; every Unicode white-space character goes and
 * nothing else does (JavaScript's \s would keep U+0085 and drop U+FEFF).
 */
function accountText(accountNumber: string): string {
  return accountNumber.replaceAll('-', MICR_SYMBOLS.DASH).replace(/\p{White_Space}/gu, '')
}

function checkNumberText(checkNumber: number): string {
  return String(checkNumber).padStart(6, '0')
}

function checkNumberField(checkNumber: number): string {
  return MICR_SYMBOLS.ON_US + checkNumberText(checkNumber) + MICR_SYMBOLS.ON_US
}

function transitField(routing: string): string {
  return MICR_SYMBOLS.TRANSIT + routing + MICR_SYMBOLS.TRANSIT
}

function onUsField(accountNumber: string): string {
  return accountText(accountNumber) + MICR_SYMBOLS.ON_US
}

/** Check number, routing number and account number as printed, left to right. */
export function micrLine(routing: string, accountNumber: string, checkNumber: number): string {
  return `${checkNumberField(checkNumber)} ${transitField(routing)} ${onUsField(accountNumber)}`
}

const DISPLAY_SYMBOLS: Record<string, string> = {
  [MICR_SYMBOLS.TRANSIT]: '\u2446',
  [MICR_SYMBOLS.ON_US]: '\u2448',
  [MICR_SYMBOLS.DASH]: '\u2449',
}

/** The MICR line for the screen, with the Unicode OCR symbols in place of the letters. */
export function micrDisplayLine(routing: string, accountNumber: string, checkNumber: number): string {
  return micrLine(routing, accountNumber, checkNumber).replace(/[ACD]/g, (letter) => DISPLAY_SYMBOLS[letter])
}

/** Characters of a field whose last character sits at `lastPosition`, growing leftwards. */
function endingAt(field: string, lastPosition: number): MicrPosition[] {
  const chars = [...field]
  return chars.map((ch, i) => at(ch, lastPosition + (chars.length - 1 - i)))
}

/** Characters of a field whose first character sits at `firstPosition`, going rightwards. */
function startingAt(field: string, firstPosition: number): MicrPosition[] {
  return [...field].map((ch, i) => at(ch, firstPosition - i))
}

function at(ch: string, position: number): MicrPosition {
  return { ch, fromRight: (position - 1) * MICR_PITCH }
}

export function micrPositions(routing: string, accountNumber: string, checkNumber: number): MicrPosition[] {
  const onUs = onUsField(accountNumber)
  if ([...onUs].length > ON_US_LIMIT) {
    throw new RangeError('Account number too long for the MICR on-us field')
  }
  return [
    ...endingAt(onUs, 13),
    ...startingAt(transitField(routing), 43),
    ...endingAt(checkNumberField(checkNumber), 45),
  ]
}
