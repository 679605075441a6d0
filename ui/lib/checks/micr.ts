// The MICR line at the bottom of a check: the line as text,
// and every character at its numbered position counted from the right edge,
// on the grid the banks' reader-sorters read.

/** The letters the MICR font draws as the E-13B special symbols. */
const MICR_SYMBOLS = { TRANSIT: 'A', ON_US: 'C', DASH: 'D' } as const

/** Width of one character position: eight characters to the inch. */
export const MICR_PITCH = 0.125

/**
 * Position 1's right side lies 5/16 in from the check's right edge; the bank
 * of first deposit encodes the amount in positions 1 to 12.
 */
export const MICR_FIRST_POSITION_RIGHT = 5 / 16

/** The on-us symbol's position; 13 stays blank between it and the amount field. */
export const ON_US_SYMBOL_POSITION = 14

export interface MicrPosition {
  /** A digit or a symbol letter. */
  ch: string
  /** Inches from the right edge of the check to the right side of the character's position. */
  fromRight: number
}

/** The on-us field runs from position 14 up to 32, next to the transit field at 33. */
const ON_US_LIMIT = 19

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

/**
 * The MICR line for the screen, with the Unicode OCR symbols in place of the
 * letters: one character for each position from the leftmost down to the
 * on-us symbol's, a blank where a position is empty, so that a monospaced
 * line at the MICR pitch stands on the printed grid. An account number too
 * long for its field is shown with single blanks between the fields.
 */
export function micrDisplayLine(routing: string, accountNumber: string, checkNumber: number): string {
  const onUs = onUsField(accountNumber)
  const line = [...onUs].length > ON_US_LIMIT ? micrLine(routing, accountNumber, checkNumber) : gridLine(placed(routing, onUs, checkNumber))
  return line.replace(/[ACD]/g, (letter) => DISPLAY_SYMBOLS[letter])
}

function gridLine(positions: readonly [ch: string, position: number][]): string {
  const byPosition = new Map(positions.map(([ch, position]) => [position, ch]))
  const leftmost = Math.max(...byPosition.keys())
  let line = ''
  for (let p = leftmost; p >= ON_US_SYMBOL_POSITION; p--) line += byPosition.get(p) ?? ' '
  return line
}

type Placed = [ch: string, position: number]

/** Characters of a field whose last character sits at `lastPosition`, growing leftwards. */
function endingAt(field: string, lastPosition: number): Placed[] {
  const chars = [...field]
  return chars.map((ch, i) => [ch, lastPosition + (chars.length - 1 - i)])
}

/** Characters of a field whose first character sits at `firstPosition`, going rightwards. */
function startingAt(field: string, firstPosition: number): Placed[] {
  return [...field].map((ch, i) => [ch, firstPosition - i])
}

function placed(routing: string, onUs: string, checkNumber: number): Placed[] {
  return [
    ...endingAt(onUs, ON_US_SYMBOL_POSITION),
    ...startingAt(transitField(routing), 43),
    ...endingAt(checkNumberField(checkNumber), 45),
  ]
}

/** Inches from the check's right edge to the right side of position `position`. */
export function positionRight(position: number): number {
  return MICR_FIRST_POSITION_RIGHT + (position - 1) * MICR_PITCH
}

export function micrPositions(routing: string, accountNumber: string, checkNumber: number): MicrPosition[] {
  const onUs = onUsField(accountNumber)
  if ([...onUs].length > ON_US_LIMIT) {
    throw new RangeError('Account number too long for the MICR on-us field')
  }
  return placed(routing, onUs, checkNumber).map(([ch, position]) => ({ ch, fromRight: positionRight(position) }))
}
