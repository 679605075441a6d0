import { describe, expect, it } from 'vitest'
import { workedTerms } from './fixtures/worked'
import { levelPayment, scheduleAsWritten, solvePayment } from './payment'
import type { LoanTerms } from './types'

const payments = (terms: LoanTerms) => scheduleAsWritten(terms).lines.filter((l) => l.kind === 'payment')

describe('levelPayment', () => {
  it.each([
    [1_000_000, 6, 12, 86_066],
    [1_000_000, 0, 12, 83_334],
    [10_000_000, 6, 360, 59_955],
    [1_000_000, 0, 1, 1_000_000],
    [1_000_000, 6, 0, 1_000_000],
    [1_000_000, 6, -3, 1_000_000],
    [1, 0, 3, 1],
  ])('%d cents at %d %% over %d months is %d', (principal, rate, months, payment) => {
    expect(levelPayment(principal, rate, months)).toBe(payment)
  })
})

describe('scheduleAsWritten', () => {
  it('amortises the worked loan, the last installment paying everything owed', () => {
    const schedule = scheduleAsWritten(workedTerms)
    const lines = schedule.lines
    expect(lines[0]).toMatchObject({ kind: 'origination', projected: false })
    expect(lines.slice(1).every((l) => l.projected)).toBe(true)
    expect(lines.slice(1, 5).map((l) => [l.date, l.kind, l.chargeCents, l.toInterestCents, l.toPrincipalCents, l.principalBalance])).toEqual([
      ['2024-02-15', 'interest', 5_000, 0, 0, 1_000_000],
      ['2024-02-15', 'payment', 0, 5_000, 81_066, 918_934],
      ['2024-03-15', 'interest', 4_595, 0, 0, 918_934],
      ['2024-03-15', 'payment', 0, 4_595, 81_471, 837_463],
    ])
    const paid = lines.filter((l) => l.kind === 'payment')
    expect(paid).toHaveLength(12)
    expect(paid.at(-1)).toMatchObject({
      date: '2025-01-15',
      paymentCents: 86_071,
      toInterestCents: 428,
      toPrincipalCents: 85_643,
      principalBalance: 0,
      interestBalance: 0,
    })
    expect(schedule).toMatchObject({
      principal: 1_000_000,
      interestDue: 0,
      accruedInterest: 0,
      payoffCents: 1_000_000,
      nextDueDate: '2024-02-15',
      paidOff: false,
      warnings: [],
    })
  })

  it.each(['30/360', 'actual/365'] as const)('lets a zero-rate %s loan absorb the rounding in its last payment', (dayCount) => {
    const paid = payments({ ...workedTerms, annualRatePct: 0, paymentCents: 83_334, dayCount })
    expect(paid.map((l) => l.paymentCents)).toEqual([...Array(11).fill(83_334), 83_326])
  })

  it('pays a one-month loan in one installment with the interest of its days', () => {
    const paid = payments({ ...workedTerms, termMonths: 1, paymentCents: 1_005_000, dayCount: 'actual/365' })
    // 31 days on 1,000,000 at 6 %: 5,095.89.
    expect(paid.map((l) => [l.date, l.paymentCents])).toEqual([['2024-02-15', 1_005_096]])
  })

  it('ends a too-small payment with a balloon on the last due date', () => {
    const paid = payments({ ...workedTerms, paymentCents: 50_000 })
    expect(paid).toHaveLength(12)
    expect(paid.slice(0, 11).every((l) => l.paymentCents === 50_000)).toBe(true)
    expect(paid[11].date).toBe('2025-01-15')
    expect(paid[11].paymentCents).toBeGreaterThan(400_000)
    expect(paid[11].principalBalance).toBe(0)
  })

  it('stops at the payment that pays a too-large installment off early', () => {
    const paid = payments({ ...workedTerms, paymentCents: 300_000 })
    expect(paid).toHaveLength(4)
    expect(paid[3].paymentCents).toBeLessThan(300_000)
    expect(paid[3].principalBalance).toBe(0)
  })

  it('lets a 30/360 loan with a long first period absorb it in the final installment', () => {
    const paid = payments({ ...workedTerms, originationDate: '2024-01-01' })
    expect(paid.slice(0, 11).every((l) => l.paymentCents === 86_066)).toBe(true)
    expect(paid[11].paymentCents).toBe(88_536)
  })

  it('warns of due dates before the origination date', () => {
    const schedule = scheduleAsWritten({ ...workedTerms, originationDate: '2024-02-20' })
    expect(schedule.warnings).toEqual(['2024-02-15: entry is before origination'])
    expect(payments({ ...workedTerms, originationDate: '2024-02-20' })[0].date).toBe('2024-03-15')
  })
})

describe('solvePayment', () => {
  it.each<[string, Partial<LoanTerms>, number]>([
    ['the worked loan under 30/360', {}, 86_066],
    ['the worked loan under actual/365', { dayCount: 'actual/365' }, 86_068],
    ['a 45-day first period under actual/365', { dayCount: 'actual/365', originationDate: '2024-01-01' }, 86_265],
    [
      'a 19-day first period under actual/365',
      { dayCount: 'actual/365', originationDate: '2024-01-01', firstPaymentDate: '2024-01-20' },
      85_906,
    ],
    ['a 45-day first period under 30/360', { originationDate: '2024-01-01' }, 86_066],
    ['a zero rate under actual/365', { dayCount: 'actual/365', annualRatePct: 0 }, 83_334],
    ['a principal too small for a whole cent a month', { dayCount: 'actual/365', principalCents: 5 }, 1],
  ])('proposes for %s %d cents', (_name, change, payment) => {
    expect(solvePayment({ ...workedTerms, paymentCents: 1, ...change })).toBe(payment)
  })

  it('ignores the stored payment', () => {
    const terms: LoanTerms = { ...workedTerms, dayCount: 'actual/365' }
    expect(solvePayment({ ...terms, paymentCents: 1 })).toBe(solvePayment({ ...terms, paymentCents: 999_999 }))
  })

  it('picks the payment whose final installment is nearest, better than its neighbours', () => {
    const terms: LoanTerms = { ...workedTerms, dayCount: 'actual/365', principalCents: 25_000_000, annualRatePct: 7.25, termMonths: 180 }
    const payment = solvePayment(terms)
    const final = payments({ ...terms, paymentCents: payment }).at(-1)!.paymentCents
    expect(Math.abs(final - payment)).toBeLessThan(180)
    for (const other of [payment - 1, payment + 1]) {
      const otherFinal = payments({ ...terms, paymentCents: other }).at(-1)!.paymentCents
      expect(Math.abs(otherFinal - other)).toBeGreaterThanOrEqual(Math.abs(final - payment))
    }
  })

  it('ends at the upper bound when the best payment lies beyond it', () => {
    // Two years before the first payment at 30 %: the annuity figure is far too small.
    const terms: LoanTerms = {
      ...workedTerms,
      dayCount: 'actual/365',
      annualRatePct: 30,
      originationDate: '2024-01-01',
      firstPaymentDate: '2026-01-01',
    }
    const bound = Math.ceil(levelPayment(terms.principalCents, 30, 12) * 1.1)
    expect(solvePayment(terms)).toBe(bound)
    expect(payments({ ...terms, paymentCents: bound }).at(-1)!.paymentCents).toBeGreaterThan(bound)
  })
})
