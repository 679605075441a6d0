import { describe, expect, it } from 'vitest'
import { workedPayment, workedTerms } from './fixtures/worked'
import { projectedLedger } from './ledger'
import { mergeEscrowIntoLines } from './mergeEscrow'

describe('mergeEscrowIntoLines', () => {
  const state = projectedLedger(workedTerms, [workedPayment], '2024-03-20')

  it('gives recorded payments their own escrow and projected ones the amount given', () => {
    const merged = mergeEscrowIntoLines(state.lines, [workedPayment], 30_000)
    const payments = merged.filter((l) => l.kind === 'payment')
    expect(payments[0]).toMatchObject({ eventId: 1, projected: false, escrowCents: 25_000 })
    expect(payments.slice(1).every((l) => l.projected && l.escrowCents === 30_000)).toBe(true)
    expect(merged.filter((l) => l.kind !== 'payment').every((l) => !('escrowCents' in l))).toBe(true)
    expect(merged).toHaveLength(state.lines.length)
  })

  it('asks a function for the escrow in force at each projected date', () => {
    const merged = mergeEscrowIntoLines(state.lines, [workedPayment], (date) => (date < '2024-07-01' ? 25_000 : 31_000))
    const projected = merged.filter((l) => l.kind === 'payment' && l.projected)
    expect(projected.map((l) => l.escrowCents)).toEqual(projected.map((l) => (l.date < '2024-07-01' ? 25_000 : 31_000)))
  })

  it('gives 0 to a recorded payment whose event is missing or carries no escrow', () => {
    const without = { ...workedPayment, escrowCents: undefined }
    expect(mergeEscrowIntoLines(state.lines, [without], 0)[3].escrowCents).toBe(0)
    expect(mergeEscrowIntoLines(state.lines, [], 0)[3].escrowCents).toBe(0)
  })

  it('leaves the lines it was given unchanged', () => {
    mergeEscrowIntoLines(state.lines, [workedPayment], 30_000)
    expect(state.lines.some((l) => 'escrowCents' in l)).toBe(false)
  })
})
