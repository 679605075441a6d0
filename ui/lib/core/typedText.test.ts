import { describe, expect, it } from 'vitest'
import { cleanText, directionControlProblem, foldQuotes, isBlankText } from './typedText'

describe('cleanText', () => {
  it.each<[string, string, string]>([
    ['a plain name stays', 'Acme Plumbing', 'Acme Plumbing'],
    ['a decomposed name is composed', 'Jose\u0301 Garci\u0301a', 'José García'],
    ['a zero-width space inside a name goes', 'Har\u200bbor Plumbing', 'Harbor Plumbing'],
    ['a soft hyphen goes', 'Har\u00adbor', 'Harbor'],
    ['a word joiner goes', 'Har\u2060bor', 'Harbor'],
    ['direction marks go', '\u200eBob\u200f', 'Bob'],
    ['a byte-order mark goes', '\ufeffBob', 'Bob'],
    ['a tab becomes a blank', 'Bob\tSmith', 'Bob Smith'],
    ['other controls go', 'Bob\u0007', 'Bob'],
    ['a lone accent goes', '\u0301', ''],
    ['an accent after a blank goes', 'Bob \u0301Smith', 'Bob Smith'],
    ['an accent on a letter stays', 'Zoe\u0308', 'Zoë'],
    ['a Hebrew name stays', 'דוד כהן', 'דוד כהן'],
    ['a direction override is kept for the refusal to see', 'a\u202eb\u202c', 'a\u202eb\u202c'],
    ['a no-break space becomes a blank', 'Acme\u00a0Plumbing', 'Acme Plumbing'],
    ['a narrow no-break space becomes a blank', 'Acme\u202fPlumbing', 'Acme Plumbing'],
    ['an ideographic space becomes a blank', 'Acme\u3000Plumbing', 'Acme Plumbing'],
    ['a line separator becomes a blank', 'Acme\u2028Plumbing', 'Acme Plumbing'],
    ['a typographic apostrophe stays as typed', 'O\u2019Brien', 'O\u2019Brien'],
  ])('%s', (_, text, expected) => {
    expect(cleanText(text)).toBe(expected)
  })

  it.each(['\u200b', '\u00ad', '\u2060', '\u200e', ' \u200b \u00ad ', '\u0301', '\u0301\u0308'])('%j counts as blank', (text) => {
    expect(isBlankText(text)).toBe(true)
  })

  it('a composed and a decomposed name clean to the same text', () => {
    expect(cleanText('José'.normalize('NFD'))).toBe(cleanText('José'))
  })

  // Every space separator of Unicode (general category Zs), whole.
  const SPACE_SEPARATORS = '\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f\u3000'
  it('folds every space separator to a plain blank', () => {
    for (const ch of SPACE_SEPARATORS) expect(cleanText(`a${ch}b`), `U+${ch.codePointAt(0)!.toString(16)}`).toBe('a b')
  })
})

describe('foldQuotes', () => {
  it.each([
    ['O\u2019Brien', "O'Brien"],
    ['\u2018Acme\u2019 \u201cBest\u201d', `'Acme' "Best"`],
    ['\u201aa\u201b b\u02bc c\u2032 \u201ed\u201f 5\u2033', `'a' b' c' "d" 5"`],
    ["O'Brien", "O'Brien"],
  ])('matches %j as %j', (text, folded) => {
    expect(foldQuotes(text)).toBe(folded)
  })
})

describe('directionControlProblem', () => {
  it.each(['\u202a', '\u202b', '\u202c', '\u202d', '\u202e', '\u2066', '\u2067', '\u2068', '\u2069'])('refuses %j with the field named', (control) => {
    const text = directionControlProblem('The payee', `Acme ${control}x`)
    expect(text).toMatch(/^The payee holds a text direction control character \(U\+20[26][0-9A-E]\)/)
    expect(text).toContain(`U+${control.codePointAt(0)!.toString(16).toUpperCase()}`)
  })

  it.each(['Acme Plumbing', 'דוד כהן', '\u200eBob'])('takes %j', (text) => {
    expect(directionControlProblem('The memo', text)).toBeNull()
  })
})
