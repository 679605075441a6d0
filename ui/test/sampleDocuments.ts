// The sample documents of docs/samples: one of each loan document for a 30-year
// loan with escrow. The samples command writes them (loanDocuments.samples.ts);
// sampleDocuments.test.ts checks that the committed files are what they draw.
import { createHash } from 'node:crypto'
import type { jsPDF } from 'jspdf'
import { borrowerParty, formatLoanNumber, loanStatementData } from '../lib/loans/loan'
import { shownTotals } from '../lib/loans/loanDetail'
import { workedBundle } from '../lib/loans/loan/fixtures/worked'
import { receiptLines } from '../lib/loans/receipt'
import { renderPaymentsReceivedPdf, renderReceiptPdf } from '../lib/loans/documents/renderReceipt'
import { renderSchedulePdf } from '../lib/loans/documents/renderSchedule'
import { renderStatementPdf } from '../lib/loans/documents/renderStatement'
import { SAMPLE_PERIOD, sampleBundle, sampleLender, sampleLenderParty, sampleProjectedLines, sampleStatement } from './loanDocuments'

export const SAMPLES_DIR = new URL('../../docs/samples/', import.meta.url).pathname
export const SAMPLES_COMMAND = 'cd ui && npx vitest run --config test/samples.config.ts'

// A sample's file changes only when its document does: the creation date and file id are fixed.
const MADE = "D:20270104000000+00'00'"

export interface SampleDocument {
  /** name.pdf, with a picture of each page in `pages`: name.png, or name-1.png, name-2.png … */
  name: string
  bytes: Uint8Array
  pages: number[]
}

/** The pictures of a sample: its page number and the file name without .png. */
export function samplePictures(sample: SampleDocument): { page: number; stem: string }[] {
  return sample.pages.map((page) => ({ page, stem: sample.pages.length === 1 ? sample.name : `${sample.name}-${page}` }))
}

function sample(name: string, doc: jsPDF, pages: number[] = [1]): SampleDocument {
  doc.setCreationDate(MADE)
  doc.setFileId(createHash('md5').update(name).digest('hex'))
  return { name, bytes: new Uint8Array(doc.output('arraybuffer')), pages }
}

export function sampleDocuments(): SampleDocument[] {
  const bundle = sampleBundle()
  bundle.events[bundle.events.length - 1].memo = 'March — check #1042'
  const lender = sampleLenderParty()
  const borrower = borrowerParty(bundle.loan)
  const loanNumber = formatLoanNumber(bundle.loan.id)
  const receipts = receiptLines(bundle.terms, bundle.events, bundle.escrowEntries, SAMPLE_PERIOD.to)
  const year = receipts.filter((r) => r.date >= '2026-01-01' && r.date <= '2026-12-31')
  const lines = sampleProjectedLines(bundle)
  const schedule = renderSchedulePdf(
    { title: 'Projected schedule', borrower: borrower.name, lines: [`Loan ${loanNumber} · 300,070.00 at 6% over 360 months`, `As of ${SAMPLE_PERIOD.to}`] },
    lines,
    // As the loan page prints it: with the escrow its lines carry.
    shownTotals(lines),
    true,
  )
  return [
    sample('statement', renderStatementPdf(sampleStatement(), SAMPLE_PERIOD.to)),
    // A month behind: the past-due note under the amount due.
    sample('statement-past-due', renderStatementPdf(loanStatementData(workedBundle(), { ...sampleLender }, '2024-02-21', '2024-03-20'), '2024-03-20')),
    sample('receipt', renderReceiptPdf({ lender, borrower, loanNumber, line: receipts[receipts.length - 1], escrowOn: true })),
    sample(
      'payments-received',
      renderPaymentsReceivedPdf({ lender, borrower, loanNumber, from: '2026-01-01', to: '2026-12-31', lines: year, escrowOn: true, printed: '2027-01-04' }),
    ),
    sample('schedule', schedule, [1, schedule.getNumberOfPages()]),
  ]
}
