// The biggest loan documents, drawn and written out as bytes:
// 100 statements of 30-year loans with escrow in one document (goal under 2 s),
// and the projected schedule of a 40-year loan with escrow, 480 months (goal under 200 ms).
// Run: npx vitest bench --run bench/loanDocuments.bench.ts
import { bench, describe } from 'vitest'
import { lenderDefaults } from '../lib/loans/lender'
import { levelPayment, loanStatementData, mergeEscrowIntoLines, projectedLedger, ledgerTotals } from '../lib/loans/loan'
import { LAST_MONTH, MONTHLY_ESCROW_CENTS, thirtyYearBundle, thirtyYearTerms } from '../lib/loans/loan/fixtures/thirtyYear'
import { renderSchedulePdf } from '../lib/loans/documents/renderSchedule'
import { renderStatementPdf } from '../lib/loans/documents/renderStatement'
import type { jsPDF } from 'jspdf'

const lender = { ...lenderDefaults(), name: 'Ada Lender', address1: '1 Main St', city: 'Springfield', state: 'IL', zip: '62701', message: 'Thank you for your payments.' }
const statements = Array.from({ length: 100 }, (_, i) => loanStatementData(thirtyYearBundle(i + 1), lender, LAST_MONTH.from, LAST_MONTH.to))

const fortyYear = { ...thirtyYearTerms(0), termMonths: 480, paymentCents: levelPayment(30_000_000, 6, 480) }
const schedule = mergeEscrowIntoLines(projectedLedger(fortyYear, [], fortyYear.originationDate).lines, [], MONTHLY_ESCROW_CENTS)
const header = { title: 'Projected schedule', borrower: 'Borrower 0', lines: ['Loan L-0000', `As of ${fortyYear.originationDate}`] }

const reported = new Set<string>()
function report(what: string, doc: jsPDF, bytes: ArrayBuffer): void {
  if (reported.has(what)) return
  reported.add(what)
  console.log(`${what}: ${doc.getNumberOfPages()} pages, ${(bytes.byteLength / 1024).toFixed(0)} KiB`)
}

describe('loan documents to bytes', () => {
  bench(
    '100 statements with escrow, one document',
    () => {
      let doc: jsPDF | undefined
      for (const data of statements) doc = renderStatementPdf(data, data.to, doc)
      report('100 statements', doc!, doc!.output('arraybuffer'))
    },
    { iterations: 10, time: 0, warmupIterations: 1 },
  )
  bench(
    `projected schedule with escrow, 480 months (${schedule.length} lines)`,
    () => {
      const doc = renderSchedulePdf(header, schedule, ledgerTotals(schedule), true)
      report('480-month schedule', doc, doc.output('arraybuffer'))
    },
    { iterations: 20, time: 0, warmupIterations: 2 },
  )
})
