import { describe, expect, it } from 'vitest'
import { escrowRow, workedBundle, workedPayment } from './fixtures/worked'
import { formatLoanNumber } from './loanNumber'
import { escrowMonthlyAt, loanSnapshot } from './snapshot'
import type { EscrowRate } from './types'

describe('escrowMonthlyAt', () => {
  const rates: EscrowRate[] = [
    { effective: '2024-03-01', cents: 20_000 },
    { effective: '2024-06-01', cents: 0 },
    { effective: '2024-09-01', cents: 31_000 },
  ]
  it.each<[string, number, EscrowRate[], string, number]>([
    ['escrow off', 0, rates, '2024-04-01', 0],
    ['a date before the first rate', 1, rates, '2024-01-20', 20_000],
    ['a rate in force', 1, rates, '2024-04-01', 20_000],
    ['a rate of 0 in force', 1, rates, '2024-07-01', 20_000],
    ['a later rate', 1, rates, '2024-09-01', 31_000],
    ['no rates: the loan\u2019s monthly amount', 1, [], '2024-04-01', 25_000],
  ])('with %s', (_name, enabled, list, date, cents) => {
    expect(escrowMonthlyAt(workedBundle({ escrowEnabled: enabled, rates: list }), date)).toBe(cents)
  })
})

describe('loanSnapshot', () => {
  it('combines the worked ledger, amount due and escrow as of a date', () => {
    const snap = loanSnapshot(workedBundle(), '2024-03-20')
    expect(snap.state).toMatchObject({ principal: 919_767, payoffCents: 924_366, nextDueDate: '2024-04-15' })
    expect(snap.due).toEqual({
      dueDate: '2024-04-15',
      pastDueCents: 111_066,
      piPastDue: 86_066,
      escrowPastDue: 25_000,
      currentPICents: 86_066,
      currentEscrowCents: 25_000,
      totalCents: 222_132,
    })
    expect(snap.escrowBalance).toBe(25_000)
    expect(snap.escrowNow).toBe(25_000)
  })

  it('counts prepayment deposits against escrow installments, other deposits only in the balance', () => {
    const escrowEvs = [escrowRow(5, '2024-03-01', 'deposit', 10_000, true), escrowRow(6, '2024-03-02', 'deposit', 40_000)]
    const snap = loanSnapshot(workedBundle({ escrowEvs }), '2024-03-20')
    expect(snap.due.escrowPastDue).toBe(15_000)
    expect(snap.due.currentEscrowCents).toBe(25_000)
    expect(snap.escrowBalance).toBe(75_000)
  })

  it('leaves escrow out of the amount due with escrow off but still reports the balance', () => {
    const snap = loanSnapshot(workedBundle({ escrowEnabled: 0 }), '2024-03-20')
    expect(snap.due).toMatchObject({ escrowPastDue: 0, currentEscrowCents: 0, totalCents: 172_132 })
    expect(snap.escrowBalance).toBe(25_000)
    expect(snap.escrowNow).toBe(0)
  })

  it('takes only what happened through its date', () => {
    const snap = loanSnapshot(workedBundle({ events: [workedPayment] }), '2024-02-19')
    expect(snap.state.principal).toBe(1_000_000)
    expect(snap.escrowBalance).toBe(0)
    expect(snap.due.piPastDue).toBe(86_066)
  })
})

describe('formatLoanNumber', () => {
  it.each([
    [7, 'L-0007'],
    [123, 'L-0123'],
    [1234, 'L-1234'],
    [12345, 'L-12345'],
  ])('numbers loan %d as %s', (id, text) => {
    expect(formatLoanNumber(id)).toBe(text)
  })
})
