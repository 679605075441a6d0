import { jsPDF } from 'jspdf'
import { describe, expect, it } from 'vitest'
import { anchor, docBytes, expectPlaced, extractText, find, near, readPdf, right, type PdfPage } from '../../../test/readPdf'
import { expectRowsApart, widestReceiptLine } from '../../../test/widestValues'
import type { PartyBlock } from '../loan'
import { textWidth, truncateToWidth } from '../../documents/pdfDraw'
import type { ReceiptLine } from '../receipt'
import {
  receiptHeader,
  receiptText,
  renderPaymentsReceivedPdf,
  renderReceiptPdf,
  type PaymentsReceivedDocument,
  type ReceiptDocument,
} from './renderReceipt'

const lender: PartyBlock = { name: 'Ada Lender', lines: ['1 Main St', 'Suite 2', 'Springfield, IL 62701'], phone: '(555) 555-5555' }
const borrower: PartyBlock = { name: 'José Müller-Ñúñez', lines: ['12 Orchard Lane', 'Apt 3B', 'Peoria, IL 61602'], phone: '(217) 555-0123' }

function receiptLine(fields: Partial<ReceiptLine> = {}): ReceiptLine {
  return {
    key: 'p12', date: '2024-02-20', kind: 'payment', description: 'Payment', totalCents: 111_066, toInterestCents: 5_833,
    toPrincipalCents: 80_233, toEscrowCents: 25_000, overpaidCents: 0, refundedCents: 0, principalBalance: 919_767, interestBalance: 0, escrowBalance: 25_000,
    memo: '', ...fields,
  }
}

async function receipt(fields: Partial<ReceiptDocument> = {}): Promise<PdfPage> {
  const doc: ReceiptDocument = { lender, borrower, loanNumber: 'L-0007', line: receiptLine(), escrowOn: true, ...fields }
  const pages = await readPdf(docBytes(renderReceiptPdf(doc)))
  expect(pages).toHaveLength(1)
  return pages[0]
}

const B = 'Helvetica-Bold'
const N = 'Helvetica'

describe('the receipt', () => {
  it('places the header, the borrower, the amount box, the application and the balances', async () => {
    const page = await receipt()
    expectPlaced(page, [
      ['Ada Lender', 'left', 0.8, 0.7, B, 12],
      ['1 Main St', 'left', 0.8, 0.89, N, 9],
      ['Suite 2', 'left', 0.8, 1.04, N, 9],
      ['Springfield, IL 62701', 'left', 0.8, 1.19, N, 9],
      ['(555) 555-5555', 'left', 0.8, 1.34, N, 9],
      ['PAYMENT RECEIPT', 'right', 7.7, 0.7, B, 16],
      ['Receipt number', 'left', 5.0, 1.0, N, 9, true],
      ['R-P12', 'right', 7.7, 1.0, N, 9],
      ['Date received', 'left', 5.0, 1.17, N, 9, true],
      ['Loan number', 'left', 5.0, 1.34, N, 9, true],
      ['L-0007', 'right', 7.7, 1.34, N, 9],
      ['Type', 'left', 5.0, 1.51, N, 9, true],
      ['RECEIVED FROM', 'left', 0.8, 2.03, B, 8, true],
      ['José Müller-Ñúñez', 'left', 0.8, 2.23, B, 11],
      ['12 Orchard Lane', 'left', 0.8, 2.41, N, 10],
      ['Apt 3B', 'left', 0.8, 2.57, N, 10],
      ['Peoria, IL 61602', 'left', 0.8, 2.73, N, 10],
      ['AMOUNT RECEIVED', 'left', 4.85, 2.89 - 0.72, B, 8, true],
      ['HOW YOUR PAYMENT WAS APPLIED', 'left', 0.8, 3.14, B, 10],
      ['Interest', 'left', 0.8, 3.44, N, 9],
      ['$58.33', 'right', 4.2, 3.44, N, 9],
      ['Principal', 'left', 0.8, 3.63, N, 9],
      ['$802.33', 'right', 4.2, 3.63, N, 9],
      ['Escrow (taxes & insurance)', 'left', 0.8, 3.82, N, 9],
      ['Total received', 'left', 0.8, 4.01, B, 9],
      ['BALANCES AFTER THIS RECEIPT', 'left', 4.9, 3.44, B, 8, true],
      ['Principal balance', 'left', 4.9, 3.64, N, 9],
      ['$9,197.67', 'right', 7.7, 3.64, N, 9],
      ['Interest owed (posted)', 'left', 4.9, 3.83, N, 9],
      ['$0.00', 'right', 7.7, 3.83, N, 9],
      ['Escrow balance', 'left', 4.9, 4.02, N, 9],
    ])
    // The total in the box, and again under the application.
    const totals = page.texts.filter((t) => t.str === '$1,110.66')
    expect(totals.map((t) => [t.x, t.baseline, t.font, t.size].map((v) => (typeof v === 'number' ? +v.toFixed(4) : v)))).toEqual([
      [4.85, 2.59, B, 20],
      [+(4.2 - totals[1].width).toFixed(4), 4.01, B, 9],
    ])
    const box = page.rects.filter((r) => r.paint === 'stroke')
    expect(box).toHaveLength(1)
    ;[box[0].x, box[0].y, box[0].w, box[0].h, box[0].width!].forEach((v, i) => near(v, [4.7, 1.94, 3.0, 0.85, 0.015][i]))
    expect(page.texts.some((t) => t.str === '(217) 555-0123')).toBe(false)
  })

  it('rules the application heading in grey and cuts the page with a dashed line', async () => {
    const page = await receipt()
    const [rule, cut] = page.lines
    ;[rule.x1, rule.y1, rule.x2, rule.y2, rule.width].forEach((v, i) => near(v, [0.8, 3.2, 7.7, 3.2, 0.008][i]))
    expect([rule.color, rule.dash]).toEqual([[150, 150, 150], []])
    ;[cut.x1, cut.y1, cut.x2, cut.y2, cut.width].forEach((v, i) => near(v, [0.3, 5.5, 8.2, 5.5, 0.008][i]))
    expect(cut.color).toEqual([150, 150, 150])
    cut.dash.forEach((v, i) => near(v, [0.06, 0.04][i]))
    expect(page.lines).toHaveLength(2)
  })

  it.each([
    ['a payment', receiptLine(), ['Interest', 'Principal', 'Escrow (taxes & insurance)', 'Total received']],
    ['a payment without escrow', receiptLine({ toEscrowCents: 0, totalCents: 86_066 }), ['Interest', 'Principal', 'Total received']],
    [
      'an extra principal payment',
      receiptLine({ key: 'p13', kind: 'extra_principal', description: 'Extra principal', totalCents: 50_000, toInterestCents: 0, toPrincipalCents: 50_000, toEscrowCents: 0 }),
      ['Principal', 'Total received'],
    ],
    [
      'an escrow prepayment',
      receiptLine({ key: 'e5', kind: 'escrow_deposit', description: 'Escrow prepayment', totalCents: 10_000, toInterestCents: 0, toPrincipalCents: 0, toEscrowCents: 10_000 }),
      ['Escrow (taxes & insurance)', 'Total received'],
    ],
    [
      'an overpaid payment',
      receiptLine({ totalCents: 100_000, toInterestCents: 2_133, toPrincipalCents: 30_946, toEscrowCents: 0, overpaidCents: 66_921 }),
      ['Interest', 'Principal', 'Overpaid, to be refunded', 'Total received'],
    ],
    [
      'a payment overpaid and partly refunded since',
      receiptLine({ totalCents: 100_000, toInterestCents: 2_133, toPrincipalCents: 30_946, toEscrowCents: 0, overpaidCents: 66_921, refundedCents: 40_000 }),
      ['Interest', 'Principal', 'Overpaid, in part since refunded', 'Total received'],
    ],
    [
      'a payment overpaid and refunded since',
      receiptLine({ totalCents: 100_000, toInterestCents: 2_133, toPrincipalCents: 30_946, toEscrowCents: 0, overpaidCents: 66_921, refundedCents: 66_921 }),
      ['Interest', 'Principal', 'Overpaid, since refunded', 'Total received'],
    ],
  ])('shows only the shares of %s that are not zero', async (_case, line, rows) => {
    const page = await receipt({ line })
    const applied = page.texts.filter((t) => Math.abs(t.x - 0.8) < 1e-3 && t.baseline > 3.3 && t.size === 9)
    expect(applied.map((t) => t.str)).toEqual(rows)
    applied.forEach((t, i) => near(t.baseline, 3.44 + 0.19 * i))
    expect(find(page, 'R-' + line.key.toUpperCase()).str).toMatch(/^R-[PE]\d+$/)
    find(page, line.description)
  })

  it('adds the escrow balance only when the escrow is on', async () => {
    expect((await receipt({ escrowOn: false })).texts.some((t) => t.str === 'Escrow balance')).toBe(false)
  })

  it.each([
    ['three address lines', borrower.lines, 1.94],
    ['one address line', ['12 Orchard Lane'], 1.62],
    ['no address lines', [], 1.46],
  ])('hangs the amount box from the end of the borrower block: %s', async (_case, lines, top) => {
    const page = await receipt({ borrower: { ...borrower, lines } })
    const [box] = page.rects.filter((r) => r.paint === 'stroke')
    near(box.y, top)
    near(find(page, 'AMOUNT RECEIVED').baseline, top + 0.95 - 0.72)
    near(page.texts.find((t) => t.str === '$1,110.66' && t.size === 20)!.baseline, top + 0.95 - 0.3)
    // Nothing above the borrower block moves.
    near(find(page, 'Type').baseline, 1.51)
    near(find(page, 'RECEIVED FROM').baseline, 2.03)
    near(find(page, 'HOW YOUR PAYMENT WAS APPLIED').baseline, top + 0.95 + 0.25)
  })

  it('prints only the name of a lender without address and phone', async () => {
    const page = await receipt({ lender: { name: 'Ada Lender', lines: [], phone: '' } })
    expect(page.texts.filter((t) => t.x < 4 && t.baseline < 1.9).map((t) => t.str)).toEqual(['Ada Lender'])
    near(find(page, 'RECEIVED FROM').baseline, 2.03)
  })

  const thanks = 'Thank you. This receipt shows how the amount above was applied on the date received.'

  it.each([
    // The application ends after four rows at 4.20, the balances after three at 4.21.
    ['with escrow on', true, 4.21],
    ['with escrow off', false, 4.2],
  ])('puts the thank-you line 0.25 in below the lower column end, %s', async (_case, escrowOn, end) => {
    const page = await receipt({ escrowOn })
    expectPlaced(page, [[thanks, 'left', 0.8, end + 0.25, N, 8, true]])
  })

  it('puts a memo 0.15 in below the columns and moves the thank-you line 0.2 in lower', async () => {
    const page = await receipt({ line: receiptLine({ memo: 'March — paid by check #1042' }) })
    expectPlaced(page, [
      ['Memo: March — paid by check #1042', 'left', 0.8, 4.36, N, 9],
      [thanks, 'left', 0.8, 4.66, N, 8, true],
    ])
  })

  it('reads back out as it went in', async () => {
    const doc = renderReceiptPdf({ lender, borrower, loanNumber: 'L-0007', line: receiptLine({ memo: 'Roof — “urgent” …' }), escrowOn: true })
    const [texts] = await extractText(docBytes(doc))
    expect(texts).toEqual(expect.arrayContaining(['José Müller-Ñúñez', 'Memo: Roof — “urgent” …', 'Escrow (taxes & insurance)']))
  })
})

describe('the receipt with long texts', () => {
  const longName = 'Maximiliana Featherstonehaugh-Worthington of Lower Wal'
  const longLender = 'Harbor & Coastline Private Lending Partners of the Northern Counties LLC'
  const memo = 'Paid by cashier check 55123 drawn on First Federal Savings; '.repeat(3) + 'thank you'

  it('wraps the names and addresses within their room, every character kept: clear of the title, the rows and the amount box', async () => {
    expect(longName.length).toBeGreaterThan(50)
    const lenderLine = '1 Harbor Way, Building C, Suite 1400, Attention: Loan Servicing Department'
    const borrowerLine = '12 Orchard Lane, Apartment 3B, Rear Entrance off the Alley by the Garage'
    const page = await receipt({
      lender: { ...lender, name: longLender, lines: [lenderLine] },
      borrower: { ...borrower, name: longName, lines: [borrowerLine] },
    })
    const title = find(page, 'PAYMENT RECEIPT')
    const box = page.rects.find((r) => r.paint === 'stroke')!
    const block = (top: number, bottom: number) =>
      page.texts.filter((t) => Math.abs(t.x - 0.8) < 1e-3 && t.baseline >= top && t.baseline <= bottom && t.font !== N + '-Oblique')
    const readBack = (texts: { str: string }[]) => texts.map((t) => t.str).join(' ')
    const received = find(page, 'RECEIVED FROM')
    const lenderBlock = block(0.6, received.baseline - 0.01)
    expect(readBack(lenderBlock)).toBe(`${longLender} ${lenderLine} ${lender.phone}`)
    for (const t of lenderBlock) expect(right(t)).toBeLessThan(Math.min(title.x, 5.0))
    const borrowerBlock = block(received.baseline + 0.01, find(page, 'HOW YOUR PAYMENT WAS APPLIED').baseline - 0.01)
    expect(readBack(borrowerBlock)).toBe(`${longName} ${borrowerLine}`)
    for (const t of borrowerBlock) expect(right(t)).toBeLessThan(box.x)
    expect(page.texts.some((t) => t.str.includes('…'))).toBe(false)
  })

  it('wraps a long memo within the receipt, above the cut line', async () => {
    expect(memo.length).toBeGreaterThan(180)
    const page = await receipt({ line: receiptLine({ memo }) })
    const lines = page.texts.filter((t) => t.size === 9 && t.baseline > 3.6 && t.font === N && !/^\$|^Interest|^Principal|^Escrow|^Total/.test(t.str))
    expect(lines.length).toBeGreaterThan(1)
    expect(lines[0].str.startsWith('Memo: Paid by cashier check')).toBe(true)
    for (const t of lines) expect(right(t)).toBeLessThanOrEqual(7.7 + 1e-6)
    const thanks = find(page, 'Thank you. This receipt shows how the amount above was applied on the date received.')
    expect(thanks.baseline).toBeGreaterThan(lines.at(-1)!.baseline)
    expect(thanks.baseline).toBeLessThan(5.5)
  })
})

describe('receiptText and receiptHeader', () => {
  it.each([
    [{}, N, 9, [0, 0, 0], 'left'],
    [{ bold: true, size: 12 }, B, 12, [0, 0, 0], 'left'],
    [{ gray: true, align: 'right' as const }, N, 9, [110, 110, 110], 'right'],
  ])('draws with %j', async (options, font, size, color, align) => {
    const doc = new jsPDF({ unit: 'in', format: 'letter' })
    receiptText(doc, 'Ünder — 1,234.56', 5, 3, options)
    const [t] = (await readPdf(docBytes(doc)))[0].texts
    expect([t.str, t.font, t.size, t.color]).toEqual(['Ünder — 1,234.56', font, size, color])
    near(anchor(t, align as 'left' | 'right'), 5)
    near(t.baseline, 3)
  })

  it.each([
    ['four rows and a full party', lender, 4, 1.88],
    ['four rows and a bare party', { name: 'A', lines: [], phone: '' }, 4, 1.88],
    ['one row and a full party', lender, 1, 1.69],
    ['no rows and a party with a phone only', { name: 'A', lines: [], phone: '(555) 555-5555' }, 0, 1.24],
  ])('returns where the body starts: %s', (_case, party, rows, y) => {
    const doc = new jsPDF({ unit: 'in', format: 'letter' })
    const list = Array.from({ length: rows }, (_, i) => [`Label ${i}`, `Value ${i}`] as const)
    expect(receiptHeader(doc, party, 'TITLE', list)).toBeCloseTo(y, 9)
  })
})

// --- the payments-received list ---------------------------------------------------

const list = (fields: Partial<PaymentsReceivedDocument> = {}): PaymentsReceivedDocument => ({
  lender, borrower, loanNumber: 'L-0007', from: '2024-01-01', to: '2024-12-31', lines: [receiptLine()], escrowOn: true,
  printed: '2025-01-05', ...fields,
})

async function renderList(fields: Partial<PaymentsReceivedDocument> = {}): Promise<PdfPage[]> {
  return readPdf(docBytes(renderPaymentsReceivedPdf(list(fields))))
}

/** n payments dated one day apart, numbered in their memos. */
const numbered = (n: number) =>
  Array.from({ length: n }, (_, i) => receiptLine({ key: `p${i + 1}`, memo: `#${i}`, date: `2024-01-${String((i % 28) + 1).padStart(2, '0')}` }))
const rowsOf = (page: PdfPage) => page.texts.filter((t) => /^Payment — #\d+$/.test(t.str))

describe('the payments-received list', () => {
  const withEscrow: Array<[string, string, 'left' | 'right', number]> = [
    ['Date', '2024-02-20', 'left', 0.6],
    ['Received as', 'Payment', 'left', 1.5],
    ['Total received', '1,110.66', 'right', 4.4],
    ['To interest', '58.33', 'right', 5.25],
    ['To principal', '802.33', 'right', 6.1],
    ['To escrow', '250.00', 'right', 6.9],
    ['Principal balance', '9,197.67', 'right', 7.9],
  ]
  const withoutEscrow: Array<[string, string, 'left' | 'right', number]> = [
    ['Date', '2024-02-20', 'left', 0.6],
    ['Received as', 'Payment', 'left', 1.5],
    ['Total received', '860.66', 'right', 4.9],
    ['To interest', '58.33', 'right', 5.9],
    ['To principal', '802.33', 'right', 6.9],
    ['Principal balance', '9,197.67', 'right', 7.9],
  ]

  it.each([
    ['with escrow', true, receiptLine(), withEscrow],
    ['without escrow', false, receiptLine({ toEscrowCents: 0, totalCents: 86_066 }), withoutEscrow],
  ])('places headings and cells at their columns, %s', async (_case, escrowOn, line, table) => {
    const [page] = await renderList({ escrowOn, lines: [line] })
    for (const [heading, cell, align, x] of table) {
      const h = find(page, heading)
      const c = page.texts.find((t) => t.str === cell && Math.abs(t.baseline - 1.78) < 1e-3)!
      near(anchor(h, align), x, heading)
      near(anchor(c, align), x, cell)
      expect([h.font, h.size, h.baseline.toFixed(4), c.font, c.size]).toEqual([B, 8, '1.5700', N, 8.5])
    }
    expect(page.texts.filter((t) => Math.abs(t.baseline - 1.78) < 1e-3)).toHaveLength(table.length)
    const [rule] = page.lines
    ;[rule.x1, rule.y1, rule.x2, rule.width].forEach((v, i) => near(v, [0.6, 1.62, 7.9, 0.01][i]))
  })

  it('prints the full header on the first page and the short one after', async () => {
    const pages = await renderList({ lines: numbered(60) })
    expectPlaced(pages[0], [
      ['PAYMENTS RECEIVED', 'left', 0.6, 0.7, B, 15],
      ['Ada Lender', 'left', 0.6, 0.92, B, 10],
      ['José Müller-Ñúñez · Loan L-0007', 'left', 0.6, 1.09, N, 10],
      ['Period 2024-01-01 to 2024-12-31 · printed 2025-01-05', 'left', 0.6, 1.26, N, 9, true],
    ])
    expectPlaced(pages[1], [
      ['PAYMENTS RECEIVED', 'left', 0.6, 0.7, B, 15],
      ['Ada Lender', 'left', 0.6, 0.92, B, 10],
      ['Date', 'left', 0.6, 1.23, B, 8],
    ])
    expect(pages[1].texts.some((t) => t.str.includes('Loan L-0007') || t.str.startsWith('Period'))).toBe(false)
    near(pages[1].lines[0].y1, 1.28)
  })

  it('holds 50 rows on the first page and 52 on each later one, shaded by position in the whole list', async () => {
    const pages = await renderList({ lines: numbered(120) })
    expect(pages.map((p) => rowsOf(p).length)).toEqual([50, 52, 18])
    pages.forEach((page, p) => {
      const rows = rowsOf(page)
      rows.forEach((t, k) => near(t.baseline, (p === 0 ? 1.78 : 1.44) + 0.17 * k))
      const bands = page.rects.filter((r) => r.paint === 'fill')
      const shaded = rows.filter((t) => bands.some((b) => Math.abs(b.y - (t.baseline - 0.115)) < 1e-3))
      expect(shaded.every((t) => Number(t.str.split('#')[1]) % 2 === 1)).toBe(true)
      expect(shaded).toHaveLength(bands.length)
      for (const b of bands) [b.x, b.w, b.h].forEach((v, i) => near(v, [0.57, 7.36, 0.17][i]))
    })
    expect(rowsOf(pages[1])[0].str).toBe('Payment — #50')
    expect(pages.flatMap(rowsOf).map((t) => t.str)).toEqual(numbered(120).map((l) => `Payment — ${l.memo}`))
  })

  it('joins a memo to the description except on escrow deposits', async () => {
    const lines = [
      receiptLine({ memo: 'March' }),
      receiptLine({ key: 'p2', kind: 'extra_principal', description: 'Extra principal', memo: 'Bonus' }),
      receiptLine({ key: 'e1', kind: 'escrow_deposit', description: 'Escrow deposit', memo: 'Tax refund' }),
    ]
    const [page] = await renderList({ lines })
    const cells = page.texts.filter((t) => Math.abs(t.x - 1.5) < 1e-3 && t.baseline > 1.7).map((t) => t.str)
    expect(cells).toEqual(['Payment — March', 'Extra principal — Bonus', 'Escrow deposit'])
  })

  it('cuts a long "Received as" text to its column', async () => {
    const memo = 'Paid by cheque from the joint account at the credit union'
    const [page] = await renderList({ lines: [receiptLine({ memo })] })
    const cell = page.texts.find((t) => t.str.startsWith('Payment — Paid'))!
    expect(cell.str).toBe(truncateToWidth(`Payment — ${memo}`, 1.95))
    expect(cell.str.endsWith('…')).toBe(true)
    expect(cell.width - textWidth('…', 8.5)).toBeLessThanOrEqual(1.95)
  })

  it.each([
    ['no lines', 0, 'TOTALS (0 receipts)'],
    ['one line', 1, 'TOTALS (1 receipt)'],
    ['two lines', 2, 'TOTALS (2 receipts)'],
  ])('totals %s', async (_case, n, label) => {
    const [page] = await renderList({ lines: numbered(n) })
    const totals = find(page, label)
    expect([totals.font, totals.size]).toEqual([B, 9])
    const lastRow = 1.78 + 0.17 * (n - 1)
    const rule = page.lines[page.lines.length - 1]
    if (n === 0) {
      expectPlaced(page, [['No payments received in this period.', 'left', 0.6, 1.78, N, 9, true]])
      near(rule.y1, 1.78 + 0.2 + 0.05)
    } else {
      near(rule.y1, lastRow + 0.17 + 0.05)
    }
    near(totals.baseline, rule.y1 + 0.18)
    const sums = page.texts.filter((t) => Math.abs(t.baseline - totals.baseline) < 1e-3 && t !== totals)
    const expected: Array<[number, string]> = [
      [4.4, (1_110.66 * n).toLocaleString('en-US', { minimumFractionDigits: 2 })],
      [5.25, (58.33 * n).toLocaleString('en-US', { minimumFractionDigits: 2 })],
      [6.1, (802.33 * n).toLocaleString('en-US', { minimumFractionDigits: 2 })],
      [6.9, (250 * n).toLocaleString('en-US', { minimumFractionDigits: 2 })],
    ]
    expect(sums.map((t) => [+right(t).toFixed(4), t.str, t.font])).toEqual(expected.map(([x, s]) => [x, s, B]))
    expect(page.texts.some((t) => t.str.startsWith('OVERPAID'))).toBe(false)
  })

  it('names an overpaid receipt and puts what was overpaid on its own line under the total received', async () => {
    const over = receiptLine({ totalCents: 100_000, toInterestCents: 2_133, toPrincipalCents: 30_946, toEscrowCents: 0, overpaidCents: 66_921 })
    const [page] = await renderList({ lines: [receiptLine(), over] })
    find(page, 'Payment (overpaid 669.21)')
    const totals = find(page, 'TOTALS (2 receipts)')
    const line = find(page, 'OVERPAID, TO BE REFUNDED')
    expect([line.font, line.size]).toEqual([B, 9])
    near(line.baseline, totals.baseline + 0.18)
    const amount = page.texts.find((t) => t.str === '669.21' && Math.abs(t.baseline - line.baseline) < 1e-3)!
    near(right(amount), 4.4)
    // 1,110.66 + 1,000.00: the overpayment stays inside the total received.
    const total = page.texts.find((t) => Math.abs(t.baseline - totals.baseline) < 1e-3 && Math.abs(right(t) - 4.4) < 1e-3)!
    expect(total.str).toBe('2,110.66')
  })
})

describe('the widest values the pages accept', () => {
  it('keeps every amount of the receipt inside its column and the total inside its box', async () => {
    const page = await receipt({ line: widestReceiptLine() })
    expectRowsApart([page])
    const box = page.rects.find((r) => r.paint === 'stroke')!
    const total = page.texts.find((t) => t.str === '$300,000,000.00' && t.font === B && t.baseline < box.y + box.h)!
    expect(total.x).toBeGreaterThan(box.x)
    expect(right(total)).toBeLessThan(box.x + box.w)
  })

  it.each([true, false])('keeps every amount of the list and its totals inside its column (escrow %s)', async (escrowOn) => {
    const lines = Array.from({ length: 60 }, (_, i) => widestReceiptLine(`p${i}`))
    const pages = await renderList({ lines, escrowOn })
    expectRowsApart(pages)
    const totals = pages.at(-1)!.texts.filter((t) => t.str === '18,000,000,000.00' || t.str === '6,000,000,000.00')
    expect(totals.length).toBeGreaterThan(0)
  })
})
