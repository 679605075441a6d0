// Names outside WinAnsi on every loan document, drawn in the Liberation Sans
// faces the real host core hands out, read back out of the PDF as they went in.
import type { jsPDF } from 'jspdf'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { freshRun, stopRuns } from '../../test/freshRun'
import { sampleBundle, sampleLender, SAMPLE_PERIOD } from '../../test/loanDocuments'
import { anchor, docBytes, extractText, near, readPdf } from '../../test/readPdf'
import type { ReceiptLine } from '../loans/receipt'

let modules: {
  draw: typeof import('./pdfDraw')
  statement: typeof import('../loans/documents/renderStatement')
  receipt: typeof import('../loans/documents/renderReceipt')
  schedule: typeof import('../loans/documents/renderSchedule')
  loan: typeof import('../loans/loan')
}

beforeAll(async () => {
  await freshRun()
  const fonts = await import('./textFonts')
  await fonts.loadTextFonts()
  modules = {
    draw: await import('./pdfDraw'),
    statement: await import('../loans/documents/renderStatement'),
    receipt: await import('../loans/documents/renderReceipt'),
    schedule: await import('../loans/documents/renderSchedule'),
    loan: await import('../loans/loan'),
  }
})
afterAll(stopRuns)

const NAMES = [
  ['Latin Extended', 'Łukasz Kővári-Wiśniewski'],
  ['Vietnamese', 'Nguyễn Văn An'],
  ['Greek', 'Γιώργος Παπαδόπουλος'],
  ['Cyrillic', 'Иван Петров'],
] as const

const receiptLine = (memo: string): ReceiptLine => ({
  key: 'p12', date: '2027-03-10', kind: 'payment', description: 'Payment', totalCents: 111_066, toInterestCents: 5_833,
  toPrincipalCents: 80_233, toEscrowCents: 25_000, overpaidCents: 0, refundedCents: 0, principalBalance: 919_767, interestBalance: 0, escrowBalance: 25_000, memo,
})

/** Each document with the name as the borrower's, the lender's and in a memo or message where it has one. */
const DOCUMENTS: Record<string, (name: string) => jsPDF> = {
  statement: (name) => {
    const bundle = sampleBundle()
    bundle.loan = { ...bundle.loan, borrower_name: name, city: name }
    const lender = { ...sampleLender, name, message: `Cảm ơn ${name}` }
    return modules.statement.renderStatementPdf(modules.loan.loanStatementData(bundle, lender, SAMPLE_PERIOD.from, SAMPLE_PERIOD.to), SAMPLE_PERIOD.to)
  },
  receipt: (name) => {
    const party = { name, lines: [name], phone: '' }
    return modules.receipt.renderReceiptPdf({ lender: party, borrower: party, loanNumber: 'L-0007', line: receiptLine(`for ${name}`), escrowOn: true })
  },
  'payments-received list': (name) => {
    const party = { name, lines: [], phone: '' }
    return modules.receipt.renderPaymentsReceivedPdf({
      lender: party, borrower: party, loanNumber: 'L-0007', from: '2027-01-01', to: '2027-12-31',
      lines: [receiptLine(name)], escrowOn: false, printed: '2028-01-04',
    })
  },
  schedule: (name) =>
    modules.schedule.renderSchedulePdf({ title: 'Amortization schedule', borrower: name, lines: [`for ${name}`] }, [], { interest: 0, paid: 0, overpaid: 0, refunded: 0 }),
}

const CASES = Object.keys(DOCUMENTS).flatMap((document) => NAMES.map(([script, name]) => [document, script, name] as const))

const allText = async (doc: jsPDF) => (await extractText(docBytes(doc))).flat().join('\n')

describe('names outside WinAnsi on the loan documents', () => {
  it.each(CASES)('the %s prints a %s name as typed: %s', async (document, _script, name) => {
    const text = await allText(DOCUMENTS[document](name))
    expect(text).toContain(name)
    expect(text).not.toContain('?')
  })

  it.each(Object.keys(DOCUMENTS))('the %s prints "?" for what no shipped font draws, and the rest as typed', async (document) => {
    const text = await allText(DOCUMENTS[document]('山田 Đức 🙂'))
    expect(text).toContain('?? Đức ?')
  })
})

describe('text in the embedded face', () => {
  it.each([
    ['normal', 'left'],
    ['bold', 'right'],
    ['italic', 'center'],
  ] as const)('aligns %s text %s with the widths the document gives its glyphs', async (style, align) => {
    const { drawText, textWidth } = modules.draw
    const { jsPDF } = await import('jspdf')
    const doc = new jsPDF({ unit: 'in', format: 'letter', compress: true })
    const text = 'Nguyễn Văn An — Иван 1,234.56'
    drawText(doc, text, 4, 2.5, { size: 11, style, align, gray: 110 })
    const [page] = await readPdf(docBytes(doc))
    const [t] = page.texts
    expect(t.str).toBe(text)
    near(anchor(t, align), 4)
    near(t.baseline, 2.5)
    near(t.width, textWidth(text, 11, style))
    expect(t.color).toEqual([110, 110, 110])
    expect(t.font).toBe({ normal: 'LiberationSans', bold: 'LiberationSans-Bold', italic: 'LiberationSans-Italic' }[style])
  })

  it('keeps a text wholly in WinAnsi in Helvetica and embeds no font for it', async () => {
    const { drawText } = modules.draw
    const { jsPDF } = await import('jspdf')
    const doc = new jsPDF({ unit: 'in', format: 'letter', compress: true })
    drawText(doc, 'José Müller-Ñúñez — Zoë', 1, 1, { size: 9 })
    const bytes = docBytes(doc)
    expect((await readPdf(bytes))[0].texts.map((t) => [t.str, t.font])).toEqual([['José Müller-Ñúñez — Zoë', 'Helvetica']])
    expect(new TextDecoder('latin1').decode(bytes)).not.toContain('/FontFile2')
  })

  it('measures Latin text in the embedded face within a thousandth of an em of Helvetica', () => {
    const { textWidth } = modules.draw
    const latin = 'Payment of 1,234.56 received, thank you'
    // A character outside WinAnsi moves the whole text into the embedded face.
    const embedded = textWidth(`${latin} Ł`, 10) - textWidth(' Ł', 10)
    expect(Math.abs(embedded - textWidth(latin, 10))).toBeLessThan((latin.length * 10) / 1000 / 72)
  })

  it('wraps and cuts measured on the embedded face', () => {
    const { textWidth, wrapToWidth } = modules.draw
    const message = 'Cảm ơn quý khách đã thanh toán đúng hạn. Xin liên hệ nếu có câu hỏi về khoản vay của quý vị.'
    const limit = 2.5
    const lines = wrapToWidth(message, limit, 9, 'italic')
    expect(lines.length).toBeGreaterThan(1)
    expect(lines.join(' ')).toBe(message)
    for (const line of lines) expect(textWidth(line, 9, 'italic')).toBeLessThanOrEqual(limit)
    const cut = modules.draw.truncateToWidth(message, 1.95)
    expect(cut.endsWith('…')).toBe(true)
    expect(textWidth(cut.slice(0, -1), 8.5)).toBeLessThanOrEqual(1.95)
    expect(message.startsWith(cut.slice(0, -1))).toBe(true)
  })
})
