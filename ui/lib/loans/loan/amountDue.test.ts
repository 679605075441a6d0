import { describe, expect, it } from 'vitest'
import { amountDue, escrowCreditsThrough, paymentDueDate, rateInForce } from './amountDue'
import type { EscrowEntry } from './types'
import { FINAL_MONTH_AS_OF, FINAL_MONTH_CASES, LAST_DUE_DATE, owedAfterEleven } from './fixtures/finalMonth'
import { workedPayment, workedTerms } from './fixtures/worked'
import { buildLedger, dueDates } from './ledger'
import type { AmountDue, EscrowRate, LoanEvent } from './types'

const terms = workedTerms
const escrow: EscrowRate[] = [{ effective: '2024-01-15', cents: 25_000 }]

function payment(id: number, date: string, amountCents: number, type: LoanEvent['type'] = 'payment'): LoanEvent {
  return { id, date, type, amountCents, memo: '' }
}

/** dueDate, past due P&I, past due escrow, current P&I, current escrow, total */
type Due = [string | null, number, number, number, number, number]

function due(d: AmountDue): Due {
  expect(d.pastDueCents).toBe(d.piPastDue + d.escrowPastDue)
  return [d.dueDate, d.piPastDue, d.escrowPastDue, d.currentPICents, d.currentEscrowCents, d.totalCents]
}

describe('rateInForce', () => {
  const rates: EscrowRate[] = [
    { effective: '2024-01-15', cents: 25_000 },
    { effective: '2024-06-01', cents: 0 },
    { effective: '2024-09-01', cents: 31_000 },
  ]
  it.each([
    ['2024-01-14', 0],
    ['2024-01-15', 25_000],
    ['2024-05-31', 25_000],
    ['2024-06-01', 0],
    ['2024-09-01', 31_000],
    ['2030-01-01', 31_000],
  ])('on %s is %d', (date, cents) => {
    expect(rateInForce(rates, date)).toBe(cents)
    expect(rateInForce([...rates].reverse(), date)).toBe(cents)
  })

  it('is 0 without rates', () => {
    expect(rateInForce([], '2024-01-01')).toBe(0)
  })
})

describe('escrowCreditsThrough', () => {
  const entries: EscrowEntry[] = [
    { date: '2024-02-20', kind: 'payment', description: 'Escrow portion of payment', cents: 25_000, key: 'p1' },
    { date: '2024-01-20', kind: 'deposit', description: 'Escrow deposit', cents: 100_000, key: 'e1', credit: false },
    { date: '2024-03-01', kind: 'deposit', description: 'Escrow deposit', cents: 10_000, key: 'e2', credit: true },
    { date: '2024-03-05', kind: 'disbursement', description: 'Bill paid', cents: 40_000, key: 'e3', credit: false },
    { date: '2024-04-01', kind: 'payment', description: 'Escrow portion of payment', cents: 25_000, key: 'p2' },
  ]
  it.each([
    ['2024-02-19', 0],
    ['2024-02-20', 25_000],
    ['2024-03-01', 35_000],
    ['2024-03-31', 35_000],
    ['2024-04-01', 60_000],
  ])('through %s counts payment portions and prepayments only: %d', (date, cents) => {
    expect(escrowCreditsThrough(entries, date)).toBe(cents)
  })
})

describe('amountDue', () => {
  it.each<[string, string, Due]>([
    ['before the first due date', '2024-02-14', ['2024-02-15', 0, 0, 86_066, 25_000, 111_066]],
    ['on the first due date', '2024-02-15', ['2024-02-15', 0, 0, 86_066, 25_000, 111_066]],
    ['the day after it, unpaid', '2024-02-16', ['2024-03-15', 86_066, 25_000, 86_066, 25_000, 222_132]],
  ])('with no payment, %s', (_name, to, expected) => {
    expect(due(amountDue(terms, [], escrow, 0, to, 1_000_000))).toEqual(expected)
  })

  it.each<[string, Due]>([
    ['2024-03-20', ['2024-04-15', 86_066, 25_000, 86_066, 25_000, 222_132]],
    ['2024-04-15', ['2024-04-15', 86_066, 25_000, 86_066, 25_000, 222_132]],
    ['2024-04-16', ['2024-05-15', 172_132, 50_000, 86_066, 25_000, 333_198]],
  ])('for the worked loan as of %s', (to, expected) => {
    expect(due(amountDue(terms, [workedPayment], escrow, 25_000, to, 924_366))).toEqual(expected)
  })

  it('counts a double payment against the following installment', () => {
    const events = [payment(1, '2024-02-10', 172_132)]
    expect(due(amountDue(terms, events, [], 0, '2024-03-15', 900_000))).toEqual(['2024-03-15', 0, 0, 0, 0, 0])
    expect(due(amountDue(terms, events, escrow, 0, '2024-03-15', 900_000))).toEqual(['2024-03-15', 0, 25_000, 0, 25_000, 50_000])
    expect(due(amountDue(terms, events, [], 0, '2024-03-16', 900_000))).toEqual(['2024-04-15', 0, 0, 86_066, 0, 86_066])
  })

  it('does not count extra principal or advances as payments', () => {
    const events = [payment(1, '2024-02-10', 86_066, 'extra_principal'), payment(2, '2024-02-11', 50_000, 'advance')]
    expect(due(amountDue(terms, events, [], 0, '2024-02-15', 950_000))).toEqual(['2024-02-15', 0, 0, 86_066, 0, 86_066])
  })

  it('caps principal and interest by the payoff, but not escrow', () => {
    expect(due(amountDue(terms, [workedPayment], escrow, 25_000, '2024-03-20', 50_000))).toEqual([
      '2024-04-15', 50_000, 25_000, 0, 25_000, 100_000,
    ])
    expect(due(amountDue(terms, [workedPayment], escrow, 25_000, '2024-03-20', 0))).toEqual([
      null, 0, 25_000, 0, 25_000, 50_000,
    ])
  })

  it('measures each installment at the escrow rate in force on its due date', () => {
    const rates: EscrowRate[] = [...escrow, { effective: '2024-04-01', cents: 30_000 }]
    // Past: 2 at 25,000 and 2 at 30,000; current: the 2024-06-15 one at 30,000.
    expect(due(amountDue(terms, [], rates, 0, '2024-05-20', 1_000_000))).toEqual([
      '2024-06-15', 4 * 86_066, 110_000, 86_066, 30_000, 5 * 86_066 + 140_000,
    ])
  })

  it('gives no escrow figures with escrow off', () => {
    const d = amountDue(terms, [], [], 75_000, '2024-05-20', 1_000_000)
    expect([d.escrowPastDue, d.currentEscrowCents]).toEqual([0, 0])
  })

  describe('at the end of the term', () => {
    const onSchedule = dueDates(terms, 12).map((date, i) => payment(i + 1, date, 86_066))
    const at = (events: LoanEvent[], to: string) => {
      const payoff = buildLedger(terms, events, { asOf: to }).payoffCents
      return { payoff, due: due(amountDue(terms, events, [], 0, to, payoff)) }
    }

    it('makes the cents a loan paid on schedule still owes fall due on the last due date', () => {
      const last = at(onSchedule, '2025-01-15')
      expect(last.payoff).toBe(5)
      expect(last.due).toEqual(['2025-01-15', 0, 0, 5, 0, 5])
      expect(at(onSchedule, '2025-01-16').due).toEqual([null, 5, 0, 0, 0, 5])
    })

    it('makes a balloon after an advance current on the last due date and past due after it', () => {
      const events = [...onSchedule.slice(0, 11), payment(20, '2024-06-01', 200_000, 'advance')]
      const before = at(events, '2025-01-14')
      const owedOnLastDueDate = at(events, '2025-01-15').payoff
      expect(before.due).toEqual(['2025-01-15', 0, 0, owedOnLastDueDate, 0, owedOnLastDueDate])
      expect(owedOnLastDueDate).toBeGreaterThan(before.payoff)
      expect(before.payoff).toBeGreaterThan(200_000)
      const after = at(events, '2025-02-01')
      expect(after.due).toEqual([null, after.payoff, 0, 0, 0, after.payoff])
    })

    it('keeps missed installments past due and the rest current before the last due date', () => {
      const events = onSchedule.slice(0, 9)
      const owed = at(events, '2025-01-15').payoff
      const d = at(events, '2025-01-10')
      expect(d.due).toEqual(['2025-01-15', 2 * 86_066, 0, owed - 2 * 86_066, 0, owed])
    })

    it.each(FINAL_MONTH_CASES)('makes %s owe what it owes on the last due date, five days after the as-of date', (_name, paymentCents, asOf, onLastDueDate) => {
      expect(owedAfterEleven(paymentCents)).toEqual({ asOf, onLastDueDate })
      const loan = { ...terms, paymentCents }
      const events = dueDates(loan, 11).map((date, i) => payment(i + 1, date, paymentCents))
      const payoff = buildLedger(loan, events, { asOf: FINAL_MONTH_AS_OF }).payoffCents
      expect(payoff).toBe(asOf)
      expect(due(amountDue(loan, events, escrow, 11 * 25_000, FINAL_MONTH_AS_OF, payoff))).toEqual([
        LAST_DUE_DATE, 0, 0, onLastDueDate, 25_000, onLastDueDate + 25_000,
      ])
      // Paid on time, the amount shown settles the loan.
      const settled = [...events, payment(12, '2025-01-15', onLastDueDate)]
      expect(buildLedger(loan, settled, { asOf: '2025-01-16' }).payoffCents).toBe(0)
    })

    it('does not count payments dated after the as-of date in the final amount', () => {
      const later = [...onSchedule.slice(0, 11), payment(30, '2025-01-05', 40_000)]
      const withoutLater = at(onSchedule.slice(0, 11), '2025-01-01').due
      expect(at(later, '2025-01-01').due).toEqual(withoutLater)
    })

    it('counts every escrow installment of the term once the term has passed', () => {
      expect(due(amountDue(terms, onSchedule, escrow, 100_000, '2026-01-01', 0))).toEqual([
        null, 0, 200_000, 0, 0, 200_000,
      ])
    })

    it('leaves nothing due once the loan is paid off', () => {
      const events = [...onSchedule, payment(13, '2025-01-15', 5)]
      expect(at(events, '2025-02-01')).toEqual({ payoff: 0, due: [null, 0, 0, 0, 0, 0] })
    })
  })
})

describe('paymentDueDate', () => {
  // The worked loan's due dates run from 2024-02-15 to 2025-01-15.
  const owing = (dueDate: string | null, totalCents: number): AmountDue => ({
    dueDate, pastDueCents: 0, piPastDue: 0, escrowPastDue: 0, currentPICents: totalCents, currentEscrowCents: 0, totalCents,
  })

  it.each([
    ['the due date while there is one', owing('2024-04-15', 86_066), '2024-03-20', '2024-04-15'],
    ['the last due date once the term is over and money is owed', owing(null, 86_066), '2025-06-01', '2025-01-15'],
    ['the next due date of a paid-off loan still owing escrow', owing(null, 25_000), '2024-03-20', '2024-04-15'],
    ['none when nothing is owed', owing(null, 0), '2025-06-01', null],
  ])('is %s', (_label, owed, to, date) => {
    expect(paymentDueDate(terms, owed, to)).toBe(date)
  })
})
