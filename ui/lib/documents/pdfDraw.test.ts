import { jsPDF } from 'jspdf'
import { describe, expect, it } from 'vitest'
import { anchor, docBytes, extractText, near, readPdf } from '../../test/readPdf'
import { helveticaWidth } from './helveticaMetrics'
import { drawText, shownText, textWidth, wrapToWidth } from './pdfDraw'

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
