// One of each loan document for a 30-year loan with escrow, as PDF and as PNG
// (pdftoppm), to look at: docs/samples/{statement,statement-past-due,receipt,payments-received,schedule}.
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { jsPDF } from 'jspdf'
import { expect, it } from 'vitest'
import { borrowerParty, formatLoanNumber, ledgerTotals, loanStatementData } from '../lib/loans/loan'
import { workedBundle } from '../lib/loans/loan/fixtures/worked'
import { receiptLines } from '../lib/loans/receipt'
import { renderPaymentsReceivedPdf, renderReceiptPdf } from '../lib/loans/documents/renderReceipt'
import { renderSchedulePdf } from '../lib/loans/documents/renderSchedule'
import { renderStatementPdf } from '../lib/loans/documents/renderStatement'
import { SAMPLE_PERIOD, sampleBundle, sampleLender, sampleLenderParty, sampleProjectedLines, sampleStatement } from './loanDocuments'

const OUT = new URL('../../docs/samples/', import.meta.url).pathname
// A sample's files change only when its document does: the creation date and
// file id are fixed, and the pictures are drawn again only from a changed PDF
// (pdftoppm draws with the machine's own fonts).
const MADE = "D:20270104000000+00'00'"

/** Writes name.pdf and name.png (or name-1.png, name-2.png … for the pages asked for). */
function write(name: string, doc: jsPDF, pages: number[] = [1]): string[] {
  mkdirSync(OUT, { recursive: true })
  doc.setCreationDate(MADE)
  doc.setFileId(createHash('md5').update(name).digest('hex'))
  const bytes = new Uint8Array(doc.output('arraybuffer'))
  const pdf = join(OUT, `${name}.pdf`)
  const pictures = pages.map((page) => ({ page, stem: join(OUT, pages.length === 1 ? name : `${name}-${page}`) }))
  const unchanged = existsSync(pdf) && Buffer.from(bytes).equals(readFileSync(pdf))
  if (!unchanged) writeFileSync(pdf, bytes)
  for (const { page, stem } of pictures)
    if (!unchanged || !existsSync(`${stem}.png`))
      execFileSync('pdftoppm', ['-png', '-r', '100', '-singlefile', '-f', String(page), '-l', String(page), pdf, stem])
  return pictures.map(({ stem }) => `${stem}.png`)
}

it('writes one sample of each loan document', () => {
  const bundle = sampleBundle()
  bundle.events[bundle.events.length - 1].memo = 'March — check #1042'
  const lender = sampleLenderParty()
  const borrower = borrowerParty(bundle.loan)
  const loanNumber = formatLoanNumber(bundle.loan.id)
  const receipts = receiptLines(bundle.terms, bundle.events, bundle.escrowEntries, SAMPLE_PERIOD.to)

  write('statement', renderStatementPdf(sampleStatement()))
  // A month behind: the past-due note under the amount due.
  write('statement-past-due', renderStatementPdf(loanStatementData(workedBundle(), { ...sampleLender }, '2024-02-21', '2024-03-20')))
  write('receipt', renderReceiptPdf({ lender, borrower, loanNumber, line: receipts[receipts.length - 1], escrowOn: true }))
  const year = receipts.filter((r) => r.date >= '2026-01-01' && r.date <= '2026-12-31')
  write(
    'payments-received',
    renderPaymentsReceivedPdf({ lender, borrower, loanNumber, from: '2026-01-01', to: '2026-12-31', lines: year, escrowOn: true, printed: '2027-01-04' }),
  )
  const lines = sampleProjectedLines(bundle)
  const schedule = renderSchedulePdf(
    { title: 'Projected schedule', borrower: borrower.name, lines: [`Loan ${loanNumber} · 300,070.00 at 6% over 360 months`, `As of ${SAMPLE_PERIOD.to}`] },
    lines,
    ledgerTotals(lines),
    true,
  )
  write('schedule', schedule, [1, schedule.getNumberOfPages()])
  expect(readdirSync(OUT).filter((f) => f.endsWith('.png')).sort()).toEqual(
    expect.arrayContaining(['payments-received.png', 'receipt.png', 'schedule-1.png', 'statement.png']),
  )
})
