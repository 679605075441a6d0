import { describe, expect, it } from 'vitest'
import { lenderDefaults, type LenderSettings } from '../lender'
import type { EscrowItem } from './types'
import { escrowEntries } from './escrowLedger'
import { escrowRow, workedBundle, workedPayment, workedTerms } from './fixtures/worked'
import { loanStatementData, shortestDecimal, statementData, type StatementInput } from './statement'
import type { LoanBundle, LoanEvent } from './types'

const lender: LenderSettings = {
  ...lenderDefaults(),
  name: 'Ada Lender',
  address1: '1 Main St',
  city: 'Peoria',
  state: 'IL',
  zip: '61602',
  phone: '309-555-0199',
  message: 'Thank you for your payment.',
}

function bundleWith(change: Parameters<typeof workedBundle>[0] = {}, items: EscrowItem[] = []): LoanBundle {
  return { ...workedBundle(change), items }
}

function input(change: Partial<StatementInput> = {}): StatementInput {
  const bundle = workedBundle()
  return {
    lender: { name: 'L', lines: [], phone: '' },
    borrower: { name: 'B', lines: [], phone: '' },
    loanNumber: 'L-0007',
    terms: workedTerms,
    events: bundle.events,
    escrow: { enabled: true, monthlyCents: 25_000, rates: bundle.rates, items: [], entries: bundle.escrowEntries },
    from: '2024-02-21',
    to: '2024-03-20',
    ...change,
  }
}

describe('loanStatementData on the worked loan with escrow', () => {
  const data = loanStatementData(bundleWith(), lender, '2024-02-21', '2024-03-20')

  it('heads the statement with the parties, the terms and the message', () => {
    expect(Object.keys(data)).toEqual([
      'lender', 'borrower', 'loanNumber', 'from', 'to', 'message', 'rateLabel', 'originalPrincipal', 'paymentPI',
      'paymentEscrow', 'dayCount', 'summary', 'due', 'paymentDueDate', 'activity', 'ytd', 'escrow', 'warnings',
    ])
    expect(data).toMatchObject({
      lender: { name: 'Ada Lender', lines: ['1 Main St', 'Peoria, IL 61602'], phone: '(309) 555-0199' },
      borrower: { name: 'Dana Whitfield', lines: ['12 Orchard Lane', 'Springfield, IL 62701'], phone: '(217) 555-0123' },
      loanNumber: 'L-0007',
      from: '2024-02-21',
      to: '2024-03-20',
      message: 'Thank you for your payment.',
      rateLabel: '6%',
      originalPrincipal: 1_000_000,
      paymentPI: 86_066,
      paymentEscrow: 25_000,
      dayCount: '30/360',
      warnings: [],
    })
  })

  it('summarises the period', () => {
    expect(data.summary).toEqual({
      previousPrincipal: 919_767,
      paymentsToPrincipal: 0,
      advances: 0,
      newPrincipal: 919_767,
      interestCharged: 3_833,
      interestPaid: 0,
      overpaid: 0,
      refunded: 0,
      interestOwed: 4_599,
      payoff: 924_366,
    })
    expect(data.activity.map((l) => [l.date, l.kind, l.chargeCents])).toEqual([['2024-03-15', 'interest', 3_833]])
  })

  it('carries the amount due as of the statement date', () => {
    expect(data.due).toMatchObject({ dueDate: '2024-04-15', pastDueCents: 111_066, totalCents: 222_132 })
  })

  it('totals the year to date', () => {
    expect(data.ytd).toEqual({ year: '2024', interestPaid: 5_833, principalPaid: 80_233, escrowPaid: 25_000, escrowDisbursed: 0 })
  })

  it('shows the escrow account with its balance and monthly amount', () => {
    expect(data.escrow).toEqual({ balance: 25_000, monthlyCents: 25_000, activity: [], upcoming: [] })
  })
})

describe('statementData for the period of the payment', () => {
  const data = statementData(input({ from: '2024-01-21', to: '2024-02-20' }))

  it('lists the interest lines and the payment with its escrow', () => {
    expect(data.activity.map((l) => [l.date, l.kind, l.chargeCents, l.paymentCents, l.escrowCents])).toEqual([
      ['2024-02-15', 'interest', 5_000, 0, undefined],
      ['2024-02-20', 'interest', 833, 0, undefined],
      ['2024-02-20', 'payment', 0, 86_066, 25_000],
    ])
    expect(data.summary).toMatchObject({ previousPrincipal: 1_000_000, paymentsToPrincipal: 80_233, interestCharged: 5_833, interestPaid: 5_833 })
  })

  it('shows the period escrow lines with balances from the first entry', () => {
    const entries = escrowEntries([workedPayment], [escrowRow(3, '2024-01-20', 'deposit', 5_000), escrowRow(4, '2024-02-18', 'disbursement', 2_000)])
    const d = statementData(input({ from: '2024-02-01', to: '2024-02-20', escrow: { ...input().escrow, entries } }))
    expect(d.escrow?.activity.map((l) => [l.key, l.balance])).toEqual([['e4', 3_000], ['p1', 28_000]])
    expect(d.escrow?.balance).toBe(28_000)
    expect(d.ytd).toMatchObject({ escrowPaid: 25_000, escrowDisbursed: 2_000 })
  })
})

describe('statementData with escrow off', () => {
  const data = statementData(input({ from: '2024-01-21', to: '2024-03-20', escrow: { ...input().escrow, enabled: false } }))

  it('has no escrow figures but still counts the escrow paid this year', () => {
    expect(data.paymentEscrow).toBe(0)
    expect(data.escrow).toBeNull()
    expect(data.due).toMatchObject({ escrowPastDue: 0, currentEscrowCents: 0, totalCents: 172_132 })
    expect(data.activity.some((l) => 'escrowCents' in l)).toBe(false)
    expect(data.ytd.escrowPaid).toBe(25_000)
  })
})

describe('statementData periods', () => {
  const advance: LoanEvent = { id: 2, date: '2024-03-01', type: 'advance', amountCents: 50_000, memo: '' }
  const extra: LoanEvent = { id: 3, date: '2024-03-05', type: 'extra_principal', amountCents: 10_000, memo: '' }

  it.each<[string, string, string, LoanEvent[], Record<string, number>, number]>([
    ['a period without lines', '2024-03-16', '2024-04-10', [workedPayment],
      { previousPrincipal: 919_767, newPrincipal: 919_767, interestCharged: 0 }, 0],
    ['a period from before origination', '2024-01-01', '2024-01-31', [],
      { previousPrincipal: 1_000_000, newPrincipal: 1_000_000, paymentsToPrincipal: 0 }, 1],
    ['an advance and extra principal', '2024-02-21', '2024-03-10', [workedPayment, advance, extra],
      { previousPrincipal: 919_767, advances: 50_000, paymentsToPrincipal: 10_000, newPrincipal: 959_767, interestPaid: 0 }, 2],
  ])('%s', (_label, from, to, events, summary, lines) => {
    const entries = escrowEntries(events, [])
    const data = statementData(input({ from, to, events, escrow: { ...input().escrow, entries } }))
    expect(data.summary).toMatchObject(summary)
    expect(data.activity).toHaveLength(lines)
    if (from < workedTerms.originationDate) expect(data.activity[0].kind).toBe('origination')
  })

  it('leaves out the origination line of a period that ends before it', () => {
    const data = statementData(input({ from: '2024-01-01', to: '2024-01-10', events: [], escrow: { ...input().escrow, entries: [] } }))
    expect(data.activity).toEqual([])
    expect(data.summary).toMatchObject({ previousPrincipal: 1_000_000, interestCharged: 0, paymentsToPrincipal: 0 })
  })

  it('counts only January in a January statement', () => {
    const data = statementData(input({ from: '2025-01-01', to: '2025-01-31', events: [workedPayment, { ...workedPayment, id: 9, date: '2025-01-10' }] }))
    expect(data.ytd).toMatchObject({ year: '2025', interestPaid: data.summary.interestPaid, escrowPaid: 0 })
    expect(data.ytd.principalPaid).toBe(data.summary.paymentsToPrincipal)
    expect(data.ytd.principalPaid).toBeGreaterThan(0)
  })

  it('passes on the ledger warnings and the rate as written', () => {
    const early: LoanEvent = { id: 5, date: '2024-01-01', type: 'payment', amountCents: 100, memo: '' }
    const data = statementData(input({ events: [early, workedPayment], terms: { ...workedTerms, annualRatePct: 6.125 }, message: undefined }))
    expect(data.warnings).toEqual(['2024-01-01: entry is before origination'])
    expect(data.rateLabel).toBe('6.125%')
    expect(data.message).toBe('')
  })
})

describe('upcoming escrow bills', () => {
  const item = (id: number, description: string, firstDueDate: string, frequency: EscrowItem['frequency']): EscrowItem =>
    ({ id, description, payee: '', amountCents: 1_000 * id, firstDueDate, frequency })

  it('lists the three months after the statement date, by date then item order', () => {
    const items = [
      item(1, 'Water', '2024-03-20', 'monthly'),
      item(2, 'Tax', '2024-06-20', 'once'),
      item(3, 'Assessment', '2024-04-20', 'once'),
      item(4, 'Late', '2024-06-21', 'once'),
    ]
    const data = loanStatementData(bundleWith({}, items), lender, '2024-02-21', '2024-03-20')
    expect(data.escrow?.upcoming.map((b) => [b.date, b.description])).toEqual([
      ['2024-04-20', 'Water'],
      ['2024-04-20', 'Assessment'],
      ['2024-05-20', 'Water'],
      ['2024-06-20', 'Water'],
      ['2024-06-20', 'Tax'],
    ])
  })
})

describe('loanStatementData escrow inputs', () => {
  it.each<[string, Parameters<typeof workedBundle>[0], number, boolean]>([
    ['the rate in force at the statement date', { rates: [{ effective: '2024-01-15', cents: 25_000 }, { effective: '2024-03-01', cents: 30_000 }] }, 30_000, true],
    ['escrow off', { escrowEnabled: 0 }, 0, false],
  ])('uses %s', (_label, change, paymentEscrow, hasEscrow) => {
    const data = loanStatementData(bundleWith(change), lender, '2024-02-21', '2024-03-20')
    expect(data.paymentEscrow).toBe(paymentEscrow)
    expect(data.escrow !== null).toBe(hasEscrow)
  })

  it('counts an escrow prepayment against the escrow due', () => {
    const data = loanStatementData(bundleWith({ escrowEvs: [escrowRow(5, '2024-03-01', 'deposit', 10_000, true)] }), lender, '2024-02-21', '2024-03-20')
    expect(data.due).toMatchObject({ escrowPastDue: 15_000, currentEscrowCents: 25_000 })
    expect(data.escrow?.activity.map((l) => l.key)).toEqual(['e5'])
  })
})

describe('the rate label', () => {
  it.each([
    [6, '6'],
    [6.5, '6.5'],
    [6.125, '6.125'],
    [0, '0'],
    [0.000001, '0.000001'],
    [0.0000005, '0.0000005'],
    [1.25e-7, '0.000000125'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e21, '1000000000000000000000'],
    [1.5e22, '15000000000000000000000'],
    [-2.5e-7, '-0.00000025'],
  ])('writes %d as %s', (rate, text) => {
    expect(shortestDecimal(rate)).toBe(text)
    expect(Number(text)).toBe(rate)
  })

  it('is the rate followed by a percent sign, never in exponent form', () => {
    expect(statementData(input({ terms: { ...workedTerms, annualRatePct: 0.0000005 } })).rateLabel).toBe('0.0000005%')
  })
})

describe('loanStatementData with an overpayment in the period', () => {
  it('sums what the period overpaid apart from what it applied', () => {
    const payoff = loanStatementData(bundleWith(), lender, '2024-02-21', '2024-03-20').summary.payoff
    const events: LoanEvent[] = [workedPayment, { id: 2, date: '2024-03-20', type: 'payment', amountCents: payoff + 66_921, memo: '' }]
    const data = loanStatementData(bundleWith({ events }), lender, '2024-02-21', '2024-03-20')
    expect(data.summary).toMatchObject({ overpaid: 66_921, payoff: 0, newPrincipal: 0 })
    expect(data.activity.find((l) => l.eventId === 2)!.overpaidCents).toBe(66_921)
  })
})
