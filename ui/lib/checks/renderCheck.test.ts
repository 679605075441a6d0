import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { jsPDF } from 'jspdf'
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkAccount, checkData } from '../../test/checkFixtures'
import { dataUrl, JPEG_4X2, pngBytes } from '../../test/images'
import { micrCharacters } from '../../test/pdfText'
import { expectOnGrid, measureMicr } from '../../test/micrGrid'
import { centre, find, near, readPdf, right, type PdfPage, type PdfText } from '../../test/readPdf'
import type { CheckAccount, CheckData } from './accountBlock'
import { micrFont } from '../core/host'
import { MICR_PITCH, micrLine, micrPositions } from './micr'
import { PAPER_DEFAULTS, type PaperSettings } from './paper'
import { amountInWords, checkSlot, lineFitProblem, lineRooms, MEMO_TOO_LONG, PAYEE_TOO_LONG, renderChecks, SIGNATURE_NOT_DRAWN, testCheckData } from './renderCheck'
import { textWidth } from '../documents/pdfDraw'
import { TEXT_FONTS_UNREADABLE } from '../documents/textFonts'

vi.mock('../core/host', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/host')>()),
  micrFont: vi.fn(),
  textFont: vi.fn(async () => Promise.reject('no text font here')),
}))

const FONT_BYTES = new Uint8Array(readFileSync(new URL('../../../host/resources/fonts/micr-e13b.ttf', import.meta.url)))
const workDir = mkdtempSync(join(tmpdir(), 'quillory-checks-'))
afterAll(() => rmSync(workDir, { recursive: true, force: true }))

// The text fonts stay out of these tests (their checks are WinAnsi); the host tests embed them.
function fontAnswers(bytes: Uint8Array | null): void {
  vi.mocked(micrFont).mockImplementation(async () => {
    if (!bytes) throw '/opt/quillory/resources/fonts/micr-e13b.ttf: No such file or directory (os error 2)'
    return bytes
  })
}
beforeEach(() => {
  vi.mocked(micrFont).mockClear()
  fontAnswers(FONT_BYTES)
})

async function render(checks: CheckData[], settings: Partial<PaperSettings> = {}) {
  const rendered = await renderChecks(checks, { ...PAPER_DEFAULTS, ...settings })
  const bytes = new Uint8Array(rendered.doc.output('arraybuffer'))
  return { ...rendered, bytes, pages: await readPdf(bytes) }
}

/** Rows of `pdffonts`: name, type and whether the font is embedded. */
function embeddedFonts(bytes: Uint8Array): Array<{ name: string; type: string; embedded: boolean }> {
  const file = join(workDir, `fonts-${Math.random().toString(36).slice(2)}.pdf`)
  writeFileSync(file, bytes)
  const rows = execFileSync('pdffonts', [file], { encoding: 'utf8' }).trim().split('\n').slice(2)
  return rows.map((row) => {
    const [name, ...rest] = row.split(/\s+/)
    const columns = row.match(/(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$/)!
    return { name, type: rest.slice(0, 2).join(' '), embedded: columns[2] === 'yes' }
  })
}

// --- finding what was drawn ------------------------------------------------

const startsWith = (page: PdfPage, prefix: string) => page.texts.find((t) => t.str.startsWith(prefix))!

/** The MICR characters of a page, drawn in the given font, left to right. */
function micrTexts(page: PdfPage, font: string): PdfText[] {
  return page.texts.filter((t) => t.font === font).sort((a, b) => a.x - b.x)
}

// --- tests -------------------------------------------------------------------

describe('checkSlot', () => {
  it.each([
    [0, 3, 'top', 0, 0],
    [1, 3, 'bottom', 0, 3.5],
    [2, 3, 'top', 0, 7],
    [3, 3, 'top', 1, 0],
    [7, 3, 'top', 2, 3.5],
    [0, 1, 'top', 0, 0],
    [2, 1, 'middle', 2, 3.5],
    [4, 1, 'bottom', 4, 7],
  ] as const)('check %d at %d per page (%s): page %d, zone %d', (i, checksPerPage, position, page, zoneTop) => {
    expect(checkSlot(i, { ...PAPER_DEFAULTS, checksPerPage, position })).toEqual({ page, zoneTop })
  })
})

describe('the check layout with the default settings', () => {
  it.each([
    ['Ann Lee', 'left', 0.5, 0.25, 10, 'Helvetica-Bold'],
    ['12 Elm St', 'left', 0.5, 0.41, 8, 'Helvetica'],
    ['1042', 'right', 8.0, 0.25, 10, 'Helvetica-Bold'],
    ['70-2345/719', 'right', 8.0, 0.43, 8, 'Helvetica'],
    ['DATE', 'right', 6.55, 0.63, 9, 'Helvetica'],
    ['03/05/2026', 'centre', 7.35, 0.61, 10, 'Helvetica'],
    ['PAY TO THE', 'left', 0.5, 1.15, 8, 'Helvetica'],
    ['ORDER OF', 'left', 0.5, 1.15 + (1.15 * 8) / 72, 8, 'Helvetica'],
    ['Acme Plumbing', 'left', 1.3, 1.23, 11, 'Helvetica-Bold'],
    ['**1,234.56**', 'centre', 7.25, 1.21, 11, 'Helvetica-Bold'],
    ['DOLLARS', 'right', 8.0, 1.68, 9, 'Helvetica'],
    ['First Prairie Bank', 'left', 0.5, 1.97, 9, 'Helvetica-Bold'],
    ['MEMO', 'left', 0.5, 2.54, 8, 'Helvetica'],
    ['Invoice 77', 'left', 0.95, 2.52, 9, 'Helvetica'],
    ['AUTHORIZED SIGNATURE', 'centre', 6.75, 2.71, 7, 'Helvetica'],
  ] as const)('%s: %s at x %d, top %d', async (str, align, x, top, size, font) => {
    const { pages } = await render([checkData()])
    const text = find(pages[0], str)
    near(align === 'left' ? text.x : align === 'right' ? right(text) : centre(text), x)
    near(text.top, top)
    expect(text.size).toBe(size)
    expect(text.font).toBe(font)
    expect(text.opacity).toBe(1)
  })

  it('starts the words line at 1.65 in', async () => {
    const { pages } = await render([checkData()])
    const words = startsWith(pages[0], 'One Thousand')
    near(words.x, 0.5)
    near(words.top, 1.65)
    expect(words.size).toBe(10)
  })

  it('draws the lines and the amount box, 0.008 in wide', async () => {
    const { pages } = await render([checkData()])
    const lines = pages[0].lines.map(({ x1, y1, x2, y2 }) => [x1, y1, x2, y2].map((v) => +v.toFixed(4)))
    expect(lines).toEqual([
      [6.7, 0.8, 8.0, 0.8],
      [1.25, 1.45, 6.4, 1.45],
      [0.5, 1.85, 7.2, 1.85],
      [0.9, 2.67, 3.4, 2.67],
      [5.5, 2.67, 8.0, 2.67],
    ])
    expect(pages[0].rects.map(({ x, y, w, h }) => [x, y, w, h].map((v) => +v.toFixed(4)))).toEqual([[6.5, 1.13, 1.5, 0.3]])
    for (const line of pages[0].lines) near(line.width, 0.008)
  })

  it('puts the MICR baseline 3.3125 in below the page top and the on-us symbol at 6.5 in', async () => {
    const { pages, micrLoaded } = await render([checkData()])
    expect(micrLoaded).toBe(true)
    const micr = micrTexts(pages[0], 'GnuMICR')
    expect(micr.map((t) => t.str).join('')).toBe('C001042CA123456780A12D34567C')
    for (const t of micr) near(t.baseline, 3.3125)
    near(centre(micr[micr.length - 1]), 6.5)
  })
})

describe('the MICR grid as measured on the page', () => {
  it.each([
    ['3 to a page, first check', {}, 0, 3.5],
    ['3 to a page, third check', {}, 2, 10.5],
    ['1 to a page at the bottom', { checksPerPage: 1, position: 'bottom' as const }, 0, 10.5],
    ['offsets 0.1 and -0.05', { offsetX: 0.1, offsetY: -0.05 }, 0, 3.5],
  ])('%s: position 1 at 5/16 in, 13 blank, on-us symbol 14, transit 33-43, check number from 45, baseline 3/16 in', async (_case, settings: Partial<PaperSettings>, index, bottom) => {
    const s = { ...PAPER_DEFAULTS, ...settings }
    const checks = [0, 1, 2].map((i) => checkData({ checkNumber: 1042 + i }))
    const { pages } = await render(checks, settings)
    const page = s.checksPerPage === 3 ? pages[0] : pages[index]
    const measured = measureMicr(page, 'GnuMICR', bottom + s.offsetY, 8.5 + s.offsetX)
    expectOnGrid(measured, String(1042 + index).at(-1)!)
    expect(measured.placed.get(15)).toBe('7')
    expect(Math.max(...measured.placed.keys())).toBe(52)
  })

  it('moves the baseline with MICR from bottom, the grid staying put', async () => {
    const { pages } = await render([checkData()], { micrBaseline: 0.25 })
    expectOnGrid(measureMicr(pages[0], 'GnuMICR', 3.5, 8.5), '2', 0.25)
  })
})

describe('the MICR line', () => {
  it.each([
    ['default settings', {}],
    ['offsetX 0.1', { offsetX: 0.1 }],
    ['offsetX -0.2, offsetY 0.15', { offsetX: -0.2, offsetY: 0.15 }],
    ['marginLeft 0.6, marginRight 0.9, marginTop 0.4', { marginLeft: 0.6, marginRight: 0.9, marginTop: 0.4 }],
    ['micrBaseline 0.625 at 10 pt', { micrBaseline: 0.625, micrFontSize: 10 }],
  ])('centres every character in its position: %s', async (_case, settings: Partial<PaperSettings>) => {
    const s = { ...PAPER_DEFAULTS, ...settings }
    const { pages } = await render([checkData({ checkNumber: 1234567 }, { accountNumber: '1234567890-2345678' })], settings)
    const expected = micrPositions('123456780', '1234567890-2345678', 1234567)
      .map((p) => ({ ch: p.ch, centre: 8.5 + s.offsetX - p.fromRight - MICR_PITCH / 2 }))
      .sort((a, b) => a.centre - b.centre)
    const drawn = micrTexts(pages[0], 'GnuMICR')
    expect(drawn.map((t) => t.str)).toEqual(expected.map((e) => e.ch))
    drawn.forEach((t, i) => {
      near(centre(t), expected[i].centre)
      expect(t.size).toBe(s.micrFontSize)
      near(t.baseline, 3.5 + s.offsetY - s.micrBaseline)
    })
  })

  // Each check's line is one text object of single characters placed one by one.
  it.each([
    ['the MICR font', FONT_BYTES, 'GnuMICR'],
    ['Courier', null, 'Courier'],
  ] as const)('reads back for every check of a page in %s, each character in its place and each line in order', async (_font, fontBytes, font) => {
    fontAnswers(fontBytes)
    const checks = [
      checkData({ checkNumber: 1201 }, { accountNumber: '12-345 67' }),
      checkData({ checkNumber: 88 }, { routing: '011000015', accountNumber: '9876543210' }),
      checkData({ checkNumber: 1234567 }, { accountNumber: '1234567890-2345678' }),
    ]
    const { bytes, pages } = await render(checks)
    checks.forEach(({ account, checkNumber }, i) => {
      const zoneTop = 3.5 * i
      const expected = micrPositions(account.routing, account.accountNumber, checkNumber)
        .map((p) => ({ ch: p.ch, centre: 8.5 - p.fromRight - MICR_PITCH / 2 }))
        .sort((a, b) => a.centre - b.centre)
      const drawn = micrTexts(pages[0], font).filter((t) => t.top >= zoneTop && t.top < zoneTop + 3.5)
      expect(drawn.map((t) => t.str)).toEqual(expected.map((e) => e.ch))
      drawn.forEach((t, k) => {
        near(centre(t), expected[k].centre)
        near(t.baseline, zoneTop + 3.5 - PAPER_DEFAULTS.micrBaseline)
        expect(t.size).toBe(PAPER_DEFAULTS.micrFontSize)
      })
    })
    const file = join(workDir, `micr-${font}.pdf`)
    writeFileSync(file, bytes)
    const lines = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\n').map(micrCharacters)
    expect(lines.filter((line) => /^C\d+C/.test(line))).toEqual(
      checks.map(({ account, checkNumber }) => micrCharacters(micrLine(account.routing, account.accountNumber, checkNumber))),
    )
  })

  it('gives each character of the MICR font exactly its 0.125-in position', async () => {
    const { pages } = await render([checkData()])
    for (const t of micrTexts(pages[0], 'GnuMICR')) near(t.width, MICR_PITCH)
  })

  it('moves with offsetX, not with the margins', async () => {
    const plain = (await render([checkData()])).pages[0]
    const shifted = (await render([checkData()], { offsetX: 0.1 })).pages[0]
    const margined = (await render([checkData()], { marginLeft: 0.6 })).pages[0]
    const micrX = (page: PdfPage) => micrTexts(page, 'GnuMICR').map((t) => t.x)
    micrX(shifted).forEach((x, i) => near(x, micrX(plain)[i] + 0.1))
    micrX(margined).forEach((x, i) => near(x, micrX(plain)[i]))
    for (const str of ['Ann Lee', 'PAY TO THE', 'MEMO', 'First Prairie Bank']) {
      near(find(shifted, str).x, find(plain, str).x + 0.1)
      near(find(margined, str).x, 0.6)
    }
    near(right(find(shifted, '1042')), 8.1)
    near(right(find(margined, '1042')), 8.0)
  })
})

describe('checks on the pages', () => {
  const numbered = (count: number) => Array.from({ length: count }, (_, i) => checkData({ checkNumber: 2001 + i }))
  const numberTops = (pages: PdfPage[]) =>
    pages.map((page) => page.texts.filter((t) => /^20\d\d$/.test(t.str)).map((t) => [t.str, +t.top.toFixed(4)]))

  it('puts three checks on a page, the fourth at the top of the next', async () => {
    const { pages } = await render(numbered(4))
    expect(numberTops(pages)).toEqual([
      [['2001', 0.25], ['2002', 3.75], ['2003', 7.25]],
      [['2004', 0.25]],
    ])
    const micrBaselines = pages[0].texts.filter((t) => t.font === 'GnuMICR' && t.str === 'A').map((t) => +t.baseline.toFixed(4))
    expect(micrBaselines).toEqual([3.3125, 3.3125, 6.8125, 6.8125, 10.3125, 10.3125])
  })

  it.each([
    ['top', 0.25],
    ['middle', 3.75],
    ['bottom', 7.25],
  ] as const)('gives each check its own page at one per page, %s', async (position, top) => {
    const { pages } = await render(numbered(3), { checksPerPage: 1, position })
    expect(numberTops(pages)).toEqual([[['2001', top]], [['2002', top]], [['2003', top]]])
  })

  it('draws an empty list as one blank page', async () => {
    const { pages } = await render([])
    expect(pages).toHaveLength(1)
    expect(pages[0].texts).toEqual([])
  })
})

describe('the words line', () => {
  const STAR = (389 * 10) / 1000 / 72

  it.each([
    ['a short amount', 500, {}],
    ['the test amount', 123456, {}],
    ['narrow margins', 123456, { marginLeft: 1.5, marginRight: 1.5 }],
  ])('fills the line with stars: %s', async (_case, amountCents, settings: Partial<PaperSettings>) => {
    const s = { ...PAPER_DEFAULTS, ...settings }
    const lineLength = 8.5 - s.marginLeft - s.marginRight - 0.8
    const { pages } = await render([checkData({ amountCents })], settings)
    const text = startsWith(pages[0], pages[0].texts.find((t) => t.str.includes(' and '))!.str)
    const words = text.str.replace(/\*+$/, '')
    expect(words.endsWith('/100 ')).toBe(true)
    const stars = text.str.length - words.length
    const wordsWidth = text.width - stars * STAR
    expect(stars).toBe(Math.max(0, Math.floor((lineLength - wordsWidth) / STAR) - 1))
    expect(stars).toBeGreaterThan(0)
    expect(text.width).toBeLessThanOrEqual(lineLength)
  })

  it.each<[string, number, Partial<PaperSettings>]>([
    ['777,777,777.77 at the default margins', 77777777777, {}],
    ['999,999,999.99 at the default margins', 99999999999, {}],
    ['777,777,777.77 at the narrowest content the settings take', 77777777777, { marginLeft: 1.5, marginRight: 1.5 }],
    ['999,999,999.99 at margins of 1 in', 99999999999, { marginLeft: 1, marginRight: 1 }],
  ])('sets words wider than their line in the size that fits them, clear of "DOLLARS": %s', async (_case, amountCents, settings) => {
    const s = { ...PAPER_DEFAULTS, ...settings }
    const lineLength = 8.5 - s.marginLeft - s.marginRight - 0.8
    const { pages } = await render([checkData({ amountCents })], settings)
    const text = pages[0].texts.find((t) => t.str.includes(' and '))!
    const dollars = find(pages[0], 'DOLLARS')
    expect(text.x + text.width).toBeLessThanOrEqual(s.marginLeft + lineLength + 1e-6)
    expect(text.x + text.width).toBeLessThan(dollars.x)
    expect(text.size).toBeLessThan(10)
    expect(text.size).toBeGreaterThanOrEqual(6)
    // The largest tenth of a point that fits: one tenth more would not.
    expect((text.width * (text.size + 0.1)) / text.size).toBeGreaterThan(lineLength)
    expect(text.str.trimEnd()).toBe(amountInWords(amountCents))
  })
})

describe('the holder block', () => {
  const holders = (count: number) =>
    [{ joiner: 'and', name: 'Bo Lee' }, { joiner: 'or', name: 'Cy Lee' }, { joiner: 'and/or', name: 'Di Lee' }].slice(0, count) as CheckAccount['coHolders']
  const threeLines = ['12 Elm St', 'Apt 4', 'Springfield, IL 62701']

  it.each([
    ['one name, three lines and a phone', 0, threeLines, 'normal', true],
    ['two names, three lines and a phone', 1, threeLines, 'normal', true],
    ['three names, three lines and a phone', 2, threeLines, 'compact', false],
    ['four names, three lines and a phone', 3, threeLines, 'compact', false],
    ['three names, two lines and a phone', 2, threeLines.slice(1), 'normal', false],
  ] as const)('%s', async (_case, coHolders, holderLines, sizing, phoneShown) => {
    const sizes = sizing === 'normal' ? [10, 0.16, 8, 0.125] : [9, 0.14, 7.5, 0.115]
    const [nameSize, nameStep, addrSize, addrStep] = sizes
    const { pages } = await render([checkData({}, { coHolders: holders(coHolders), holderLines: [...holderLines] })])
    const names = ['Ann Lee', ...holders(coHolders).map((h) => `${h.joiner} ${h.name}`)]
    names.forEach((str, i) => {
      const text = find(pages[0], str)
      expect([text.size, text.font]).toEqual([nameSize, i === 0 ? 'Helvetica-Bold' : 'Helvetica'])
      near(text.top, 0.25 + i * nameStep)
      near(text.x, 0.5)
    })
    const lines = phoneShown ? [...holderLines, '(217) 555-0100'] : holderLines
    lines.forEach((str, i) => {
      const text = find(pages[0], str)
      expect(text.size).toBe(addrSize)
      near(text.top, 0.25 + names.length * nameStep + i * addrStep)
    })
    expect(pages[0].texts.some((t) => t.str === '(217) 555-0100')).toBe(phoneShown)
  })

  it('skips an empty phone', async () => {
    const { pages } = await render([checkData({}, { holderPhone: '' })])
    const drawnAtLeft = pages[0].texts.filter((t) => t.x < 0.51 && t.top < 1.1).map((t) => t.str)
    expect(drawnAtLeft).toEqual(['Ann Lee', '12 Elm St', 'Springfield, IL 62701'])
  })
})

describe('the bank block', () => {
  it.each([
    ['one line', {}, ['1 Main St'], false, 0.16, 0.14],
    ['two lines', {}, ['1 Main St', 'Springfield, IL 62702'], false, 0.16, 0.14],
    ['three lines', {}, ['1 Main St', 'Suite 200', 'Springfield, IL 62702'], true, 0.14, (0.48 - 0.14) / 3],
    ['five lines', {}, ['a1', 'a2', 'a3', 'a4', 'a5'], true, 0.14, 0.105],
    ['two lines, marginTop 0.29', { marginTop: 0.29 }, ['1 Main St', 'Springfield, IL 62702'], false, 0.16, 0.14],
    ['two lines, marginTop 0.3', { marginTop: 0.3 }, ['1 Main St', 'Springfield, IL 62702'], true, 0.14, 0.14],
    ['two lines, marginTop 0.34', { marginTop: 0.34 }, ['1 Main St', 'Springfield, IL 62702'], true, 0.14, 0.125],
  ])('%s', async (_case, settings: Partial<PaperSettings>, bankLines, compact, firstGap, step) => {
    const top = (settings.marginTop ?? 0.25) + 1.4 + 0.32
    const { pages } = await render([checkData({}, { bankLines })], settings)
    const name = find(pages[0], 'First Prairie Bank')
    expect([name.size, name.font]).toEqual([compact ? 8.5 : 9, 'Helvetica-Bold'])
    near(name.top, top)
    bankLines.forEach((str, i) => {
      const text = find(pages[0], str)
      expect([text.size, text.font]).toEqual([compact ? 7.5 : 8, 'Helvetica'])
      near(text.top, top + firstGap + i * step)
    })
  })

  it('prints the web address beside the first bank line', async () => {
    const { pages } = await render([checkData({}, { bankWebsite: 'firstprairie.example' })])
    const first = find(pages[0], '1 Main St')
    const web = find(pages[0], 'firstprairie.example')
    near(web.x, right(first) + 0.2)
    near(web.top, first.top)
    expect(web.size).toBe(first.size)
  })
})

describe('the fractional routing number', () => {
  it.each([
    [true, '70-2345/719', true],
    [false, '70-2345/719', false],
    [true, '', false],
  ])('shown %s with %j: printed %s', async (showFractional, fractionalRouting, printed) => {
    const { pages } = await render([checkData({}, { fractionalRouting })], { showFractional })
    const underNumber = pages[0].texts.filter((t) => t.size === 8 && Math.abs(right(t) - 8.0) < 1e-3)
    expect(underNumber.map((t) => t.str)).toEqual(printed ? ['70-2345/719'] : [])
  })
})

describe('the date', () => {
  it.each([
    ['MM/dd/yyyy', '03/05/2026'],
    ['M/d/yyyy', '3/5/2026'],
    ['MMM d, yyyy', 'Mar 5, 2026'],
  ] as const)('is written %s', async (dateFormat, printed) => {
    const { pages } = await render([checkData()], { dateFormat })
    near(centre(find(pages[0], printed)), 7.35)
  })
})

describe('the void overlay and the test check', () => {
  it('lays "VOID - SAMPLE" faintly across the middle of the zone, rising 30°', async () => {
    const { pages } = await render([checkData(), checkData({ isVoid: true })], { offsetX: 0.1, offsetY: 0.05 })
    const overlays = pages[0].texts.filter((t) => t.str === 'VOID - SAMPLE')
    expect(overlays).toHaveLength(1)
    const [overlay] = overlays
    expect([overlay.font, overlay.size, overlay.angle, overlay.opacity]).toEqual(['Helvetica-Bold', 48, 30, 0.15])
    const half = overlay.width / 2
    const a = Math.PI / 6
    near(overlay.x + Math.cos(a) * half, 4.25 + 0.1)
    near(overlay.baseline - Math.sin(a) * half, 3.5 + 0.05 + 1.75)
    expect(pages[0].texts.filter((t) => t.opacity !== 1)).toEqual([overlay])
  })

  it('makes the void alignment check', async () => {
    const data = testCheckData(checkAccount())
    expect(data).toMatchObject({ checkNumber: 1001, payee: 'VOID - TEST CHECK - VOID', memo: 'Alignment test', amountCents: 123456, isVoid: true })
    expect(data.date).toBe(new Date().toISOString().slice(0, 10))
    const { pages } = await render([data])
    for (const str of ['1001', 'VOID - TEST CHECK - VOID', '**1,234.56**', 'Alignment test', 'VOID - SAMPLE']) find(pages[0], str)
    expect(startsWith(pages[0], 'One Thousand').str).toMatch(/^One Thousand Two Hundred Thirty-Four and 56\/100 \*+$/)
  })
})

describe('the signature image', () => {
  // A 2 × 1 PNG, one black and one white pixel.
  const PNG =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAAAAADRSSBWAAAAC0lEQVR4nGNg+A8AAQIBAEK+vGgAAAAASUVORK5CYII='

  it.each([
    ['a PNG', PNG],
    ['a JPEG', JPEG_4X2],
  ])('is stretched into its box over the signature line: %s', async (_case, signatureDataUrl) => {
    const { pages, warnings } = await render([checkData({}, { signatureDataUrl })])
    expect(pages[0].images).toHaveLength(1)
    const [image] = pages[0].images
    ;[image.x, image.y, image.w, image.h].forEach((v, i) => near(v, [6.0, 2.22, 1.5, 0.42][i]))
    expect(warnings).toEqual([])
  })

  it.each([
    ['bytes of no image', 'data:image/png;base64,bm90IGEgcG5n'],
    ['an address in place of a data URL', 'https://example.com/signature.png'],
    ['a PNG cut short in its pixel data', dataUrl(pngBytes(3, 2).subarray(0, 45))],
    ['a PNG that claims 100,000 × 100,000 pixels', dataUrl(pngBytes(100_000, 100_000, new Uint8Array(10)))],
    // Small as a file, but its pixels would take the library a long while to unpack.
    ['a PNG of 2,100 × 2,000 pixels', dataUrl(pngBytes(2_100, 2_000))],
  ])('is left out with a clear text when it cannot be drawn: %s', async (_case, signatureDataUrl) => {
    // The library's file loader, which fetches a text it cannot decode as an address.
    const fetch = vi.spyOn(jsPDF.API as unknown as { loadFile: (url: string) => string }, 'loadFile')
    const { pages, warnings } = await render([checkData({}, { signatureDataUrl }), checkData({}, { signatureDataUrl })])
    expect(warnings).toEqual([SIGNATURE_NOT_DRAWN])
    expect(SIGNATURE_NOT_DRAWN).toBe(
      'The signature image could not be drawn, so the check has no signature. On the Accounts page, choose a PNG or JPEG image (a PNG of at most 4 megapixels).',
    )
    expect(pages[0].images).toEqual([])
    expect(pages[0].texts.filter((t) => t.str === 'AUTHORIZED SIGNATURE')).toHaveLength(2)
    expect(micrTexts(pages[0], 'GnuMICR')).toHaveLength(56)
    expect(fetch).not.toHaveBeenCalled()
    fetch.mockRestore()
  })
})

describe('the MICR font', () => {
  it('is embedded once for many checks on many pages', async () => {
    const { bytes, micrLoaded, pages } = await render(Array.from({ length: 7 }, () => checkData()))
    expect(micrLoaded).toBe(true)
    expect(pages).toHaveLength(3)
    const fonts = embeddedFonts(bytes)
    expect(fonts.filter((f) => f.embedded)).toEqual([{ name: expect.stringMatching(/GnuMICR$/), type: 'CID TrueType', embedded: true }])
    expect(vi.mocked(micrFont)).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['the host cannot read the font', null],
    ['the bytes are not a TrueType font', new TextEncoder().encode('not a font at all')],
  ])('falls back to Courier when %s', async (_case, bytes) => {
    fontAnswers(bytes)
    const { bytes: pdf, micrLoaded, pages } = await render([checkData()])
    expect(micrLoaded).toBe(false)
    const micr = micrTexts(pages[0], 'Courier')
    expect(micr.map((t) => t.str).join('')).toBe('C001042CA123456780A12D34567C')
    near(centre(micr[micr.length - 1]), 6.5)
    expect(embeddedFonts(pdf).filter((f) => f.embedded)).toEqual([])
  })
})

describe('checks that cannot be printed', () => {
  it('refuse without the text fonts a text outside WinAnsi, saying the fonts could not be read, before anything is drawn', async () => {
    await expect(renderChecks([checkData(), checkData({ memo: 'Łódź' })], { ...PAPER_DEFAULTS })).rejects.toThrow(
      new Error(`${TEXT_FONTS_UNREADABLE} What the system reported: no text font here`),
    )
  })

  it.each([
    ['an account number too long for the on-us field', checkData({}, { accountNumber: '12345678901234567890' }), 'Account number too long for the MICR on-us field'],
    ['an amount too large for words', checkData({ amountCents: 100000000000 }), 'amount too large for a check'],
  ])('fail the render: %s', async (_case, bad, message) => {
    await expect(renderChecks([checkData(), bad], { ...PAPER_DEFAULTS })).rejects.toThrow(new RangeError(message))
  })
})

describe('payee and memo on their lines', () => {
  // The longest run of the letter that fits, measured on the font that prints it.
  const longest = (letter: string, room: number, size: number, style: 'normal' | 'bold') =>
    letter.repeat(Math.floor(room / textWidth(letter, size, style) + 1e-9))

  it.each<[string, Partial<PaperSettings>]>([
    ['the default margins', {}],
    ['wide margins', { marginLeft: 1.5, marginRight: 1.2 }],
  ])('prints a payee and a memo at the limit inside their lines and refuses one letter more: %s', async (_case, settings) => {
    const s = { ...PAPER_DEFAULTS, ...settings }
    const rooms = lineRooms(s)
    const payee = longest('W', rooms.payee, 11, 'bold')
    const memo = longest('M', rooms.memo, 9, 'normal')
    expect(lineFitProblem({ payee, memo }, s)).toBeNull()
    expect(lineFitProblem({ payee: payee + 'W', memo }, s)).toBe(PAYEE_TOO_LONG)
    expect(lineFitProblem({ payee, memo: memo + 'M' }, s)).toBe(MEMO_TOO_LONG)
    await expect(renderChecks([checkData({ payee: payee + 'W' })], s)).rejects.toThrow(PAYEE_TOO_LONG)
    await expect(renderChecks([checkData({ memo: memo + 'M' })], s)).rejects.toThrow(MEMO_TOO_LONG)

    const { pages } = await render([checkData({ payee, memo })], settings)
    const right = 8.5 - s.marginRight
    const drawnPayee = find(pages[0], payee)
    expect(drawnPayee.x + drawnPayee.width).toBeLessThanOrEqual(right - 1.6 + 1e-6)
    const drawnMemo = find(pages[0], memo)
    expect(drawnMemo.x + drawnMemo.width).toBeLessThanOrEqual(s.marginLeft + 2.9 + 1e-6)
    expect(drawnMemo.x + drawnMemo.width).toBeLessThan(right - 2.5)
  })
})
