import { describe, expect, it } from 'vitest'
import { escrowEntries, loanSnapshot, type LoanBundle, type LoanEvent, type LoanRow } from './loan'
import { workedLoanRow, workedTerms } from './loan/fixtures/worked'
import { dashboardCards, loanOverview, loanOverviews, loanStatus, recentReceipts, type LoanOverview } from './loansDashboard'
import type { ReceiptLine } from './receipt'

// The worked loan (10,000.00 at 6 % over 12 months, 860.66 from 2024-02-15),
// in five situations, looked at on 2024-04-20.
const AS_OF = '2024-04-20'
const PAYMENT = workedTerms.paymentCents

let nextId = 1
function bundle(name: string, change: { events?: Omit<LoanEvent, 'id'>[]; row?: Partial<LoanRow>; terms?: Partial<typeof workedTerms> }): LoanBundle {
  const id = nextId++
  const events = (change.events ?? []).map((e) => ({ memo: '', escrowCents: 0, ...e, id: id * 100 + nextId++ }))
  const terms = { ...workedTerms, ...change.terms }
  const loan: LoanRow = { ...workedLoanRow, escrow_enabled: 0, ...change.row, id, borrower_name: name }
  return { loan, terms, events, rates: [{ effective: terms.originationDate, cents: 25_000 }], items: [], escrowEvs: [], escrowEntries: escrowEntries(events, []) }
}

const paid = (date: string, amountCents = PAYMENT): Omit<LoanEvent, 'id'> => ({ date, type: 'payment', amountCents })

const current = bundle('Ada Current', { events: [paid('2024-02-15'), paid('2024-03-15'), paid('2024-04-15')] })
const pastDue = bundle('Ben Pastdue', {})
// Paid off at its first due date: 10,000.00 and one month of interest, 50.00.
const paidOff = bundle('Cy Paidoff', { events: [paid('2024-02-15', 1_005_000)], row: { escrow_enabled: 1 } })
const closed = bundle('Dee Closed', { events: [paid('2024-02-15')], row: { status: 'closed' } })
// Its twelve due dates ended in 2023.
const pastTerm = bundle('Eve Pastterm', {
  terms: { originationDate: '2022-12-15', firstPaymentDate: '2023-01-15' },
  row: { origination_date: '2022-12-15', first_payment_date: '2023-01-15' },
})

const all = [current, pastDue, paidOff, closed, pastTerm]
const overviews = (date: string) => all.map((b) => loanOverview(b, date))
const find = (list: LoanOverview[], b: LoanBundle) => list.find((o) => o.bundle === b)!

describe('loanStatus', () => {
  it.each([
    ['current', current, 'current'],
    ['no payment after three due dates', pastDue, 'past due'],
    ['paid off, with escrow still falling due', paidOff, 'paid off'],
    ['closed', closed, 'closed'],
    ['past its term and unpaid', pastTerm, 'past due'],
  ] as const)('%s', (_, b, status) => {
    expect(loanStatus(b.loan, loanSnapshot(b, AS_OF))).toBe(status)
  })

  it('tests closed first, then paid off, then past due', () => {
    const snapshot = loanSnapshot(paidOff, AS_OF)
    expect(snapshot.state.paidOff).toBe(true)
    expect(snapshot.due.pastDueCents).toBeGreaterThan(0)
    expect(loanStatus({ status: 'closed' }, snapshot)).toBe('closed')
    expect(loanStatus({ status: 'active' }, snapshot)).toBe('paid off')
  })
})

describe('dashboardCards', () => {
  const list = overviews(AS_OF)
  const cards = dashboardCards(list, AS_OF)
  const principal = (b: LoanBundle) => find(list, b).snapshot.state.principal

  it('counts only the current and past-due loans in the first four cards', () => {
    expect(cards.activeLoans).toBe(3)
    expect(cards.principalCents).toBe(principal(current) + 1_000_000 + 1_000_000)
    // Three installments owed on one; on the other, everything, since its term is over.
    expect(cards.pastDueCents).toBe(3 * PAYMENT + find(list, pastTerm).snapshot.state.payoffCents)
    expect(cards.pastDueLoans).toBe(2)
  })

  it('sums what falls due within 30 days, past due included, and never a loan past its term', () => {
    expect(find(list, pastTerm).snapshot.due.dueDate).toBeNull()
    expect(find(list, current).snapshot.due.dueDate).toBe('2024-05-15')
    expect(cards.dueSoonCents).toBe(PAYMENT + 4 * PAYMENT)
    expect(cards.dueSoonPayments).toBe(2)
  })

  it('counts every receipt of the year, closed and paid-off loans included', () => {
    expect(cards.year).toBe('2024')
    expect(cards.receivedCents).toBe(3 * PAYMENT + 1_005_000 + PAYMENT)
    const interest = list.flatMap((o) => o.received).reduce((sum, line) => sum + line.toInterestCents, 0)
    expect(cards.receivedInterestCents).toBe(interest)
    expect(find(list, paidOff).received[0].toInterestCents).toBe(5_000)
  })

  it('hides the receipts after an earlier date and recounts everything', () => {
    const early = overviews('2024-03-01')
    const before = dashboardCards(early, '2024-03-01')
    expect(before.receivedCents).toBe(PAYMENT + 1_005_000 + PAYMENT)
    expect(find(early, pastDue).snapshot.due.pastDueCents).toBe(PAYMENT)
    expect(before.pastDueCents).toBe(PAYMENT + find(early, pastTerm).snapshot.state.payoffCents)
    expect(before.dueSoonPayments).toBe(2)
  })

  it('leaves out receipts of an earlier year', () => {
    const next = dashboardCards(overviews('2025-01-10'), '2025-01-10')
    expect(next.year).toBe('2025')
    expect(next.receivedCents).toBe(0)
    expect(next.receivedInterestCents).toBe(0)
  })

  it('leaves the loans made after the date out of its figures', () => {
    // Only the loan of 2022 existed on 2023-12-31; the others were made on 2024-01-15.
    const list = loanOverviews(all, '2023-12-31')
    expect(list.map((o) => o.bundle)).toEqual([pastTerm])
    const cards = dashboardCards(list, '2023-12-31')
    expect([cards.activeLoans, cards.principalCents]).toEqual([1, find(list, pastTerm).snapshot.state.principal])
    // On the day it is made a loan counts.
    expect(loanOverviews(all, '2024-01-15')).toHaveLength(all.length)
  })

  it('is all zero without loans', () => {
    expect(dashboardCards([], AS_OF)).toEqual({
      activeLoans: 0,
      principalCents: 0,
      pastDueCents: 0,
      pastDueLoans: 0,
      dueSoonCents: 0,
      dueSoonPayments: 0,
      year: '2024',
      receivedCents: 0,
      receivedInterestCents: 0,
    })
  })
})

describe('recentReceipts', () => {
  const line = (key: string, date: string): ReceiptLine => ({
    key,
    date,
    kind: 'payment',
    description: 'Payment',
    totalCents: 100,
    toInterestCents: 0,
    toPrincipalCents: 100,
    toEscrowCents: 0,
    overpaidCents: 0,
    refundedCents: 0,
    principalBalance: 0,
    interestBalance: 0,
    escrowBalance: 0,
    memo: '',
  })
  const overview = (name: string, lines: ReceiptLine[]) =>
    ({ bundle: { loan: { borrower_name: name } }, received: lines }) as unknown as LoanOverview

  it('keeps the first 8 of nine lines of the newest date, in loan order', () => {
    const list = [
      overview('A', [line('p1', '2024-03-01'), line('p2', '2024-04-01'), line('p3', '2024-04-01')]),
      overview('B', [line('p4', '2024-04-01'), line('p5', '2024-04-01'), line('p6', '2024-04-01')]),
      overview('C', [line('p7', '2024-04-01'), line('p8', '2024-04-01'), line('p9', '2024-04-01'), line('p10', '2024-04-01')]),
    ]
    expect(recentReceipts(list).map((r) => `${r.borrower}:${r.line.key}`)).toEqual([
      'A:p2',
      'A:p3',
      'B:p4',
      'B:p5',
      'B:p6',
      'C:p7',
      'C:p8',
      'C:p9',
    ])
  })

  it('puts the newest first across loans', () => {
    const list = [overview('A', [line('p1', '2024-01-01'), line('p2', '2024-03-01')]), overview('B', [line('p3', '2024-02-01')])]
    expect(recentReceipts(list).map((r) => r.line.key)).toEqual(['p2', 'p3', 'p1'])
  })
})
