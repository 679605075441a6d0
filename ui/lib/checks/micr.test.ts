import { describe, expect, it } from 'vitest'
import { MICR_PITCH, micrDisplayLine, micrLine, micrPositions, positionRight, type MicrPosition } from './micr'

describe('micrLine and micrDisplayLine', () => {
  it.each([
    ['123456780', '12-345 67', 1042, 'C001042C A123456780A 12D34567C'],
    ['123456780', '987654321', 42, 'C000042C A123456780A 987654321C'],
    ['123456780', '55', 1234567, 'C1234567C A123456780A 55C'],
    ['123456780', '', 0, 'C000000C A123456780A C'],
    ['123456780', ' 1-2\t3\n4\u00a05 ', 7, 'C000007C A123456780A 1D2345C'],
  ])('%s / %j / %d', (routing, account, number, line) => {
    expect(micrLine(routing, account, number)).toBe(line)
  })

  // The Unicode White_Space set, whole.
  const WHITE_SPACE = '\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000'

  it('removes every Unicode white-space character from the account text', () => {
    for (const ch of WHITE_SPACE) expect(micrLine('123456780', `12${ch}34`, 1)).toBe('C000001C A123456780A 1234C')
    expect(micrLine('123456780', `1${WHITE_SPACE}2`, 1)).toBe('C000001C A123456780A 12C')
  })

  it.each([
    ['zero-width no-break space', '\ufeff'],
    ['zero-width space', '\u200b'],
    ['word joiner', '\u2060'],
    ['Mongolian vowel separator', '\u180e'],
  ])('keeps the %s, which is not white space', (_name, ch) => {
    expect(micrLine('123456780', `12${ch}34`, 1)).toBe(`C000001C A123456780A 12${ch}34C`)
  })

  it('puts the OCR symbols in place of the letters, one character a position from the leftmost down to 14', () => {
    expect(micrDisplayLine('123456780', '12-34', 1001)).toBe(
      '\u2448001001\u2448 \u2446123456780\u2446' + ' '.repeat(13) + '12\u244934\u2448',
    )
    expect([...micrDisplayLine('123456780', '1234567890-2345678', 1)]).toHaveLength(52 - 14 + 1)
  })

  it('shows an account number too long for its field with single blanks between the fields', () => {
    expect(micrDisplayLine('123456780', '1234567890123456789', 1)).toBe('\u2448000001\u2448 \u2446123456780\u2446 1234567890123456789\u2448')
  })
})

/** Position number of each character, keyed by the field it belongs to. */
function positionsOf(list: MicrPosition[]): Array<[string, number]> {
  return list.map((p) => [p.ch, Math.round((p.fromRight - 5 / 16) / MICR_PITCH) + 1])
}

describe('micrPositions', () => {
  it('places the on-us, transit and check-number fields', () => {
    const positions = positionsOf(micrPositions('123456780', '12-345 67', 1042))
    expect(positions).toEqual([
      ['1', 22], ['2', 21], ['D', 20], ['3', 19], ['4', 18], ['5', 17], ['6', 16], ['7', 15], ['C', 14],
      ['A', 43], ['1', 42], ['2', 41], ['3', 40], ['4', 39], ['5', 38], ['6', 37], ['7', 36], ['8', 35], ['0', 34], ['A', 33],
      ['C', 52], ['0', 51], ['0', 50], ['1', 49], ['0', 48], ['4', 47], ['2', 46], ['C', 45],
    ])
  })

  it('grows the check-number field leftwards past six digits', () => {
    const check = positionsOf(micrPositions('123456780', '1', 1234567)).slice(-9)
    expect(check.map(([ch]) => ch).join('')).toBe('C1234567C')
    expect(check.map(([, p]) => p)).toEqual([53, 52, 51, 50, 49, 48, 47, 46, 45])
  })

  it.each([
    [1, 0.3125],
    [14, 1.9375],
    [33, 4.3125],
    [43, 5.5625],
    [45, 5.8125],
    [52, 6.6875],
  ])('position %d has its right side %d in from the right edge', (position, inches) => {
    expect(positionRight(position)).toBe(inches)
    if (position === 1) return
    const all = micrPositions('123456780', '1', 1)
    const found = all.filter((p) => Math.round((p.fromRight - 5 / 16) / MICR_PITCH) + 1 === position)
    expect(found).toHaveLength(1)
    expect(found[0].fromRight).toBe(inches)
  })

  it('leaves positions 1 to 13 to the amount and gives an empty account number the on-us symbol alone at 14', () => {
    const onUs = micrPositions('123456780', '', 5).slice(0, 1)
    expect(onUs).toEqual([{ ch: 'C', fromRight: 1.9375 }])
    expect(Math.min(...positionsOf(micrPositions('123456780', '1234567890-2345678', 5)).map(([, p]) => p))).toBe(14)
    expect(micrPositions('123456780', '', 5)).toHaveLength(1 + 11 + 8)
  })

  it('fits 18 characters up to position 32, white space not counted and dashes counted', () => {
    const eighteen = '1234567890-2345678'
    const onUs = positionsOf(micrPositions('123456780', eighteen, 1)).slice(0, 19)
    expect(onUs[0]).toEqual(['1', 32])
    expect(onUs[18]).toEqual(['C', 14])
    expect(() => micrPositions('123456780', ` ${eighteen.slice(0, 10)} \n${eighteen.slice(10)} `, 1)).not.toThrow()
  })

  it('places the account text by the white-space set: U+0085 takes no position, U+FEFF takes one', () => {
    const onUs = (account: string) => positionsOf(micrPositions('123456780', account, 1)).filter(([, p]) => p < 33)
    expect(onUs('12\u008534')).toEqual([['1', 18], ['2', 17], ['3', 16], ['4', 15], ['C', 14]])
    expect(onUs('12\ufeff34')).toEqual([['1', 19], ['2', 18], ['\ufeff', 17], ['3', 16], ['4', 15], ['C', 14]])
  })

  it.each(['1234567890123456789', '123456789-123456789', '------------------1'])(
    'refuses the 19-character account text %s, which would reach the transit symbol at 33',
    (account) => {
      const attempt = () => micrPositions('123456780', account, 1)
      expect(attempt).toThrow(RangeError)
      expect(attempt).toThrow(/^Account number too long for the MICR on-us field$/)
    },
  )
})
