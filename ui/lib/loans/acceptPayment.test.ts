import { describe, expect, it } from 'vitest'
import {
  amountDueFill,
  appliedText,
  entryPreview,
  judgeEntry,
  laterPaymentsWarning,
  paymentCheck,
  paymentForm,
  paymentKinds,
  payoffFill,
  pendingEvent,
  readEntry,
  refusalText,
  scheduledPaymentFill,
  warningsAdded,
  type PaymentForm,
} from './acceptPayment'
import { loanSnapshot, type LoanEvent } from './loan'
import { workedBundle, workedPayment } from './loan/fixtures/worked'
import type { ReceiptLine } from './receipt'

// The worked loan: 10,000.00 at 6 % from 2024-01-15, 860.66 a month from
// 2024-02-15, escrow 250.00 a month, one payment on 2024-02-20.
const form = (change: Partial<PaymentForm> = {}): PaymentForm => ({ ...paymentForm('2024-03-15'), ...change })

describe('paymentKinds', () => {
  it('offers escrow prepayments only with escrow on', () => {
    expect(paymentKinds(false).map((k) => k.label)).toEqual(['Payment', 'Extra principal', 'Additional advance'])
    expect(paymentKinds(true).map((k) => [k.value, k.label])).toEqual([
      ['payment', 'Payment'],
      ['extra_principal', 'Extra principal'],
      ['advance', 'Additional advance'],
      ['prepay_escrow', 'Prepay escrow'],
    ])
  })
})

describe('readEntry', () => {
  const bundle = workedBundle()
  it.each([
    ['a payment with escrow', { pi: '860.66', escrow: '250' }, 1, { split: true, amount: 86_066, escrowPart: 25_000, total: 111_066 }],
    ['a payment, escrow left empty', { pi: '860.66' }, 1, { split: true, amount: 86_066, escrowPart: 0, total: 86_066 }],
    ['an unreadable escrow', { pi: '1', escrow: 'x' }, 1, { split: true, amount: 100, escrowPart: null, total: 100 }],
    ['extra principal ignores the escrow text', { kind: 'extra_principal', pi: '5', escrow: 'x' }, 1, { split: false, amount: 500, escrowPart: 0, total: 500 }],
    ['a payment without escrow on', { pi: '5', escrow: '9' }, 0, { split: false, amount: 500, escrowPart: 0, total: 500 }],
    ['an unreadable amount', { pi: '1.234' }, 1, { split: true, amount: null, escrowPart: 0, total: 0 }],
  ] as const)('%s', (_, change, escrowEnabled, expected) => {
    expect(readEntry(form(change), workedBundle({ escrowEnabled }))).toEqual(expected)
  })

  it('makes a pending event only with a loan and an amount, never for an escrow prepayment', () => {
    const f = form({ pi: '860.66', escrow: '250', memo: 'ck 101' })
    expect(pendingEvent(f, bundle, readEntry(f, bundle))).toEqual({
      date: '2024-03-15',
      type: 'payment',
      amountCents: 86_066,
      escrowCents: 25_000,
      memo: 'ck 101',
    })
    expect(pendingEvent(f, null, readEntry(f, null))).toBeNull()
    const prepay = form({ kind: 'prepay_escrow', pi: '100' })
    expect(pendingEvent(prepay, bundle, readEntry(prepay, bundle))).toBeNull()
    const zero = form({ pi: '0.00' })
    expect(pendingEvent(zero, bundle, readEntry(zero, bundle))).toBeNull()
    // No preview of amounts the page refuses.
    const huge = form({ kind: 'advance', pi: '999999999999999.99' })
    expect(pendingEvent(huge, bundle, readEntry(huge, bundle))).toBeNull()
  })
})

describe('paymentCheck', () => {
  const bundle = workedBundle()
  const check = (change: Partial<PaymentForm>, b: typeof bundle | null = bundle) => paymentCheck(form(change), b, readEntry(form(change), b)).problem ?? null
  it.each([
    ['no loan', { pi: '5' }, null, 'Choose a loan'],
    ['no amount', { pi: '' }, bundle, 'Enter an amount'],
    ['an amount of 0', { pi: '0.00' }, bundle, 'Enter an amount'],
    ['an unreadable amount', { pi: 'five' }, bundle, 'Enter an amount'],
    ['an unreadable escrow part', { pi: '5', escrow: '2.5x' }, bundle, 'Escrow amount is not valid'],
    ['an escrow part of three decimals', { pi: '5', escrow: '2.505' }, bundle, 'An amount has at most two decimals'],
    ['an amount with a decimal comma', { pi: '860,66' }, bundle, 'Use a point for cents: 12.34'],
    ['an escrow part with a decimal comma', { pi: '5', escrow: '250,00' }, bundle, 'Use a point for cents: 12.34'],
    ['a date before the loan date', { pi: '5', date: '2024-01-14' }, bundle, 'Date is before the loan date'],
    ['an emptied date', { pi: '5', date: '' }, bundle, 'Enter the date received'],
    ['a date whose year is still being typed', { pi: '5', date: '0202-03-15' }, bundle, 'The date received must be a date from 1900-01-01 to 2199-12-31'],
    ['an amount past the bound', { pi: '100000000.01' }, bundle, 'Amount must be at most $100,000,000.00'],
    ['an advance of 999999999999999.99', { kind: 'advance' as const, pi: '999999999999999.99' }, bundle, 'Amount must be at most $100,000,000.00'],
    ['an escrow part past the bound', { pi: '5', escrow: '100,000,000.01' }, bundle, 'Escrow amount must be at most $100,000,000.00'],
    ['an escrow prepayment before the loan date', { kind: 'prepay_escrow' as const, pi: '5', date: '2023-12-31' }, bundle, 'Date is before the loan date'],
  ])('refuses %s', (_, change, b, message) => {
    expect(check(change, b)).toBe(message)
  })

  it('passes an entry on the loan date, and the largest amounts', () => {
    expect(check({ pi: '5', date: '2024-01-15' })).toBeNull()
    expect(check({ pi: '100,000,000.00', escrow: '100000000' })).toBeNull()
  })

  it('hands on what Record writes: the loan event, or none for an escrow prepayment', () => {
    const f = form({ pi: '860.66', escrow: '250', memo: 'ck 101' })
    const { payment } = paymentCheck(f, bundle, readEntry(f, bundle))
    expect(payment).toEqual({
      form: f,
      bundle,
      amountCents: 86_066,
      escrowCents: 25_000,
      event: { date: '2024-03-15', type: 'payment', amountCents: 86_066, escrowCents: 25_000, memo: 'ck 101' },
    })
    const prepay = form({ kind: 'prepay_escrow', pi: '100' })
    expect(paymentCheck(prepay, bundle, readEntry(prepay, bundle)).payment).toMatchObject({ amountCents: 10_000, escrowCents: 0, event: null })
  })
})

describe('the fill buttons', () => {
  it('fill the amount due, the scheduled payment and the payoff without separators', () => {
    const bundle = workedBundle({ events: [] })
    const snapshot = loanSnapshot(bundle, '2024-03-15')
    // Two installments and two months of escrow have fallen due.
    expect(amountDueFill(bundle, snapshot)).toEqual({ pi: '1721.32', escrow: '500.00' })
    expect(scheduledPaymentFill(bundle, snapshot, '2024-03-15')).toEqual({ pi: '860.66', escrow: '250.00' })
    expect(payoffFill(snapshot)).toEqual({ pi: '10100.00', escrow: '' })
  })

  it('leave the escrow empty without escrow', () => {
    const bundle = workedBundle({ events: [], escrowEnabled: 0 })
    expect(amountDueFill(bundle, loanSnapshot(bundle, '2024-03-15')).escrow).toBe('')
    expect(scheduledPaymentFill(bundle, loanSnapshot(bundle, '2024-03-15'), '2024-03-15').escrow).toBe('')
  })

  it('fill 0.00 when nothing is due: the next installment paid ahead', () => {
    const ahead = { ...workedPayment, id: 2, escrowCents: 0 }
    const bundle = workedBundle({ events: [{ ...workedPayment, escrowCents: 0 }, ahead], escrowEnabled: 0 })
    expect(amountDueFill(bundle, loanSnapshot(bundle, '2024-02-25'))).toEqual({ pi: '0.00', escrow: '' })
  })
})

describe('warningsAdded', () => {
  const asOf = '2024-03-15'
  const added = (bundle: ReturnType<typeof workedBundle>, f: PaymentForm) => {
    return warningsAdded(judgeEntry(bundle, pendingEvent(f, bundle, readEntry(f, bundle))!, asOf))
  }

  it('names the excess of a payment above the payoff', () => {
    const bundle = workedBundle({ events: [] })
    expect(added(bundle, form({ pi: '10200' }))).toEqual(['2024-03-15: payment exceeds the amount owed by 100.00'])
    expect(refusalText('2024-03-15: payment exceeds the amount owed by 100.00')).toBe(
      '2024-03-15: payment exceeds the amount owed by 100.00. Use "Pay off in full" to fill the exact payoff.',
    )
  })

  it('adds nothing for the exact payoff', () => {
    const bundle = workedBundle({ events: [] })
    const f = form(payoffFill(loanSnapshot(bundle, '2024-03-15')))
    const judged = judgeEntry(bundle, pendingEvent(f, bundle, readEntry(f, bundle))!, asOf)
    const preview = entryPreview(judged)
    expect(preview.paidOff).toBe(true)
    expect(preview.warnings).toEqual([])
    expect(warningsAdded(judged)).toEqual([])
  })

  it('does not count an old overpayment against a new payment', () => {
    const old = { ...workedPayment, id: 9, date: '2024-02-15', amountCents: 1_100_000, escrowCents: 0 }
    const bundle = workedBundle({ events: [old] })
    const f = form({ kind: 'extra_principal', pi: '10' })
    const judged = judgeEntry(bundle, pendingEvent(f, bundle, readEntry(f, bundle))!, asOf)
    expect(entryPreview(judged).warnings[0]).toMatch(/^2024-02-15: payment exceeds the amount owed by/)
    expect(warningsAdded(judged)).toEqual(['2024-03-15: extra principal exceeds principal balance'])
  })

  it('lets a payment through beside an old warning', () => {
    const early = { ...workedPayment, id: 9, date: '2024-01-10', amountCents: 100, escrowCents: 0 }
    const bundle = workedBundle({ events: [early] })
    const f = form({ pi: '860.66' })
    const judged = judgeEntry(bundle, pendingEvent(f, bundle, readEntry(f, bundle))!, asOf)
    expect(entryPreview(judged).warnings).toEqual(['2024-01-10: entry is before origination'])
    expect(warningsAdded(judged)).toEqual([])
  })
})

describe('judgeEntry', () => {
  it('builds through the event date when it is later than the as-of date', () => {
    const later: LoanEvent = { date: '2024-04-15', type: 'payment', amountCents: 86_066, escrowCents: 0, memo: '' }
    const judged = judgeEntry(workedBundle(), later, '2024-03-20')
    // Both due dates' interest is posted first: 3,833 + 4,599.
    expect(entryPreview(judged)).toMatchObject({ toInterest: 8_432, toPrincipal: 77_634, interestOwedAfter: 0 })
    expect(judged.before.lines.at(-1)!.date).toBe('2024-04-15')
  })
})

describe('laterPaymentsWarning', () => {
  const payoff = { ...entryPreview(judgeEntry(workedBundle({ events: [] }), workedPayment, '2024-03-15')), paidOff: true }
  const later = (id: number, date: string, type: LoanEvent['type'] = 'payment'): LoanEvent => ({ id, date, type, amountCents: 86_066 })

  it('warns of the payments on file after the date of a payoff in full', () => {
    expect(laterPaymentsWarning(workedBundle({ events: [later(1, '2024-04-15')] }), '2024-03-15', payoff)).toBe(
      'A payment dated 2024-04-15 is already on file: once this pays the loan off, it would be an overpayment.',
    )
    const two = workedBundle({ events: [later(1, '2024-02-15'), later(2, '2024-05-15'), later(3, '2024-04-15', 'extra_principal')] })
    expect(laterPaymentsWarning(two, '2024-03-15', payoff)).toBe(
      '2 payments dated from 2024-04-15 on are already on file: once this pays the loan off, they would be overpayments.',
    )
  })

  it('says nothing without a payoff, or with only earlier payments and later advances', () => {
    const bundle = workedBundle({ events: [later(1, '2024-02-15'), later(2, '2024-04-15', 'advance')] })
    expect(laterPaymentsWarning(bundle, '2024-03-15', payoff)).toBeNull()
    expect(laterPaymentsWarning(workedBundle({ events: [later(1, '2024-04-15')] }), '2024-03-15', { ...payoff, paidOff: false })).toBeNull()
    expect(laterPaymentsWarning(bundle, '2024-03-15', null)).toBeNull()
  })
})

describe('appliedText', () => {
  const line = (interest: number, principal: number, escrow: number): ReceiptLine => ({
    key: 'p1',
    date: '2024-02-15',
    kind: 'payment',
    description: 'Payment',
    totalCents: interest + principal + escrow,
    toInterestCents: interest,
    toPrincipalCents: principal,
    toEscrowCents: escrow,
    overpaidCents: 0,
    refundedCents: 0,
    principalBalance: 0,
    interestBalance: 0,
    escrowBalance: 0,
    memo: '',
  })
  it.each([
    ['a payment with escrow', line(5_000, 81_066, 25_000), 'Applied: $50.00 interest · $810.66 principal · $250.00 escrow'],
    ['a payment', line(5_000, 81_066, 0), 'Applied: $50.00 interest · $810.66 principal'],
    ['an extra principal payment', line(0, 100_000, 0), 'Applied: $1,000.00 principal'],
    ['an escrow prepayment', line(0, 0, 30_000), 'Applied: $300.00 escrow'],
  ])('%s', (_, l, text) => {
    expect(appliedText(l)).toBe(text)
  })
})
