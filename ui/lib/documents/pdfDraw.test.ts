import { jsPDF } from 'jspdf'
import { describe, expect, it } from 'vitest'
import { anchor, docBytes, extractText, near, readPdf } from '../../test/readPdf'
import { helveticaWidth } from './helveticaMetrics'
import { drawText, fitToWidth, shownText, textWidth, truncateToWidth, wrapLines, wrapToWidth } from './pdfDraw'

const codes = (from: number, to: number) => String.fromCharCode(...Array.from({ length: to - from + 1 }, (_, i) => from + i))
// Every printable WinAnsi character but the soft hyphen, which prints as nothing.
const WIN_ANSI = codes(0x20, 0x7e) + '€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ' + codes(0xa0, 0xff).replace('\u00ad', '')

function newDoc(): jsPDF {
  return new jsPDF({ unit: 'in', format: 'letter', compress: true })
}

describe('shownText', () => {
  it('keeps every WinAnsi character', () => {
    expect(shownText(WIN_ANSI)).toBe(WIN_ANSI)
  })

  it.each([
    ['accented names pass unchanged', 'José Müller-Ñúñez, Zoë Ångström', 'José Müller-Ñúñez, Zoë Ångström'],
    ['letters outside WinAnsi pass unchanged', 'Wiśniewski Łódź Nguyễn Γιώργος Иван 李', 'Wiśniewski Łódź Nguyễn Γιώργος Иван 李'],
    ['a letter typed with a separate mark becomes the one letter', 'Nguye\u0302\u0303n Zoe\u0308', 'Nguyễn Zoë'],
    ['line breaks and tabs become blanks', 'one\ntwo\tthree', 'one two three'],
    ['invisible format characters are dropped', 'a\u200bb\u200dc\ufeffd\u00ade', 'abcde'],
  ])('%s', (_case, text, shown) => {
    expect(shownText(text)).toBe(shown)
  })
})

describe('text in the PDF', () => {
  it('reads back out exactly as it went in for WinAnsi text', async () => {
    const doc = newDoc()
    const texts = ['José Müller-Ñúñez', 'Payment — new roof', 'Paid… in full', 'Dana · Loan L-0007', '2024-01-01 – 2024-02-01', '€ “quoted” ‘single’ • ™ ß Œ ž Ÿ']
    texts.forEach((t, i) => drawText(doc, t, 0.5, 1 + i * 0.3, { size: 9 }))
    expect(await extractText(docBytes(doc))).toEqual([texts])
  })

  it.each(['normal', 'bold'] as const)('gives every WinAnsi character its own glyph in Helvetica %s', async (style) => {
    const doc = newDoc()
    drawText(doc, WIN_ANSI, 0.2, 1, { size: 4, style })
    const [page] = await readPdf(docBytes(doc))
    // The no-break space has the glyph of the blank, and reads back as one.
    expect(page.texts.map((t) => t.str)).toEqual([WIN_ANSI.replace('\u00a0', ' ')])
  })

  it('without the text fonts, prints "?" for what the standard fonts cannot encode, never garbled', async () => {
    const doc = newDoc()
    drawText(doc, 'Łukasz Kővári — 李', 0.5, 1, { size: 9 })
    expect(await extractText(docBytes(doc))).toEqual([['?ukasz K?vári — ?']])
  })

  it.each([
    ['left', 'normal'],
    ['right', 'bold'],
    ['center', 'italic'],
  ] as const)('aligns %s with the exact %s widths, the baseline at y', async (align, style) => {
    const doc = newDoc()
    drawText(doc, 'Total 1,234.56 — Zoë', 4, 2.5, { size: 11, style, align, gray: 110 })
    const [page] = await readPdf(docBytes(doc))
    const [t] = page.texts
    near(anchor(t, align), 4)
    near(t.baseline, 2.5)
    near(t.width, textWidth('Total 1,234.56 — Zoë', 11, style))
    expect(t.color).toEqual([110, 110, 110])
    expect(t.font).toBe({ normal: 'Helvetica', bold: 'Helvetica-Bold', italic: 'Helvetica-Oblique' }[style])
  })
})

describe('textWidth', () => {
  it('sums the standard widths of the printed form', () => {
    expect(textWidth('AB', 10, 'bold')).toBeCloseTo(((722 + 722) * 10) / 1000 / 72, 12)
    // Without the text fonts "Ł" prints as "?".
    expect(textWidth('Ł', 10)).toBeCloseTo((helveticaWidth('?', 'normal')! * 10) / 1000 / 72, 12)
    expect(textWidth('a', 9, 'italic')).toBe(textWidth('a', 9, 'normal'))
  })
})

describe('wrapToWidth', () => {
  const width = (t: string) => textWidth(t, 9, 'italic')

  it('fills each line with as many words as fit', () => {
    const text = 'Thank you for your payments. Call me with any question about your loan — evenings are best.'
    const limit = width('Thank you for your payments. Call me')
    const lines = wrapToWidth(text, limit, 9, 'italic')
    expect(lines).toEqual(['Thank you for your payments. Call me', 'with any question about your loan —', 'evenings are best.'])
    for (const line of lines) expect(width(line)).toBeLessThanOrEqual(limit)
  })

  it('keeps a text that fits on one line', () => {
    expect(wrapToWidth('Short message', 7.1, 9, 'italic')).toEqual(['Short message'])
  })

  it('breaks a word longer than a line between characters', () => {
    const limit = width('www.example-lender')
    const lines = wrapToWidth('see www.example-lender-with-a-very-long-address.com now', limit, 9, 'italic')
    expect(lines.join('').replace(/ /g, '')).toBe('seewww.example-lender-with-a-very-long-address.comnow')
    for (const line of lines) expect(width(line)).toBeLessThanOrEqual(limit)
    expect(lines[0]).toBe('see')
  })
})

describe('truncateToWidth', () => {
  const w = (t: string) => textWidth(t, 8.5)

  it.each([
    ['a text that fits', 'Payment — March', 1.95, 'Payment — March'],
    ['a text exactly as wide as the column', 'Payment', w('Payment'), 'Payment'],
    ['two characters at a time', 'Payment — March', w('Payment — M') + 0.001, 'Payment — M…'],
    ['one character more than needed', 'Payment — March', w('Payment — Ma') + 0.001, 'Payment — M…'],
    ['the trailing blanks of the cut text', 'Payment — March!', w('Payment — ') + 0.001, 'Payment —…'],
    ['never below four characters', 'Escrow deposit', 0.1, 'Escr…'],
    ['four characters or fewer untouched', 'Paid', 0.05, 'Paid'],
  ])('%s', (_case, text, width, cut) => {
    expect(truncateToWidth(text, width)).toBe(cut)
  })
})

describe('fitToWidth and wrapLines', () => {
  it('cut a text to its room with the ellipsis inside it, and leave a text that fits', () => {
    const name = 'Maximilian Alexander Featherstonehaugh-Worthington of Lower Wallop'
    const room = 2.5
    const cut = fitToWidth(name, room, 10, 'bold')
    expect(cut.endsWith('…')).toBe(true)
    expect(textWidth(cut, 10, 'bold')).toBeLessThanOrEqual(room)
    expect(fitToWidth('Ivy Park', room, 10, 'bold')).toBe('Ivy Park')
  })

  it('wrap a long text on at most so many lines, the last cut with "…"', () => {
    const memo = 'Memo: ' + 'check 1001 from the joint account, '.repeat(12)
    const lines = wrapLines(memo, 6.9, 9, 3)
    expect(lines).toHaveLength(3)
    expect(lines[2].endsWith('…')).toBe(true)
    for (const line of lines) expect(textWidth(line, 9)).toBeLessThanOrEqual(6.9)
    expect(wrapLines('Memo: check 1001', 6.9, 9, 3)).toEqual(['Memo: check 1001'])
  })
})
