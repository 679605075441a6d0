import { parse } from 'csv-parse/sync'
import { describe, expect, it } from 'vitest'
import { neutralised, quotedCell, textCell } from './csv'

describe('CSV text cells', () => {
  it.each([
    ['=HYPERLINK("http://x","y")', `'=HYPERLINK("http://x","y")`],
    ['+1', `'+1`],
    ['-2', `'-2`],
    ['@SUM(A1)', `'@SUM(A1)`],
    ['\tcmd', `'\tcmd`],
    ['\rcmd', `'\rcmd`],
    ['Payment', 'Payment'],
    ['a=b', 'a=b'],
    ['', ''],
    [`'=already`, `'=already`],
  ])('%j reads back as %j', (text, read) => {
    expect(neutralised(text)).toBe(read)
    const [[quoted, bare]] = parse(`${quotedCell(text)},${textCell(text)}`, { relax_column_count: false })
    expect(quoted).toBe(read)
    expect(bare).toBe(read)
  })

  it('leaves a plain text bare and quotes one with a comma, a quote or a line break', () => {
    expect(textCell('2024-03-15')).toBe('2024-03-15')
    expect(textCell('a,b')).toBe('"a,b"')
    expect(textCell('say "hi"')).toBe('"say ""hi"""')
    expect(textCell('two\nlines')).toBe('"two\nlines"')
  })
})
