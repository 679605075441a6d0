// The one rule for names and lines a user types that end up printed or
// matched: payees, memos, account holders, bank blocks, contact names.
//
// A text is kept composed (NFC), so a name pasted decomposed is the same
// name; invisible format characters (zero-width space, soft hyphen, word
// joiner, direction marks) are dropped, so a text of them alone is empty and
// a name with one inside is still found; every space separator (no-break,
// narrow, ideographic) becomes a plain blank, so a pasted name is the name
// typed. Typographic quotes stay as typed but are matched as their plain
// forms wherever a name is looked up. Direction controls (embeddings,
// overrides, isolates) are refused instead: they make the screen show the
// characters in another order than the paper prints them.

/** Embeddings, overrides and isolates: U+202A-U+202E and U+2066-U+2069. */
const DIRECTION_CONTROL = /[\u202a-\u202e\u2066-\u2069]/u

/** A combining mark with no letter before it: it would float over nothing. */
const ORPHAN_MARK = /(^|[\s])\p{M}+/gu

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/

/** The text as stored and matched: composed, invisible characters dropped, spaces and other controls as blanks. */
export function cleanText(text: string): string {
  // Most texts are printable ASCII, which the rule leaves as it is.
  if (PRINTABLE_ASCII.test(text)) return text
  let out = ''
  for (const ch of text.normalize('NFC')) {
    if (DIRECTION_CONTROL.test(ch)) out += ch
    else if (/\p{Cf}/u.test(ch)) continue
    else if (/\p{Cc}/u.test(ch)) out += /\s/u.test(ch) ? ' ' : ''
    else if (/\p{Z}/u.test(ch)) out += ' '
    else out += ch
  }
  return out.replace(ORPHAN_MARK, '$1')
}

/** Whether nothing visible is left of the text. */
export function isBlankText(text: string): boolean {
  return cleanText(text).trim() === ''
}

/** The first direction control in the text, as "U+202E", or null. */
function directionControl(text: string): string | null {
  const found = DIRECTION_CONTROL.exec(text)
  return found ? `U+${found[0].codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}` : null
}

/**
 * Why the field's text cannot be taken, or null: `field` names it as the
 * start of a sentence ("The payee").
 */
export function directionControlProblem(field: string, text: string): string | null {
  const control = directionControl(text)
  if (control === null) return null
  return `${field} holds a text direction control character (${control}), which shows the text in another order than it prints. Remove it and type the text as it reads.`
}

/** Typographic quotes and apostrophes, each group matched as the plain character. */
const QUOTE_FOLDS: readonly [typographic: string, plain: string][] = [
  ['\u2018\u2019\u201a\u201b\u2032\u02bc', "'"],
  ['\u201c\u201d\u201e\u201f\u2033', '"'],
]

/** The text with its typographic quotes as plain ones, for matching only. */
export function foldQuotes(text: string): string {
  let out = text
  for (const [typographic, plain] of QUOTE_FOLDS) for (const ch of typographic) out = out.replaceAll(ch, plain)
  return out
}

/** A text as it is looked up: cleaned as it is stored, its quotes folded. */
export function lookupText(text: string): string {
  return foldQuotes(cleanText(text))
}

const sqlText = (text: string) => `'${text.replaceAll("'", "''")}'`

/** The SQL expression `expr` with its quotes folded as `foldQuotes` folds them: a fixed fragment. */
export function foldQuotesSql(expr: string): string {
  let out = expr
  for (const [typographic, plain] of QUOTE_FOLDS) for (const ch of typographic) out = `replace(${out},${sqlText(ch)},${sqlText(plain)})`
  return out
}
