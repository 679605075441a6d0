// Every kind of document the program opens asks the viewer to print it at
// actual size: a viewer that shrinks a page to the printable area moves a
// check's MICR line off its grid. Read back from the files the host wrote.
import { readFileSync } from 'node:fs'
import { basename } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { stopRuns } from '../../test/freshRun'
import { printRun } from '../../test/printRun'
import { viewerPreferences } from '../../test/readPdf'
import { borrowerParty, formatLoanNumber, ledgerTotals } from '../loans/loan'
import { receiptLines } from '../loans/receipt'
import { renderPaymentsReceivedPdf, renderReceiptPdf } from '../loans/documents/renderReceipt'
import { renderSchedulePdf } from '../loans/documents/renderSchedule'
import { renderStatementPdf } from '../loans/documents/renderStatement'
import { SAMPLE_PERIOD, sampleBundle, sampleLenderParty, sampleProjectedLines, sampleStatement } from '../../test/loanDocuments'
import { PAPER_DEFAULTS } from '../checks/paper'

afterEach(stopRuns)

describe('every document the program opens', () => {
  it('carries PrintScaling None: checks, the test check, statements, receipts, payments received and schedules', async () => {
    const run = await printRun()
    const { openPdf } = await import('./output')
    const accountId = await run.fixtures.newAccount({ name: 'Operating' })
    await run.register.createTransaction({ accountId, type: 'check', date: '2026-03-05', payee: 'Acme', memo: '', category: '', amountCents: 1000 })
    await run.printQueue.printAll()
    await run.testCheck.printTestCheck({ ...PAPER_DEFAULTS })

    const bundle = sampleBundle()
    const lender = sampleLenderParty()
    const borrower = borrowerParty(bundle.loan)
    const loanNumber = formatLoanNumber(bundle.loan.id)
    const receipts = receiptLines(bundle.terms, bundle.events, bundle.escrowEntries, SAMPLE_PERIOD.to)
    const lines = sampleProjectedLines(bundle)
    await openPdf(renderStatementPdf(sampleStatement(), SAMPLE_PERIOD.to), 'statement')
    await openPdf(renderReceiptPdf({ lender, borrower, loanNumber, line: receipts[receipts.length - 1], escrowOn: true }), 'receipt')
    await openPdf(
      renderPaymentsReceivedPdf({ lender, borrower, loanNumber, from: '2026-01-01', to: '2026-12-31', lines: receipts, escrowOn: true, printed: '2027-01-04' }),
      'payments-received',
    )
    await openPdf(renderSchedulePdf({ title: 'Projected schedule', borrower: borrower.name, lines: [] }, lines, ledgerTotals(lines)), 'schedule')

    const files = await run.opened()
    expect(files.map((file) => basename(file).replace(/-\d+\.pdf$/, ''))).toEqual([
      'checks-Operating',
      'test-check',
      'statement',
      'receipt',
      'payments-received',
      'schedule',
    ])
    for (const file of files) {
      const bytes = new Uint8Array(readFileSync(file))
      expect(await viewerPreferences(bytes), basename(file)).toEqual({ PrintScaling: 'None' })
      expect(new TextDecoder('latin1').decode(bytes), basename(file)).toMatch(/\/ViewerPreferences\s*<<\s*\/PrintScaling \/None\s*>>/)
    }
  })
})
