// Text cells of the CSV files the program writes. A spreadsheet runs a cell
// that starts with =, +, - or @ (and some also after a tab or a carriage
// return) as a formula: such text gets a leading apostrophe, which keeps it
// text. Numbers are written by their callers and never pass through here.

const FORMULA_START = /^[=+\-@\t\r]/

/** The text with a leading apostrophe when a spreadsheet would read it as a formula. */
export function neutralised(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text
}

/** A text cell in double quotes, each double quote inside doubled. */
export function quotedCell(text: string): string {
  return `"${neutralised(text).replace(/"/g, '""')}"`
}

/** A text cell bare, quoted only when it holds a comma, a quote or a line break. */
export function textCell(text: string): string {
  const safe = neutralised(text)
  return /[",\n\r]/.test(safe) ? quotedCell(text) : safe
}
