import { describe, expect, it } from 'vitest'
import { docBytes, find, near, readPdf, right, type PdfPage } from '../../../test/readPdf'
import { ledgerTotals, type LedgerLine } from '../loan'
import { shownTotals } from '../loanDetail'
import { expectRowsApart, widestLines } from '../../../test/widestValues'
import { fitColumns, renderSchedulePdf, scheduleColumns, scheduleColumnsWithEscrow, type ScheduleHeader } from './renderSchedule'

function line(fields: Partial<LedgerLine> = {}): LedgerLine {
  return {
    date: '2024-02-15', kind: 'payment', description: 'Payment', chargeCents: 0, paymentCents: 0, toInterestCents: 0,
    toPrincipalCents: 0, principalBalance: 0, interestBalance: 0, projected: false, ...fields,
  }
}

/** A line with every amount filled, so that every cell prints. */
const full = line({
  description: 'Monthly payment', chargeCents: 111, paymentCents: 222_22, toInterestCents: 333, toPrincipalCents: 444_44, principalBalance: 5_555_55,
  interestBalance: 666, escrowCents: 777_77,
})

/** n lines numbered in their descriptions, "Row 0" to "Row n-1". */
const numbered = (n: number, fields: Partial<LedgerLine> = {}) =>
  Array.from({ length: n }, (_, i) => line({ description: `Row ${i}`, principalBalance: 100_000 - i, ...fields }))

const oneLine: ScheduleHeader = { title: 'Amortization schedule', borrower: 'Dana Whitfield', lines: ['10,000.00 at 6% over 12 months'] }
const twoLines: ScheduleHeader = { ...oneLine, title: 'Ledger', lines: ['Loan L-0007', 'As of 2024-03-20'] }

async function render(header: ScheduleHeader, lines: LedgerLine[], withEscrow?: boolean): Promise<PdfPage[]> {
  return readPdf(docBytes(renderSchedulePdf(header, lines, ledgerTotals(lines), withEscrow)))
}

const rowTexts = (page: PdfPage) => page.texts.filter((t) => t.str.startsWith('Row '))
const rowNumbers = (page: PdfPage) => rowTexts(page).map((t) => Number(t.str.slice(4)))

describe('the column sets', () => {
  const columns = (set: ReturnType<typeof scheduleColumns>) => set.map((c) => [c.heading, c.x, c.width, c.right])

  it('without escrow: eight columns', () => {
    expect(columns(scheduleColumns())).toEqual([
      ['Date', 0.5, 0.9, false], ['Description', 1.4, 2.6, false], ['Interest', 4.0, 0.9, true], ['Payment', 4.9, 1.0, true],
      ['To interest', 5.9, 1.0, true], ['To principal', 6.9, 1.1, true], ['Principal bal.', 8.0, 1.2, true],
      ['Interest bal.', 9.2, 1.0, true],
    ])
  })

  it('with escrow: ten columns', () => {
    expect(columns(scheduleColumnsWithEscrow())).toEqual([
      ['Date', 0.5, 0.8, false], ['Description', 1.3, 2.2, false], ['Interest', 3.5, 0.8, true], ['P&I paid', 4.3, 0.9, true],
      ['Escrow', 5.2, 0.8, true], ['Total paid', 6.0, 0.9, true], ['To interest', 6.9, 0.9, true],
      ['To principal', 7.8, 1.0, true], ['Principal bal.', 8.8, 1.0, true], ['Int. bal.', 9.8, 0.5, true],
    ])
  })

  it('are fresh lists on every call', () => {
    const first = scheduleColumns()
    first[0].x = 3
    expect(scheduleColumns()[0].x).toBe(0.5)
  })
})

describe('the cells in the PDF', () => {
  const plain: Array<[string, string, 'left' | 'right', number]> = [
    ['Date', '2024-02-15', 'left', 0.5],
    ['Description', 'Monthly payment', 'left', 1.4],
    ['Interest', '1.11', 'right', 4.9],
    ['Payment', '222.22', 'right', 5.9],
    ['To interest', '3.33', 'right', 6.9],
    ['To principal', '444.44', 'right', 8.0],
    ['Principal bal.', '5,555.55', 'right', 9.2],
    ['Interest bal.', '6.66', 'right', 10.2],
  ]
  const escrow: Array<[string, string, 'left' | 'right', number]> = [
    ['Date', '2024-02-15', 'left', 0.5],
    ['Description', 'Monthly payment', 'left', 1.3],
    ['Interest', '1.11', 'right', 4.3],
    ['P&I paid', '222.22', 'right', 5.2],
    ['Escrow', '777.77', 'right', 6.0],
    ['Total paid', '999.99', 'right', 6.9],
    ['To interest', '3.33', 'right', 7.8],
    ['To principal', '444.44', 'right', 8.8],
    ['Principal bal.', '5,555.55', 'right', 9.8],
    ['Int. bal.', '6.66', 'right', 10.3],
  ]

  it.each([
    ['without escrow', false, plain],
    ['with escrow', true, escrow],
  ])('stand at their anchors, %s', async (_case, withEscrow, table) => {
    const [page] = await render(oneLine, [full], withEscrow)
    for (const [heading, cell, align, x] of table) {
      const h = find(page, heading)
      const c = find(page, cell)
      near(align === 'left' ? h.x : right(h), x, heading)
      near(align === 'left' ? c.x : right(c), x, cell)
      expect([h.font, h.size, c.font, c.size]).toEqual(['Helvetica-Bold', 8, 'Helvetica', 8])
      near(h.baseline, 1.12)
      near(c.baseline, 1.31)
    }
    expect(page.texts.filter((t) => Math.abs(t.baseline - 1.31) < 1e-3)).toHaveLength(table.length)
  })

  it('leave zero amounts empty but always print both balances', async () => {
    const [page] = await render(oneLine, [line({ kind: 'interest', description: 'Interest', chargeCents: 5000 })], true)
    const row = page.texts.filter((t) => Math.abs(t.baseline - 1.31) < 1e-3).map((t) => t.str)
    expect(row).toEqual(['2024-02-15', 'Interest', '50.00', '0.00', '0.00'])
  })

  it('print an advance with its negative principal share and a long description whole', async () => {
    const long = 'Additional advance for the roof repair agreed in writing on the first of March'
    const [page] = await render(oneLine, [line({ kind: 'advance', description: long, toPrincipalCents: -250_000, principalBalance: 1_250_000 })])
    expect(right(find(page, '-2,500.00'))).toBeCloseTo(8.0, 3)
    expect(find(page, long).x + find(page, long).width).toBeGreaterThan(4.0)
  })

  it('cut a description that would run into the amount after it, to end short of it', async () => {
    const memo = 'Payment by wire from the borrower escrow and trust account at First Federal Savings of Springfield, ref 88231'
    const [page] = await render(oneLine, [line({ description: memo, paymentCents: 10_000 })])
    const cut = page.texts.find((t) => t.baseline > 1.2 && t.str.startsWith('Payment by wire'))!
    expect(cut.str.endsWith('…')).toBe(true)
    expect(cut.x + cut.width).toBeLessThan(right(find(page, '100.00')) - find(page, '100.00').width)
  })

  it('print escrow and the total paid only where they are not zero', async () => {
    const [page] = await render(oneLine, [line({ paymentCents: 10_000 }), line({ paymentCents: 10_000, escrowCents: 2_500 })], true)
    const cellsAt = (x: number) => page.texts.filter((t) => Math.abs(right(t) - x) < 1e-3 && t.baseline > 1.2).map((t) => t.str)
    expect(cellsAt(6.0)).toEqual(['25.00'])
    expect(cellsAt(6.9)).toEqual(['100.00', '125.00'])
  })

  it('grey projected lines and mark their descriptions', async () => {
    const lines = [line({ kind: 'origination', description: 'Loan originated' }), line({ description: 'Scheduled payment', projected: true })]
    const [page] = await render(oneLine, lines)
    expect(find(page, 'Loan originated').color).toEqual([0, 0, 0])
    expect(find(page, 'Scheduled payment (proj.)').color).toEqual([110, 110, 110])
    expect(page.texts.filter((t) => Math.abs(t.baseline - 1.48) < 1e-3).every((t) => t.color[0] === 110)).toBe(true)
  })
})

describe('the page header', () => {
  it('prints title, borrower block, headings and rule on the first page', async () => {
    const [page] = await render(twoLines, numbered(1))
    expect([page.width, page.height]).toEqual([11, 8.5])
    const expected: Array<[string, number, string, number]> = [
      ['Ledger', 0.5, 'Helvetica-Bold', 14],
      ['Dana Whitfield', 0.72, 'Helvetica', 9],
      ['Loan L-0007', 0.87, 'Helvetica', 9],
      ['As of 2024-03-20', 1.02, 'Helvetica', 9],
    ]
    for (const [str, baseline, font, size] of expected) {
      const t = find(page, str)
      near(t.x, 0.5)
      near(t.baseline, baseline)
      expect([t.font, t.size]).toEqual([font, size])
    }
    near(find(page, 'Date').baseline, 1.27)
    const [rule] = page.lines
    ;[rule.x1, rule.y1, rule.x2, rule.y2, rule.width].forEach((v, i) => near(v, [0.5, 1.32, 10.2, 1.32, 0.01][i]))
    near(rowTexts(page)[0].baseline, 1.46)
  })

  it('repeats title, headings and rule on later pages without the borrower block', async () => {
    const pages = await render(oneLine, numbered(45))
    expect(pages).toHaveLength(2)
    const second = pages[1]
    near(find(second, 'Amortization schedule').baseline, 0.5)
    expect(second.texts.some((t) => t.str === 'Dana Whitfield' || t.str.startsWith('10,000.00'))).toBe(false)
    near(find(second, 'Description').baseline, 0.82)
    near(second.lines[0].y1, 0.87)
    near(rowTexts(second)[0].baseline, 1.01)
  })
})

describe('rows on the pages', () => {
  it.each([
    ['one header line', oneLine, 1.31, [39, 41, 20]],
    ['two header lines', twoLines, 1.46, [38, 41, 21]],
  ] as const)('with %s: rows per page and their baselines', async (_case, header, firstY, perPage) => {
    const pages = await render(header, numbered(100))
    expect(pages.map((p) => rowTexts(p).length)).toEqual(perPage)
    expect(pages.flatMap(rowNumbers)).toEqual(Array.from({ length: 100 }, (_, i) => i))
    pages.forEach((page, p) => {
      rowTexts(page).forEach((t, k) => near(t.baseline, (p === 0 ? firstY : 1.01) + 0.17 * k))
      for (const t of rowTexts(page)) expect(t.baseline).toBeLessThanOrEqual(7.9)
    })
  })

  it('shades every row at an odd position in the whole list, across pages', async () => {
    const pages = await render(oneLine, numbered(45))
    for (const page of pages) {
      const bands = page.rects.filter((r) => r.paint === 'fill')
      const shaded = rowTexts(page).filter((t) => bands.some((b) => Math.abs(b.y - (t.baseline - 0.11)) < 1e-3))
      expect(shaded.map((t) => Number(t.str.slice(4)) % 2)).toEqual(shaded.map(() => 1))
      expect(shaded).toHaveLength(bands.length)
      for (const b of bands) {
        expect(b.color).toEqual([245, 245, 245])
        ;[b.x, b.w, b.h].forEach((v, i) => near(v, [0.5, 9.7, 0.17][i]))
      }
    }
    // The first page ends after row 38, so the second page begins with a shaded row.
    expect(rowNumbers(pages[1])[0]).toBe(39)
    expect(pages[1].rects.filter((r) => r.paint === 'fill')[0].y).toBeCloseTo(1.01 - 0.11, 3)
  })
})

describe('the totals line', () => {
  const totalsOf = (page: PdfPage) => page.texts.find((t) => t.str.startsWith('Total interest'))!

  it('follows the last row in bold with both totals in dollars', async () => {
    const lines = [line({ kind: 'interest', chargeCents: 5_000 }), line({ paymentCents: 123_456_78 })]
    const [page] = await render(oneLine, lines)
    const totals = totalsOf(page)
    expect(totals.str).toBe('Total interest $50.00   Total paid $123,456.78')
    expect([totals.font, totals.size, totals.color]).toEqual(['Helvetica-Bold', 8, [0, 0, 0]])
    near(totals.x, 0.5)
    near(totals.baseline, 1.31 + 0.17 + 0.27)
  })

  it('with escrow, adds up the "Total paid" column: principal and interest with the escrow', async () => {
    const lines = [line({ paymentCents: 10_000, escrowCents: 2_500 }), line({ kind: 'interest', chargeCents: 5_000 }), line({ paymentCents: 10_000 })]
    const pdf = renderSchedulePdf(oneLine, lines, shownTotals(lines), true)
    const [page] = await readPdf(docBytes(pdf))
    expect(totalsOf(page).str).toBe('Total interest $50.00   P&I paid $200.00   Escrow $25.00   Total paid $225.00')
    const column = page.texts.filter((t) => Math.abs(right(t) - 6.9) < 1e-3 && t.baseline > 1.2).map((t) => Number(t.str))
    expect(column.reduce((a, b) => a + b, 0)).toBe(225)
  })

  it('names what was overpaid, on its line and as a part of the total paid', async () => {
    const lines = [line({ description: 'payoff', paymentCents: 100_000, toPrincipalCents: 33_079, overpaidCents: 66_921 })]
    const [plain] = await render(oneLine, lines)
    expect(totalsOf(plain).str).toBe('Total interest $0.00   Total paid $1,000.00   Of it overpaid, to be refunded $669.21')
    expect(plain.texts.some((t) => t.str === 'payoff (overpaid 669.21)')).toBe(true)
    const [withEscrow] = await readPdf(docBytes(renderSchedulePdf(oneLine, lines, shownTotals(lines), true)))
    expect(totalsOf(withEscrow).str).toBe(
      'Total interest $0.00   P&I paid $1,000.00   Of it overpaid, to be refunded $669.21   Escrow $0.00   Total paid $1,000.00',
    )
  })

  it('stands 0.24 in below the rule for an empty list', async () => {
    const [page] = await render(oneLine, [])
    near(totalsOf(page).baseline, page.lines[0].y1 + 0.24)
    expect(totalsOf(page).str).toBe('Total interest $0.00   Total paid $0.00')
  })

  it.each([39, 80])('stays on the page of a full last page (%d rows)', async (n) => {
    const pages = await render(oneLine, numbered(n))
    const last = pages[pages.length - 1]
    const lastRow = rowTexts(last)[rowTexts(last).length - 1]
    near(totalsOf(last).baseline, lastRow.baseline + 0.27)
    expect(totalsOf(last).baseline).toBeLessThanOrEqual(8.17)
  })
})

describe('the widest values the pages accept', () => {
  const lines = widestLines()

  it.each([
    ['eight columns', false],
    ['ten columns with escrow', true],
  ] as const)('%s: every amount stays inside its column, clear of its neighbours', async (_, withEscrow) => {
    const pages = await render(twoLines, lines, withEscrow)
    expectRowsApart(pages)
    const columns = fitColumns(withEscrow ? scheduleColumnsWithEscrow() : scheduleColumns(), lines)
    // Every column still ends where the next begins, the last where it did.
    columns.slice(1).forEach((col, k) => near(col.x, columns[k].x + columns[k].width))
    near(columns.at(-1)!.x + columns.at(-1)!.width, withEscrow ? 10.3 : 10.2)
    const amounts = pages.flatMap((p) => p.texts).filter((t) => /^-?[\d,]+\.\d\d$/.test(t.str))
    // The widest values reach billions, which 8 pt would not fit.
    expect(amounts.some((t) => t.str.length >= 16)).toBe(true)
    for (const t of amounts) {
      const col = columns.find((c) => c.right && Math.abs(c.x + c.width - right(t)) < 1e-3)
      expect(col, t.str).toBeDefined()
      expect(t.x, t.str).toBeGreaterThanOrEqual(col!.x)
    }
  })

  it('widens the amount columns from the description, keeps 8 pt while that suffices, and the columns of common values where they were', async () => {
    const widened = fitColumns(scheduleColumnsWithEscrow(), lines)
    expect(widened[1].width).toBeLessThan(2.2)
    expect(widened[1].width).toBeGreaterThanOrEqual(1.4)
    expect(widened.at(-1)!.width).toBeGreaterThan(0.5)
    const pages = await render(twoLines, lines, true)
    const last = pages.flatMap((p) => p.texts).filter((t) => t.baseline > 1 && Math.abs(right(t) - 10.3) < 1e-3 && /\d\.\d\d$/.test(t.str))
    // The description had the room to give: the billions print at 8 pt.
    expect(new Set(last.map((t) => t.size))).toEqual(new Set([8]))
    const common = fitColumns(scheduleColumnsWithEscrow(), [full])
    scheduleColumnsWithEscrow().forEach((col, k) => {
      near(common[k].x, col.x, col.heading)
      near(common[k].width, col.width, col.heading)
    })
    const small = await render(twoLines, [full], true)
    expect(small[0].texts.filter((t) => t.str === '6.66').map((t) => t.size)).toEqual([8])
  })

  it('wraps a borrower too long for the line, every character printed', async () => {
    const borrower = 'Maximiliana Featherstonehaugh-Worthington and Bartholomew Ashcombe-Fairweather, Trustees of the Featherstonehaugh Family Trust dated 2019, and their Successors in Trust under the Agreement of Restatement of 2024'
    const [page] = await render({ ...oneLine, borrower }, [full])
    const header = page.texts.filter((t) => t.baseline > 0.6 && t.baseline < 1.2 && t.size === 9)
    expect(header.length).toBeGreaterThan(2)
    expect(header.map((t) => t.str).join(' ').startsWith(borrower)).toBe(true)
    for (const t of header) expect(right(t)).toBeLessThanOrEqual(10.2)
  })
})
