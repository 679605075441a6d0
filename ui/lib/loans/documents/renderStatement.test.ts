import { jsPDF } from 'jspdf'
import { describe, expect, it } from 'vitest'
import { anchor, docBytes, expectPlaced, extractText, find, near, readPdf, right, type PdfPage } from '../../../test/readPdf'
import { fullLender } from '../../../test/lenderData'
import { workedBundle } from '../loan/fixtures/worked'
import { addMonths, loanStatementData, type LedgerLine, type StatementData, type StatementEscrow } from '../loan'
import { loanTerms } from '../loanRepo'
import { textWidth, wrapToWidth } from '../../documents/pdfDraw'
import { renderStatementPdf } from './renderStatement'
import { expectRowsApart, widestLines } from '../../../test/widestValues'

function statement(fields: Partial<StatementData> = {}): StatementData {
  return {
    lender: { name: 'Ada Lender', lines: ['1 Main St', 'Suite 2', 'Springfield, IL 62701'], phone: '(555) 555-5555' },
    borrower: { name: 'José Müller-Ñúñez', lines: ['12 Orchard Lane', 'Apt 3B', 'Peoria, IL 61602'], phone: '(217) 555-0123' },
    loanNumber: 'L-0007',
    from: '2024-02-21',
    to: '2024-03-20',
    message: '',
    rateLabel: '6.5%',
    originalPrincipal: 1_000_000,
    paymentPI: 86_066,
    paymentEscrow: 0,
    dayCount: '30/360',
    summary: {
      previousPrincipal: 919_767, paymentsToPrincipal: 0, advances: 0, newPrincipal: 919_767, interestCharged: 3_833,
      interestPaid: 0, overpaid: 0, refunded: 0, interestOwed: 4_599, payoff: 924_366,
    },
    due: { dueDate: '2024-04-15', pastDueCents: 0, piPastDue: 0, escrowPastDue: 0, currentPICents: 86_066, currentEscrowCents: 0, totalCents: 86_066 },
    paymentDueDate: '2024-04-15',
    activity: [],
    ytd: { year: '2024', interestPaid: 5_833, principalPaid: 80_233, escrowPaid: 30_000, escrowDisbursed: 12_000 },
    escrow: null,
    warnings: [],
    ...fields,
  }
}

function withEscrow(escrow: Partial<StatementEscrow> = {}, fields: Partial<StatementData> = {}): StatementData {
  const plain = statement()
  return statement({
    paymentEscrow: 25_000,
    due: { ...plain.due, currentEscrowCents: 25_000, totalCents: 111_066 },
    escrow: { balance: 50_000, monthlyCents: 25_000, activity: [], upcoming: [], ...escrow },
    ...fields,
  })
}

function activityLine(fields: Partial<LedgerLine> = {}): LedgerLine {
  return {
    date: '2024-03-15', kind: 'interest', description: 'Interest 2024-02-20 to 2024-03-15', chargeCents: 3_833, paymentCents: 0,
    toInterestCents: 0, toPrincipalCents: 0, principalBalance: 919_767, interestBalance: 3_833, projected: false, ...fields,
  }
}

/** n lines numbered in their descriptions, "Line 0" to "Line n-1". */
const numbered = (n: number) => Array.from({ length: n }, (_, i) => activityLine({ description: `Line ${i}` }))

/** Printed on the statement date unless `today` says otherwise. */
async function render(data: StatementData, today = data.to): Promise<PdfPage[]> {
  return readPdf(docBytes(renderStatementPdf(data, today)))
}

const B = 'Helvetica-Bold'
const N = 'Helvetica'
const at = (page: PdfPage, baseline: number) => page.texts.filter((t) => Math.abs(t.baseline - baseline) < 1e-3)

describe('the fixed top', () => {
  it('places the lender, the title, the facts, the borrower and the due box', async () => {
    const [page] = await render(statement())
    expectPlaced(page, [
      ['Ada Lender', 'left', 0.7, 0.65, B, 12],
      ['1 Main St', 'left', 0.7, 0.84, N, 9],
      ['Suite 2', 'left', 0.7, 0.99, N, 9],
      ['Springfield, IL 62701', 'left', 0.7, 1.14, N, 9],
      ['(555) 555-5555', 'left', 0.7, 1.29, N, 9],
      ['LOAN STATEMENT', 'right', 7.8, 0.65, B, 16],
      ['Statement date', 'left', 5.2, 0.95, N, 9, true],
      ['2024-03-20', 'right', 7.8, 0.95, N, 9],
      ['Period', 'left', 5.2, 1.11, N, 9, true],
      ['2024-02-21 to 2024-03-20', 'right', 7.8, 1.11, N, 9],
      ['Loan number', 'left', 5.2, 1.27, N, 9, true],
      ['L-0007', 'right', 7.8, 1.27, N, 9],
      ['Interest rate', 'left', 5.2, 1.43, N, 9, true],
      ['6.5% (30/360)', 'right', 7.8, 1.43, N, 9],
      ['José Müller-Ñúñez', 'left', 0.9, 1.95, B, 10],
      ['12 Orchard Lane', 'left', 0.9, 2.12, N, 10],
      ['Apt 3B', 'left', 0.9, 2.28, N, 10],
      ['Peoria, IL 61602', 'left', 0.9, 2.44, N, 10],
      ['PAYMENT DUE', 'left', 5.05, 1.92, B, 8, true],
      ['2024-04-15', 'left', 5.05, 2.15, B, 12],
    ])
    expectPlaced(page, [['AMOUNT DUE', 'left', 5.05, 2.4, B, 8, true]])
    const amount = page.texts.find((t) => t.str === '$860.66' && t.size === 16)!
    near(amount.x, 5.05)
    near(amount.baseline, 2.68)
    expect(page.texts.some((t) => t.str === '(217) 555-0123' || t.str.startsWith('includes'))).toBe(false)
    const box = page.rects.filter((r) => r.paint === 'stroke')
    expect(box).toHaveLength(1)
    ;[box[0].x, box[0].y, box[0].w, box[0].h, box[0].width!].forEach((v, i) => near(v, [4.9, 1.7, 2.9, 1.2, 0.015][i]))
  })

  it('puts the past-due note on its own line inside the box, clear of a long amount', async () => {
    // The worked loan as of 2024-03-20: 2,221.32 due, of it 1,110.66 past due.
    const data = loanStatementData(workedBundle(), { ...fullLender }, '2024-02-21', '2024-03-20')
    expect([data.due.totalCents, data.due.pastDueCents]).toEqual([222_132, 111_066])
    const [page] = await render(data)
    const amount = page.texts.find((t) => t.str === '$2,221.32' && t.size === 16)!
    const note = find(page, 'includes $1,110.66 past due')
    expect([note.font, note.size, note.color]).toEqual([N, 8, [0, 0, 0]])
    near(note.x, 5.05)
    near(note.baseline, 2.84)
    // Below the amount's descenders (0.21 em) and above the box's lower edge less its own descenders.
    expect(note.baseline - (0.718 * 8) / 72).toBeGreaterThan(amount.baseline + (0.21 * 16) / 72)
    expect(note.baseline + (0.21 * 8) / 72).toBeLessThan(1.7 + 1.2)
    expect(right(note)).toBeLessThan(4.9 + 2.9)
  })

  it('says "Paid in full" in the box and "—" on the coupon when nothing is due', async () => {
    const [page] = await render(
      statement({ due: { ...statement().due, dueDate: null, currentPICents: 0, totalCents: 0 }, paymentDueDate: null }),
    )
    expectPlaced(page, [
      ['Paid in full', 'left', 5.05, 2.15, B, 12],
      ['—', 'left', 5.6, 9.42, B, 9],
    ])
  })

  it.each([
    // A 0 % loan of 60 months with 58 payments made, and a 3-month loan with none, after their terms.
    ['60 months at 0 %, two payments short', { principal_cents: 2_000_000, annual_rate_pct: 0, term_months: 60, payment_cents: 33_334 }, 58, '2029-01-15', '$666.28'],
    ['3 months, nothing paid', { principal_cents: 100_000, annual_rate_pct: 0, term_months: 3, payment_cents: 33_334 }, 0, '2024-04-15', '$1,000.00'],
  ])('puts the date the money fell due in the box and on the coupon for a loan past its term: %s', async (_label, terms, paid, lastDue, owed) => {
    const base = workedBundle({ events: [], escrowEnabled: 0 })
    const loan = { ...base.loan, ...terms }
    const events = Array.from({ length: paid }, (_, i) => ({
      id: i + 1,
      date: addMonths(loan.first_payment_date, i),
      type: 'payment' as const,
      amountCents: loan.payment_cents,
    }))
    const bundle = { ...base, loan, terms: loanTerms(loan), events }
    const data = loanStatementData(bundle, { ...fullLender }, '2030-01-01', '2030-01-31')
    expect([data.due.dueDate, data.due.totalCents > 0, data.paymentDueDate]).toEqual([null, true, lastDue])
    const [page] = await render(data)
    expect(page.texts.some((t) => t.str === 'Paid in full')).toBe(false)
    expectPlaced(page, [
      [lastDue, 'left', 5.05, 2.15, B, 12],
      [lastDue, 'left', 5.6, 9.42, B, 9],
    ])
    expect(page.texts.some((t) => t.str === owed)).toBe(true)
  })
})

/** The texts as a reader reads them on, one after the other. */
const readBack = (texts: readonly { str: string }[]) => texts.map((t) => t.str).join(' ').replace(/\s+/g, ' ').trim()

describe('the fixed top and the coupon with long names', () => {
  const name = (n: number) => ('Maximiliana Featherstonehaugh-Worthington ' + 'and Bartholomew Ashcombe-Fairweather ').slice(0, n)

  it.each([58, 76])('wraps names of %d characters within their room, every character kept: clear of the due box, the title and the loan number', async (n) => {
    const [page] = await render(statement({ lender: { ...statement().lender, name: name(n) }, borrower: { ...statement().borrower, name: name(n) } }))
    const title = find(page, 'LOAN STATEMENT')
    const box = page.rects.find((r) => r.paint === 'stroke')!
    const loanNumber = page.texts.find((t) => t.str === 'L-0007' && t.baseline > 9)!
    const block = (x: number, top: number, bottom: number) =>
      page.texts.filter((t) => Math.abs(t.x - x) < 1e-3 && t.baseline >= top && t.baseline <= bottom)
    for (const [texts, end, first] of [
      [block(0.7, 0.6, 1.7), title.x, 0.65],
      [block(0.9, 1.9, 2.6), box.x, 1.95],
      [block(0.7, 9.4, 10.5), loanNumber.x, 9.42],
      [block(4.1, 9.55, 9.85), 7.8, 9.6],
    ] as const) {
      // Set smaller, a block keeps the top of its letters: its first baseline rises.
      expect(texts[0].baseline).toBeLessThan(first + 1e-3)
      expect(texts[0].baseline).toBeGreaterThan(first - 0.04)
      expect(readBack(texts).startsWith(name(n).trim())).toBe(true)
      for (const t of texts) expect(right(t)).toBeLessThan(end)
    }
    // The longer name runs onto a second line of the window; the block stays in the window.
    const window = block(0.9, 1.9, 2.6)
    if (n > 60) expect(window.length).toBeGreaterThan(statement().borrower.lines.length + 1)
    expect(window.at(-1)!.baseline).toBeLessThan(1.846 + 0.65 - 0.03)
  })

  it('keeps short names whole', async () => {
    const [page] = await render(statement())
    expect(page.texts.filter((t) => t.str === 'José Müller-Ñúñez')).toHaveLength(2)
  })
})

describe('the account summary and the payment breakdown', () => {
  it('pairs the figures on both sides and moves on 0.3 in below', async () => {
    const [page] = await render(statement({ summary: { ...statement().summary, paymentsToPrincipal: 123_456 } }))
    expectPlaced(page, [
      ['ACCOUNT SUMMARY', 'left', 0.7, 3.25, B, 10],
      ['Principal at start of period', 'left', 0.7, 3.5, N, 9],
      ['Principal paid', 'left', 0.7, 3.67, N, 9],
      ['-$1,234.56', 'right', 3.9, 3.67, N, 9],
      ['Principal balance', 'left', 0.7, 3.84, B, 9],
      ['Interest charged this period', 'left', 4.3, 3.5, N, 9],
      ['$38.33', 'right', 7.8, 3.5, N, 9],
      ['Interest paid this period', 'left', 4.3, 3.67, N, 9],
      ['Interest owed (incl. accrued)', 'left', 4.3, 3.84, N, 9],
      ['$45.99', 'right', 7.8, 3.84, N, 9],
      ['Payoff amount today', 'left', 4.3, 4.01, B, 9],
      ['$9,243.66', 'right', 7.8, 4.01, B, 9],
      ['PAYMENT BREAKDOWN', 'left', 0.7, 4.31, B, 10],
    ])
    const rule = page.lines.find((l) => Math.abs(l.y1 - 3.31) < 1e-3)!
    ;[rule.x1, rule.x2, rule.width].forEach((v, i) => near(v, [0.7, 7.8, 0.008][i]))
    expect(rule.color).toEqual([150, 150, 150])
    expect(page.texts.some((t) => t.str === 'Additional advances')).toBe(false)
  })

  it('prints "Principal paid" as $0.00 without payments, and the advances when there are any', async () => {
    const [page] = await render(statement({ summary: { ...statement().summary, advances: 50_000 } }))
    expect(at(page, 3.67).filter((t) => t.x < 4).map((t) => t.str)).toEqual(['Principal paid', '$0.00'])
    expectPlaced(page, [
      ['Additional advances', 'left', 0.7, 3.84, N, 9],
      ['$500.00', 'right', 3.9, 3.84, N, 9],
      ['Principal balance', 'left', 0.7, 4.01, B, 9],
      ['PAYMENT BREAKDOWN', 'left', 0.7, 4.48, B, 10],
    ])
  })

  it('lists an overpayment of the period as its own figure, and names it on its activity line', async () => {
    const overpaid = activityLine({ description: 'payoff', paymentCents: 100_000, toPrincipalCents: 33_079, overpaidCents: 66_921 })
    const [page] = await render(statement({ summary: { ...statement().summary, overpaid: 66_921 }, activity: [overpaid] }))
    expectPlaced(page, [
      ['Interest paid this period', 'left', 4.3, 3.67, N, 9],
      ['Overpaid this period, to be refunded', 'left', 4.3, 3.84, N, 9],
      ['$669.21', 'right', 7.8, 3.84, N, 9],
      ['Interest owed (incl. accrued)', 'left', 4.3, 4.01, N, 9],
      ['Payoff amount today', 'left', 4.3, 4.18, B, 9],
    ])
    expect(page.texts.some((t) => t.str === 'payoff (overpaid 669.21)')).toBe(true)
  })

  it.each([
    ['without escrow', statement(), ['Principal & interest', 'Total amount due'], 'Scheduled payment $860.66'],
    [
      'with escrow and a past-due amount',
      withEscrow({}, { due: { ...withEscrow().due, pastDueCents: 111_066, totalCents: 222_132 } }),
      ['Principal & interest', 'Escrow', 'Past due', 'Total amount due'],
      'Scheduled payment $1,110.66 ($860.66 P&I + $250.00 escrow)',
    ],
  ])('lists the breakdown %s', async (_case, data, rows, note) => {
    const [page] = await render(data)
    const left = page.texts.filter((t) => Math.abs(t.x - 0.7) < 1e-3 && t.baseline > 4.5 && t.baseline < 5.3 && t.size === 9)
    expect(left.map((t) => t.str)).toEqual(rows)
    left.forEach((t, i) => near(t.baseline, 4.56 + 0.17 * i))
    expect(left[left.length - 1].font).toBe(B)
    expectPlaced(page, [[note, 'left', 4.3, 4.56 + 0.17 * (rows.length - 2), N, 8, true]])
    near(find(page, 'ACTIVITY THIS PERIOD').baseline, 4.56 + 0.17 * (rows.length - 1) + 0.35)
  })
})

describe('the amount due of a last installment before its due date', () => {
  it('says beside the total that it is owed on the due date, and the payoff today, within the right margin', async () => {
    const payoff = 9_999_999_999
    const data = statement({
      summary: { ...statement().summary, payoff },
      due: { ...statement().due, dueDate: '2025-01-15', currentPICents: payoff + 357, totalCents: payoff + 357 },
      paymentDueDate: '2025-01-15',
    })
    const [page] = await render(data)
    const note = find(page, 'Amount due is owed on 2025-01-15; payoff today $99,999,999.99')
    expectPlaced(page, [[note.str, 'left', 4.3, 4.73, N, 8, true]])
    expect(right(note)).toBeLessThanOrEqual(7.8)
  })

  it('names the statement date for the payoff of a statement printed after it', async () => {
    const payoff = 9_999_999_999
    const data = statement({
      summary: { ...statement().summary, payoff },
      due: { ...statement().due, dueDate: '2025-01-15', currentPICents: payoff + 357, totalCents: payoff + 357 },
      paymentDueDate: '2025-01-15',
    })
    const texts = (await render(data, '2024-04-02'))[0].texts.map((t) => t.str)
    expect(texts).toContain('Payoff amount on 2024-03-20')
    expect(texts).toContain('Amount due is owed on 2025-01-15; payoff on 2024-03-20 $99,999,999.99')
    expect(texts.some((t) => t.includes('today'))).toBe(false)
  })

  it('says nothing when the amount due is within the payoff', async () => {
    const [page] = await render(statement())
    expect(page.texts.some((t) => t.str.startsWith('Amount due is owed'))).toBe(false)
  })
})

describe('the activity', () => {
  const line = activityLine({
    kind: 'payment', description: 'Payment', chargeCents: 1_111, paymentCents: 86_066, toInterestCents: 3_833, toPrincipalCents: 82_233,
    principalBalance: 837_534, escrowCents: 25_000,
  })

  it.each([
    ['with escrow', withEscrow({}, { activity: [line] }), [0.7, 1.55, 4.3, 5.05, 5.7, 6.4, 7.0, 7.8], 5.67],
    ['without escrow', statement({ activity: [line] }), [0.7, 1.55, 4.6, 5.5, 6.3, 7.0, null, 7.8], 5.5],
  ])('places every column %s', async (_case, data, xs, first) => {
    const [page] = await render(data)
    const headings = ['Date', 'Description', 'Interest', 'Payment', 'To int.', 'To prin.', 'Escrow', 'Prin. bal.']
    const cells = ['2024-03-15', 'Payment', '11.11', '860.66', '38.33', '822.33', '250.00', '8,375.34']
    headings.forEach((heading, i) => {
      const x = xs[i]
      const h = at(page, first - 0.17).find((t) => t.str === heading)
      const c = at(page, first).find((t) => t.str === cells[i])
      if (x === null) {
        expect([h, c]).toEqual([undefined, undefined])
        return
      }
      const align = i < 2 ? 'left' : 'right'
      near(anchor(h!, align), x, heading)
      near(anchor(c!, align), x, cells[i])
      expect([h!.font, h!.size, c!.font, c!.size]).toEqual([B, 8, N, 8])
    })
  })

  it('blanks zero amounts but always shows the principal balance', async () => {
    const [page] = await render(statement({ activity: [activityLine({ chargeCents: 0, principalBalance: 0 })] }))
    expect(at(page, 5.5).map((t) => t.str)).toEqual(['2024-03-15', 'Interest 2024-02-20 to 2024-03-15', '0.00'])
  })

  it.each([
    ['38 characters print whole', 'x'.repeat(38), 'x'.repeat(38)],
    ['39 characters print as 36 and "…"', 'y'.repeat(39), 'y'.repeat(36) + '…'],
  ])('cuts a description: %s', async (_case, description, printed) => {
    const [page] = await render(statement({ activity: [activityLine({ description })] }))
    near(find(page, printed).x, 1.55)
  })

  it('shades the second, fourth, … line and moves 0.16 in per line', async () => {
    const [page] = await render(statement({ activity: numbered(5) }))
    const rows = page.texts.filter((t) => t.str.startsWith('Line '))
    rows.forEach((t, i) => near(t.baseline, 5.5 + 0.16 * i))
    const bands = page.rects.filter((r) => r.paint === 'fill')
    expect(bands.map((b) => +(b.y + 0.115).toFixed(4))).toEqual([5.66, 5.98])
    for (const b of bands) {
      ;[b.x, b.w, b.h].forEach((v, i) => near(v, [0.65, 7.2, 0.165][i]))
      expect(b.color).toEqual([245, 245, 245])
    }
    near(find(page, 'YEAR TO DATE (2024)').baseline, 5.5 + 0.16 * 5 + 0.2)
  })

  it('says so when there is no activity', async () => {
    const [page] = await render(statement())
    expectPlaced(page, [['No activity in this period.', 'left', 0.7, 5.5, N, 9, true]])
    near(find(page, 'YEAR TO DATE (2024)').baseline, 5.5 + 0.17 + 0.2)
  })

  it('continues a long list on a new page at 0.7 in without headings, the coupon on the last page', async () => {
    const pages = await render(statement({ activity: numbered(40) }))
    expect(pages).toHaveLength(2)
    const first = pages[0].texts.filter((t) => t.str.startsWith('Line '))
    const second = pages[1].texts.filter((t) => t.str.startsWith('Line '))
    // The last line that plans to reach no lower than 8.95 less its 0.2 in.
    expect(first[first.length - 1].baseline).toBeLessThanOrEqual(8.75 + 1e-9)
    expect(first.length + second.length).toBe(40)
    near(second[0].baseline, 0.7)
    expect(pages[1].texts.some((t) => t.str === 'Description' || t.str === 'ACTIVITY THIS PERIOD')).toBe(false)
    expect(second[0].str).toBe(`Line ${first.length}`)
    expect(pages[0].texts.some((t) => t.str === 'MAKE PAYMENT TO')).toBe(false)
    find(pages[1], 'MAKE PAYMENT TO')
  })
})

describe('the escrow account', () => {
  const escrowLines: StatementEscrow['activity'] = [
    { date: '2024-03-01', kind: 'deposit', description: 'Escrow deposit for the county property tax bill of the spring half', inCents: 10_000, outCents: 0, balance: 35_000, key: 'e5' },
    { date: '2024-03-10', kind: 'disbursement', description: 'Insurance', inCents: 0, outCents: 12_000, balance: 23_000, key: 'e6' },
  ]
  const upcoming: StatementEscrow['upcoming'] = [
    { date: '2024-05-01', itemId: 1, description: 'Property tax', payee: 'County Treasurer', amountCents: 150_000 },
    { date: '2024-06-15', itemId: 2, description: 'Homeowners insurance policy renewal with the full', payee: 'Mutual Insurance Company', amountCents: 96_000 },
  ]

  it('shows the balance, the period lines and the upcoming bills', async () => {
    const [page] = await render(withEscrow({ activity: escrowLines, upcoming }))
    const y = find(page, 'ESCROW ACCOUNT').baseline
    near(y, 5.67 + 0.17 + 0.2)
    expectPlaced(page, [
      ['Escrow balance', 'left', 0.7, y + 0.25, B, 9],
      ['$500.00', 'right', 3.9, y + 0.25, B, 9],
      ['Monthly escrow payment', 'left', 4.3, y + 0.25, N, 9],
      ['2024-03-01', 'left', 0.7, y + 0.45, N, 8],
      ['Escrow deposit for the county property tax bill ', 'left', 1.55, y + 0.45, N, 8],
      ['+100.00', 'right', 6.4, y + 0.45, N, 8],
      ['350.00', 'right', 7.8, y + 0.45, N, 8],
      ['-120.00', 'right', 6.4, y + 0.61, N, 8],
      ['230.00', 'right', 7.8, y + 0.61, N, 8],
      ['Upcoming bills (next 3 months)', 'left', 0.7, y + 0.82, B, 8],
      ['Property tax — County Treasurer', 'left', 1.55, y + 0.98, N, 8],
      ['1,500.00', 'right', 7.8, y + 0.98, N, 8],
      ['Homeowners insurance policy renewal with the full — Mutual I', 'left', 1.55, y + 1.14, N, 8],
      ['2024-06-15', 'left', 0.7, y + 1.14, N, 8],
    ])
    near(find(page, 'YEAR TO DATE (2024)').baseline, y + 1.3 + 0.2)
  })

  it('is left out, with the escrow year-to-date row, when the loan has no escrow', async () => {
    const [page] = await render(statement())
    expect(page.texts.some((t) => /ESCROW|Escrow/.test(t.str))).toBe(false)
  })
})

describe('the year to date, the message and the warnings', () => {
  it('prints both year-to-date rows with escrow', async () => {
    const [page] = await render(withEscrow())
    const y = find(page, 'YEAR TO DATE (2024)').baseline
    expectPlaced(page, [
      ['Interest paid', 'left', 0.7, y + 0.25, N, 9],
      ['$58.33', 'right', 3.9, y + 0.25, N, 9],
      ['Principal paid', 'left', 4.3, y + 0.25, N, 9],
      ['Escrow paid in', 'left', 0.7, y + 0.42, N, 9],
      ['$300.00', 'right', 3.9, y + 0.42, N, 9],
      ['Escrow bills paid out', 'left', 4.3, y + 0.42, N, 9],
      ['$120.00', 'right', 7.8, y + 0.42, N, 9],
    ])
  })

  it('wraps the message in italics at 7.1 in and joins the warnings on one grey line', async () => {
    const message = 'Thank you for your payments this year. ' + 'Please call me before the end of the month with any question about the escrow account — evenings are best.'
    const warnings = ['2024-03-01: payment exceeds the amount owed by 12.00', '2024-03-02: entry is before origination']
    const [page] = await render(statement({ message, warnings }))
    const lines = wrapToWidth(message, 7.1, 9, 'italic')
    expect(lines.length).toBe(2)
    const y = find(page, 'YEAR TO DATE (2024)').baseline + 0.25 + 0.17 + 0.15
    lines.forEach((str, i) => {
      const t = find(page, str)
      expect([t.font, t.size, t.color]).toEqual(['Helvetica-Oblique', 9, [0, 0, 0]])
      near(t.x, 0.7)
      near(t.baseline, y + ((1.15 * 9) / 72) * i)
      expect(textWidth(str, 9, 'italic')).toBeLessThanOrEqual(7.1)
    })
    expectPlaced(page, [[warnings.join('; '), 'left', 0.7, y + 0.15 * 2 + 0.1, N, 8, true]])
  })

  it('leaves no italic block for an empty message', async () => {
    const [page] = await render(statement())
    expect(page.texts.some((t) => t.font === 'Helvetica-Oblique')).toBe(false)
  })
})

describe('the coupon', () => {
  it('takes its fixed place', async () => {
    const [page] = await render(statement())
    expectPlaced(page, [
      ['Detach here and return this portion with your payment', 'center', 4.25, 8.95, N, 7, true],
      ['MAKE PAYMENT TO', 'left', 0.7, 9.25, B, 7, true],
      ['Ada Lender', 'left', 0.7, 9.42, B, 9],
      ['1 Main St', 'left', 0.7, 9.57, N, 9],
      ['Suite 2', 'left', 0.7, 9.71, N, 9],
      ['Springfield, IL 62701', 'left', 0.7, 9.85, N, 9],
      ['LOAN NUMBER', 'left', 4.1, 9.25, B, 7, true],
      ['L-0007', 'left', 4.1, 9.42, B, 9],
      ['José Müller-Ñúñez', 'left', 4.1, 9.6, N, 8],
      ['DUE DATE', 'left', 5.6, 9.25, B, 7, true],
      ['2024-04-15', 'left', 5.6, 9.42, B, 9],
      ['AMOUNT DUE', 'left', 6.7, 9.25, B, 7, true],
      ['$860.66', 'right', 7.8, 9.42, B, 11],
      ['AMOUNT ENCLOSED', 'left', 4.9, 9.9, B, 7, true],
      ['$', 'right', 6.2, 9.95, N, 9],
    ])
    // The lender's phone is not on the coupon.
    expect(page.texts.filter((t) => t.str === '(555) 555-5555')).toHaveLength(1)

    const [cut] = page.lines.filter((l) => l.dash.length > 0)
    ;[cut.x1, cut.y1, cut.x2, cut.y2, cut.width, ...cut.dash].forEach((v, i) => near(v, [0.3, 9.0, 8.2, 9.0, 0.01, 0.06, 0.04][i]))
    expect(cut.color).toEqual([120, 120, 120])
    const writeOn = page.lines.find((l) => Math.abs(l.y1 - 9.98) < 1e-3)!
    ;[writeOn.x1, writeOn.x2, writeOn.width].forEach((v, i) => near(v, [6.3, 7.8, 0.01][i]))
    expect([writeOn.color, writeOn.dash]).toEqual([[0, 0, 0], []])
  })

  // Without escrow and with 15 activity lines, the year to date ends at 8.67 in;
  // a message of n lines then ends at 8.67 + 0.15 n + 0.1.
  const messageOf = (lines: number) => {
    let text = ''
    for (let i = 0; wrapToWidth(text, 7.1, 9, 'italic').length < lines || text === ''; i++) text += `${text ? ' ' : ''}word${i}`
    return text
  }

  it.each([
    ['keeps the coupon on the page when the content ends between 8.95 and 9.15 in (9.07)', 2, 1],
    ['puts the coupon on a page of its own when the content ends below 9.15 in (9.22)', 3, 2],
  ])('%s', async (_case, messageLines, pageCount) => {
    const message = messageOf(messageLines)
    expect(wrapToWidth(message, 7.1, 9, 'italic')).toHaveLength(messageLines)
    const pages = await render(statement({ activity: numbered(15), message }))
    near(find(pages[0], 'YEAR TO DATE (2024)').baseline + 0.57, 8.67)
    expect(pages).toHaveLength(pageCount)
    const last = pages[pages.length - 1]
    near(find(last, 'MAKE PAYMENT TO').baseline, 9.25)
    if (pageCount === 2) {
      expect(pages[0].texts.some((t) => t.str.startsWith('word'))).toBe(true)
      expect(last.texts.every((t) => t.baseline >= 8.9)).toBe(true)
    }
  })

  it('keeps the coupon on the page after the escrow year to date ends at 9.02 in', async () => {
    const escrowLines = Array.from({ length: 5 }, (_, i) => ({
      date: '2024-03-01', kind: 'deposit' as const, description: `Deposit ${i}`, inCents: 100, outCents: 0, balance: 100 * (i + 1), key: `e${i}`,
    }))
    const pages = await render(withEscrow({ activity: escrowLines }, { activity: numbered(6) }))
    near(find(pages[0], 'YEAR TO DATE (2024)').baseline, 8.28)
    expect(pages).toHaveLength(1)
    find(pages[0], 'MAKE PAYMENT TO')
  })
})

describe('several statements', () => {
  it('start each on a new page of one document', async () => {
    const doc = renderStatementPdf(statement({ loanNumber: 'L-0001' }), '2024-03-20')
    const second = renderStatementPdf(statement({ loanNumber: 'L-0002', activity: numbered(40) }), '2024-03-20', doc)
    const third = renderStatementPdf(withEscrow({}, { loanNumber: 'L-0003' }), '2024-03-20', doc)
    expect([second, third]).toEqual([doc, doc])
    const pages = await readPdf(docBytes(doc))
    expect(pages.map((p) => p.texts.filter((t) => t.str === 'LOAN STATEMENT').length)).toEqual([1, 1, 0, 1])
    expect(pages.map((p) => p.texts.find((t) => /^L-000\d$/.test(t.str))?.str)).toEqual(['L-0001', 'L-0002', 'L-0002', 'L-0003'])
    for (const p of pages) expect([p.width, p.height]).toEqual([8.5, 11])
  })

  it('adds a letter page to a document it is given', async () => {
    const doc = new jsPDF({ unit: 'in', format: 'letter' })
    renderStatementPdf(statement(), '2024-03-20', doc)
    expect(doc.getNumberOfPages()).toBe(2)
  })
})

describe('the text of a statement', () => {
  it('reads back out as it went in', async () => {
    const data = withEscrow(
      { upcoming: [{ date: '2024-05-01', itemId: 1, description: 'Property tax', payee: 'Cañon County', amountCents: 1 }] },
      { message: 'Merci — à bientôt…', activity: [activityLine({ description: 'Payment – early' })] },
    )
    const texts = (await extractText(docBytes(renderStatementPdf(data, data.to)))).flat()
    expect(texts).toEqual(expect.arrayContaining(['José Müller-Ñúñez', 'Merci — à bientôt…', 'Payment – early', 'Property tax — Cañon County']))
  })
})

describe('the widest values the pages accept', () => {
  it.each([true, false])('keeps every amount inside its column (escrow %s)', async (escrowOn) => {
    const activity = widestLines().slice(0, 60).map((l) => (escrowOn ? l : { ...l, escrowCents: undefined }))
    const big = 50 * 10_000_000_000
    const base = escrowOn ? withEscrow() : statement()
    const data: StatementData = {
      ...base,
      activity,
      summary: { ...base.summary, previousPrincipal: big, newPrincipal: big, interestCharged: big, interestOwed: big, payoff: big },
      due: { ...base.due, totalCents: big, pastDueCents: big, currentPICents: big, piPastDue: big },
      paymentPI: 10_000_000_000,
      paymentEscrow: escrowOn ? 10_000_000_000 : 0,
    }
    const pages = await render(data)
    expectRowsApart(pages)
    const box = pages[0].rects.find((r) => r.paint === 'stroke')!
    const amount = pages[0].texts.find((t) => t.str === '$5,000,000,000.00' && t.baseline < box.y + box.h)!
    expect(right(amount)).toBeLessThan(box.x + box.w)
  })
})
