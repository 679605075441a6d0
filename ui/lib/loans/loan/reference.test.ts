// Whole loans checked against schedules computed independently by fixtures/reference.py.
import { describe, expect, it } from 'vitest'
import { ledgerFigures } from './fixtures/ledgerRows'
import cases from './fixtures/reference.json'
import { buildLedger } from './ledger'
import { solvePayment } from './payment'
import type { LoanEvent, LoanTerms } from './types'

interface Case {
  name: string
  terms: LoanTerms
  events: LoanEvent[]
  asOf: string
  project: boolean
  /** The payment was found by the reference's own search. */
  solved: boolean
  expected: {
    principal: number
    interestDue: number
    accruedInterest: number
    payoffCents: number
    nextDueDate: string | null
    paidOff: boolean
    warnings: string[]
    lines: unknown[][]
  }
}

describe.each(cases as Case[])('$name', ({ terms, events, asOf, project, expected }) => {
  const state = buildLedger(terms, events, { asOf, project })

  it('gives every ledger line', () => {
    const lines = state.lines.map((l) => [...ledgerFigures(l), l.projected, l.eventId ?? null])
    expect(lines).toEqual(expected.lines)
  })

  it('gives the figures as of its date', () => {
    const { lines: _lines, ...rest } = expected
    expect(state).toMatchObject(rest)
  })
})

describe.each((cases as Case[]).filter((c) => c.solved))('$name', ({ terms }) => {
  it('solves the same payment', () => {
    expect(solvePayment(terms)).toBe(terms.paymentCents)
  })
})
