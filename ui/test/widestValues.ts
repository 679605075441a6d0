// The widest figures the loan pages accept, run through the real loan engine:
// $100,000,000.00 lent at 100 % over 600 months, paid and unpaid, with the
// largest escrow on every payment; and a check that no two drawn texts of a
// row meet.
import { expect } from 'vitest'
import { buildLedger, mergeEscrowIntoLines, projectedLedger, type LedgerLine, type LoanEvent, type LoanTerms } from '../lib/loans/loan'
import { MAX_AMOUNT_CENTS } from '../lib/loans/entryLimits'
import { MAX_TERM_MONTHS } from '../lib/loans/newLoan'
import type { ReceiptLine } from '../lib/loans/receipt'
import type { PdfPage, PdfText } from './readPdf'

export const widestTerms: LoanTerms = {
  principalCents: MAX_AMOUNT_CENTS,
  annualRatePct: 100,
  originationDate: '2026-01-01',
  firstPaymentDate: '2026-02-01',
  termMonths: MAX_TERM_MONTHS,
  paymentCents: MAX_AMOUNT_CENTS,
  dayCount: 'actual/365',
}

/** An advance and a payment of the largest amount, each payment with the largest escrow. */
export const widestEvents: LoanEvent[] = [
  { id: 1, date: '2026-01-01', type: 'advance', amountCents: MAX_AMOUNT_CENTS, memo: '' },
  { id: 2, date: '2026-02-01', type: 'payment', amountCents: MAX_AMOUNT_CENTS, memo: '', escrowCents: MAX_AMOUNT_CENTS },
]

/**
 * Lines of the widest values: the recorded and projected schedule with its
 * escrow, then the same loan left unpaid to the end of its term plus the 360
 * months after it, whose interest balance grows to billions.
 */
export function widestLines(): LedgerLine[] {
  const paid = projectedLedger(widestTerms, widestEvents, '2026-03-01').lines
  const unpaid = buildLedger(widestTerms, widestEvents.slice(0, 1), { asOf: '2105-12-31' }).lines
  return mergeEscrowIntoLines([...paid, ...unpaid], widestEvents, MAX_AMOUNT_CENTS)
}

/** The texts of a page by baseline, each row from left to right. */
function rows(page: PdfPage): PdfText[][] {
  const byBaseline = new Map<string, PdfText[]>()
  for (const t of page.texts) {
    if (t.str.trim() === '') continue
    const key = t.baseline.toFixed(3)
    byBaseline.set(key, [...(byBaseline.get(key) ?? []), t])
  }
  return [...byBaseline.values()].map((row) => row.sort((a, b) => a.x - b.x))
}

/** No drawn text of a row reaches within `gap` inches of the next one, and none runs off the page. */
export function expectRowsApart(pages: readonly PdfPage[], gap = 0.03): void {
  for (const page of pages) {
    for (const row of rows(page)) {
      row.forEach((t, i) => {
        expect(t.x, t.str).toBeGreaterThanOrEqual(0.25)
        expect(t.x + t.width, t.str).toBeLessThanOrEqual(page.width - 0.25)
        const next = row[i + 1]
        if (next) expect(t.x + t.width + gap, `"${t.str}" runs into "${next.str}" at ${t.baseline}`).toBeLessThanOrEqual(next.x)
      })
    }
  }
}

/** The largest figures a receipt can carry: every share at the largest amount, balances in the billions. */
export function widestReceiptLine(key = 'p1'): ReceiptLine {
  return {
    key, date: '2026-02-01', kind: 'payment', description: 'Payment', totalCents: 2 * MAX_AMOUNT_CENTS + MAX_AMOUNT_CENTS,
    toInterestCents: MAX_AMOUNT_CENTS, toPrincipalCents: MAX_AMOUNT_CENTS, toEscrowCents: MAX_AMOUNT_CENTS, overpaidCents: 0, refundedCents: 0,
    principalBalance: 50 * MAX_AMOUNT_CENTS, interestBalance: 50 * MAX_AMOUNT_CENTS, escrowBalance: 50 * MAX_AMOUNT_CENTS, memo: '',
  }
}
