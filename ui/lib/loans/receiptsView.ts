// What the receipts page lists of a loan's receipts and the documents it prints of them.
import type { jsPDF } from 'jspdf'
import type { LenderSettings } from './lender'
import { borrowerParty, escrowOn, formatLoanNumber, lenderParty, type LoanBundle, type LoanRow } from './loan'
import { receiptLines, type ReceiptLine } from './receipt'
import { renderPaymentsReceivedPdf, renderReceiptPdf } from './documents/renderReceipt'

export const LATEST_RECEIPTS = 30

/** Every payment, extra-principal payment and escrow deposit, future ones included. */
export function allReceipts(bundle: LoanBundle): ReceiptLine[] {
  return receiptLines(bundle.terms, bundle.events, bundle.escrowEntries, '9999-12-31')
}

export function latestReceipts(receipts: readonly ReceiptLine[]): ReceiptLine[] {
  return [...receipts].reverse().slice(0, LATEST_RECEIPTS)
}

/** Receipts dated from `from` through `through`, both included. */
export function receiptsInRange(receipts: readonly ReceiptLine[], from: string, through: string): ReceiptLine[] {
  return receipts.filter((line) => line.date >= from && line.date <= through)
}

/** Why the range lists and prints nothing of the loan; null when it can. */
export function receiptRangeProblem(loan: Pick<LoanRow, 'origination_date'>, from: string, through: string): string | null {
  if (from > through) return `The range starts on ${from}, after its end ${through}: choose a From date on or before the Through date`
  if (through < loan.origination_date) {
    return `The loan was made on ${loan.origination_date}, after the range ends: choose a Through date on or after it`
  }
  return null
}

/** The memo shown after the description; escrow deposits show none. */
export function receiptMemo(line: ReceiptLine): string {
  return line.memo !== '' && line.kind !== 'escrow_deposit' ? ` — ${line.memo}` : ''
}

/** 1 January of the year of `today`. */
export function startOfYear(today: string): string {
  return `${today.slice(0, 4)}-01-01`
}

/** The receipt of one line, to be opened as "receipt-{key}"; the caller checks the lender's name first. */
export function receiptDocument(bundle: LoanBundle, lender: LenderSettings, line: ReceiptLine): { doc: jsPDF; name: string } {
  const doc = renderReceiptPdf({
    lender: lenderParty(lender),
    borrower: borrowerParty(bundle.loan),
    loanNumber: formatLoanNumber(bundle.loan.id),
    line,
    escrowOn: escrowOn(bundle.loan),
  })
  return { doc, name: `receipt-${line.key}` }
}

export function paymentsReceivedDocument(
  bundle: LoanBundle,
  lender: LenderSettings,
  lines: ReceiptLine[],
  from: string,
  through: string,
  printed: string,
): { doc: jsPDF; name: string } {
  const loanNumber = formatLoanNumber(bundle.loan.id)
  const doc = renderPaymentsReceivedPdf({
    lender: lenderParty(lender),
    borrower: borrowerParty(bundle.loan),
    loanNumber,
    from,
    to: through,
    lines,
    escrowOn: escrowOn(bundle.loan),
    printed,
  })
  return { doc, name: `payments-received-${loanNumber}-${from}-${through}` }
}
