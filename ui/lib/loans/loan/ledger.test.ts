import { describe, expect, it } from 'vitest'
import { ledgerFigures, type LedgerFigures } from './fixtures/ledgerRows'
import { workedPayment, workedTerms } from './fixtures/worked'
import { buildLedger, dueDates, ledgerTotals, projectedLedger } from './ledger'
import type { LedgerLine, LoanEvent, LoanTerms } from './types'

const terms = workedTerms

function event(id: number | undefined, date: string, type: LoanEvent['type'], amountCents: number, memo = ''): LoanEvent {
  return { id, date, type, amountCents, memo }
}

const rows = (lines: LedgerLine[]): LedgerFigures[] => lines.map(ledgerFigures)

const kinds = (lines: LedgerLine[]) => lines.map((l) => l.kind)

describe('dueDates', () => {
  it('steps every date from the first payment date, keeping its day where the month allows', () => {
    expect(dueDates({ ...terms, firstPaymentDate: '2024-01-31' }, 5)).toEqual([
      '2024-01-31',
      '2024-02-29',
      '2024-03-31',
      '2024-04-30',
      '2024-05-31',
    ])
    expect(dueDates(terms, 0)).toEqual([])
    expect(dueDates(terms, 12).at(-1)).toBe('2025-01-15')
  })

  it('gives the same dates whatever was asked for before, and a list of its own', () => {
    const loan = { ...terms, firstPaymentDate: '2023-08-31' }
    const long = dueDates(loan, 24)
    long.splice(0, 24, 'changed')
    expect(dueDates(loan, 3)).toEqual(['2023-08-31', '2023-09-30', '2023-10-31'])
    expect(dueDates(loan, 25).slice(22)).toEqual(['2025-06-30', '2025-07-31', '2025-08-31'])
    // One date for each whole number below the count.
    expect(dueDates(loan, 2.5)).toEqual(['2023-08-31', '2023-09-30', '2023-10-31'])
    expect(dueDates(loan, 0.5)).toEqual(['2023-08-31'])
    expect(dueDates(loan, -1)).toEqual([])
  })
})

describe('buildLedger without projection', () => {
  it('replays the worked loan line by line', () => {
    const state = buildLedger(terms, [workedPayment], { asOf: '2024-03-20' })
    expect(rows(state.lines)).toEqual<LedgerFigures[]>([
      ['2024-01-15', 'origination', 'Loan originated', 0, 0, 0, 0, 1_000_000, 0],
      ['2024-02-15', 'interest', 'Interest 2024-01-15 to 2024-02-15', 5_000, 0, 0, 0, 1_000_000, 5_000],
      ['2024-02-20', 'interest', 'Interest 2024-02-15 to 2024-02-20', 833, 0, 0, 0, 1_000_000, 5_833],
      ['2024-02-20', 'payment', 'Payment', 0, 86_066, 5_833, 80_233, 919_767, 0],
      ['2024-03-15', 'interest', 'Interest 2024-02-20 to 2024-03-15', 3_833, 0, 0, 0, 919_767, 3_833],
    ])
    expect(state.lines.map((l) => l.eventId)).toEqual([undefined, undefined, undefined, 1, undefined])
    expect(state.lines.every((l) => !l.projected)).toBe(true)
    expect(state).toMatchObject({
      principal: 919_767,
      interestDue: 3_833,
      accruedInterest: 766,
      payoffCents: 924_366,
      nextDueDate: '2024-04-15',
      paidOff: false,
      warnings: [],
    })
    expect(state.perDiemCents).toBeCloseTo(153.2945, 10)
  })

  it('carries the fraction of an actual/365 stretch until it is posted', () => {
    const actual: LoanTerms = {
      ...terms,
      dayCount: 'actual/365',
      originationDate: '2024-02-01',
      firstPaymentDate: '2024-03-01',
    }
    const onDue = buildLedger(actual, [], { asOf: '2024-03-01' })
    expect(onDue.lines[1].chargeCents).toBe(4_767) // 4,767.12
    // The day after: 0.1233 carried plus 164.3836 for the day.
    expect(buildLedger(actual, [], { asOf: '2024-03-02' }).accruedInterest).toBe(165)
    expect(onDue.perDiemCents).toBeCloseTo(164.3836, 4)
  })

  it.each<[string, LoanEvent[], string, LedgerLine['kind'][], number, string[]]>([
    [
      'a payment on a due date follows that date\u2019s one interest line',
      [event(1, '2024-02-15', 'payment', 86_066)],
      '2024-02-15',
      ['origination', 'interest', 'payment'],
      918_934,
      [],
    ],
    [
      'an advance is applied before a payment of the same date',
      [event(1, '2024-02-15', 'payment', 1_100_000), event(2, '2024-02-15', 'advance', 200_000)],
      '2024-02-15',
      ['origination', 'interest', 'advance', 'payment'],
      105_000,
      [],
    ],
    [
      'a payment comes before extra principal of the same date',
      [event(1, '2024-02-20', 'extra_principal', 10_000), event(2, '2024-02-20', 'payment', 86_066)],
      '2024-02-20',
      ['origination', 'interest', 'interest', 'payment', 'extra_principal'],
      909_767,
      [],
    ],
    [
      'a payment beyond everything owed names the excess',
      [event(1, '2024-02-15', 'payment', 1_017_345)],
      '2024-02-15',
      ['origination', 'interest', 'payment'],
      0,
      ['2024-02-15: payment exceeds the amount owed by 123.45'],
    ],
    [
      'extra principal above the principal is capped',
      [event(1, '2024-02-20', 'extra_principal', 2_000_000)],
      '2024-02-20',
      ['origination', 'interest', 'extra_principal'],
      0,
      ['2024-02-20: extra principal exceeds principal balance'],
    ],
    [
      'an event before origination has no effect',
      [event(1, '2024-01-10', 'payment', 50_000)],
      '2024-02-15',
      ['origination', 'interest'],
      1_000_000,
      ['2024-01-10: entry is before origination'],
    ],
    [
      'an event after the as-of date is left out entirely',
      [event(1, '2024-03-01', 'payment', 50_000)],
      '2024-02-20',
      ['origination', 'interest'],
      1_000_000,
      [],
    ],
    [
      'a late payment pays the piled-up interest first',
      [event(1, '2024-04-20', 'payment', 86_066)],
      '2024-04-20',
      ['origination', 'interest', 'interest', 'interest', 'interest', 'payment'],
      929_767,
      [],
    ],
  ])('%s', (_name, events, asOf, expectedKinds, principal, warnings) => {
    const state = buildLedger(terms, events, { asOf })
    expect(kinds(state.lines)).toEqual(expectedKinds)
    expect(state.principal).toBe(principal)
    expect(state.warnings).toEqual(warnings)
    expect(state.lines[0].kind).toBe('origination')
  })

  it('keeps the full amount on an overpaid line and reports the loan paid off', () => {
    const state = buildLedger(terms, [event(1, '2024-02-15', 'payment', 1_017_345)], { asOf: '2024-02-15' })
    expect(state.lines.at(-1)).toMatchObject({ paymentCents: 1_017_345, toInterestCents: 5_000, toPrincipalCents: 1_000_000 })
    expect(state).toMatchObject({ payoffCents: 0, paidOff: true, nextDueDate: null })
  })

  it('caps extra principal on its line and leaves posted interest owed', () => {
    const state = buildLedger(terms, [event(1, '2024-02-20', 'extra_principal', 2_000_000)], { asOf: '2024-02-20' })
    expect(state.lines.at(-1)).toMatchObject({ paymentCents: 1_000_000, toPrincipalCents: 1_000_000, toInterestCents: 0 })
    // 5 days accrued before the principal fell to 0: 833.33.
    expect(state).toMatchObject({ interestDue: 5_000, accruedInterest: 833, payoffCents: 5_833, paidOff: false })
  })

  it('starts interest on an advance from its date', () => {
    const state = buildLedger(terms, [event(4, '2024-01-25', 'advance', 360_000, 'Roof repair')], { asOf: '2024-02-15' })
    // 1,000,000 for 10 days (1,666.67) plus 1,360,000 for 20 days (4,533.33).
    expect(state.lines[1]).toMatchObject({ kind: 'advance', description: 'Roof repair', toPrincipalCents: -360_000, eventId: 4 })
    expect(state.lines[2]).toMatchObject({ kind: 'interest', chargeCents: 6_200, description: 'Interest 2024-01-15 to 2024-02-15' })
  })

  it.each([
    ['payment', 'Payment'],
    ['extra_principal', 'Extra principal'],
    ['advance', 'Additional advance'],
  ] as const)('describes a %s without memo as %s, and by its memo otherwise', (type, text) => {
    const plain = buildLedger(terms, [event(1, '2024-01-20', type, 100)], { asOf: '2024-01-20' })
    const memo = buildLedger(terms, [event(1, '2024-01-20', type, 100, 'Check 1001')], { asOf: '2024-01-20' })
    expect(plain.lines.at(-1)?.description).toBe(text)
    expect(memo.lines.at(-1)?.description).toBe('Check 1001')
  })

  it('gives an unrecorded event a line without an event id', () => {
    const state = buildLedger(terms, [event(undefined, '2024-01-20', 'payment', 100)], { asOf: '2024-01-20' })
    expect('eventId' in state.lines[1]).toBe(false)
  })

  it('writes no interest line for a stretch that rounds to 0 and spans it in the next', () => {
    // 1.00 at 3 %: a quarter of a cent a 30/360 month.
    const tiny = { ...terms, principalCents: 100, annualRatePct: 3, paymentCents: 10 }
    const state = buildLedger(tiny, [], { asOf: '2024-07-15' })
    expect(rows(state.lines).slice(1)).toEqual<LedgerFigures[]>([
      ['2024-03-15', 'interest', 'Interest 2024-01-15 to 2024-03-15', 1, 0, 0, 0, 100, 1],
      ['2024-07-15', 'interest', 'Interest 2024-03-15 to 2024-07-15', 1, 0, 0, 0, 100, 2],
    ])
    expect(buildLedger({ ...terms, annualRatePct: 0 }, [], { asOf: '2025-06-01' }).lines).toHaveLength(1)
  })

  it('piles up interest on a loan without payments, accruing on principal only', () => {
    const state = buildLedger(terms, [], { asOf: '2024-05-15' })
    expect(state.lines.filter((l) => l.kind === 'interest').map((l) => l.chargeCents)).toEqual([5_000, 5_000, 5_000, 5_000])
    expect(state).toMatchObject({ interestDue: 20_000, accruedInterest: 0, payoffCents: 1_020_000 })
  })

  it.each([
    ['2024-01-15', '2024-02-15'],
    ['2024-02-14', '2024-02-15'],
    ['2024-02-15', '2024-03-15'],
    ['2025-01-15', '2025-02-15'],
    // Past the term the due dates run on monthly.
    ['2025-06-20', '2025-07-15'],
    // The 372nd and last due date has passed.
    ['2055-01-15', null],
  ])('as of %s the next due date is %s', (asOf, next) => {
    const state = buildLedger(terms, [], { asOf })
    expect(state.nextDueDate).toBe(next)
    expect(state.payoffCents).toBeGreaterThan(0)
  })

  it('keeps posting interest monthly past the term', () => {
    const state = buildLedger(terms, [], { asOf: '2025-06-20' })
    expect(state.interestDue).toBe(17 * 5_000)
    expect(state.accruedInterest).toBe(833)
  })
})

describe('buildLedger with projection', () => {
  it('projects the worked loan from the first due date after the as-of date', () => {
    const state = projectedLedger(terms, [workedPayment], '2024-03-20')
    const plain = buildLedger(terms, [workedPayment], { asOf: '2024-03-20' })
    expect(state.lines.slice(0, 5)).toEqual(plain.lines)
    expect(rows(state.lines.slice(5, 7))).toEqual<LedgerFigures[]>([
      ['2024-04-15', 'interest', 'Interest 2024-03-15 to 2024-04-15', 4_599, 0, 0, 0, 919_767, 8_432],
      ['2024-04-15', 'payment', 'Scheduled payment', 0, 86_066, 8_432, 77_634, 842_133, 0],
    ])
    expect(state.lines.slice(5).every((l) => l.projected)).toBe(true)
    const last = state.lines.at(-1)!
    expect(last).toMatchObject({ date: '2025-01-15', kind: 'payment', principalBalance: 0, interestBalance: 0 })
    const { lines: _lines, ...figures } = state
    const { lines: _plainLines, ...plainFigures } = plain
    expect(figures).toEqual(plainFigures)
  })

  it('makes the first due date past the term pay everything owed, then stops', () => {
    const state = projectedLedger(terms, [], '2025-03-01')
    const payments = state.lines.filter((l) => l.kind === 'payment')
    expect(payments).toHaveLength(1)
    // 14 months of 5,000 posted through 2025-03-15.
    expect(payments[0]).toMatchObject({ date: '2025-03-15', paymentCents: 1_070_000, toInterestCents: 70_000 })
    expect(state.lines.at(-1)).toBe(payments[0])
  })

  it('stops once nothing is owed, even inside the term', () => {
    const state = projectedLedger(terms, [event(1, '2024-02-15', 'payment', 900_000)], '2024-02-15')
    // 105,000 left: one full installment, then the rest with its interest.
    const scheduled = state.lines.filter((l) => l.description === 'Scheduled payment')
    expect(scheduled.map((l) => [l.date, l.paymentCents])).toEqual([
      ['2024-03-15', 86_066],
      ['2024-04-15', 19_556],
    ])
    expect(state.lines.at(-1)).toMatchObject({ principalBalance: 0, interestBalance: 0 })
  })

  it('marks only projected interest and scheduled payments as projected', () => {
    const state = projectedLedger(terms, [workedPayment], '2024-02-20')
    for (const line of state.lines) {
      const expected = line.description === 'Scheduled payment' || (line.kind === 'interest' && line.date > '2024-02-20')
      expect(line.projected).toBe(expected)
    }
  })

  it('reports each warning text once', () => {
    const before = event(1, '2024-01-10', 'payment', 100)
    const state = projectedLedger(terms, [before, { ...before, id: 2 }], '2024-03-01')
    expect(state.warnings).toEqual(['2024-01-10: entry is before origination'])
    expect(buildLedger(terms, [before, { ...before, id: 2 }], { asOf: '2024-03-01' }).warnings).toHaveLength(2)
  })
})

describe('ledgerTotals', () => {
  it('sums interest charged and amounts paid over the lines given', () => {
    const lines = buildLedger(terms, [workedPayment], { asOf: '2024-03-20' }).lines
    expect(ledgerTotals(lines)).toEqual({ interest: 9_666, paid: 86_066, overpaid: 0, refunded: 0 })
    expect(ledgerTotals([])).toEqual({ interest: 0, paid: 0, overpaid: 0, refunded: 0 })
  })
})

describe('an overpayment', () => {
  const payoff = buildLedger(terms, [workedPayment], { asOf: '2024-03-01' }).payoffCents
  const build = (amount: number) =>
    buildLedger(terms, [workedPayment, event(2, '2024-03-01', 'payment', amount, 'payoff')], { asOf: '2024-03-01' })

  it('carries what a payment pays beyond what is owed on its line, so its parts add up to it', () => {
    const state = build(payoff + 66_921)
    const line = state.lines.find((l) => l.eventId === 2)!
    expect(line.overpaidCents).toBe(66_921)
    expect(line.toInterestCents + line.toPrincipalCents + line.overpaidCents!).toBe(line.paymentCents)
    expect(state.lines.filter((l) => l.overpaidCents !== undefined)).toEqual([line])
    expect(ledgerTotals(state.lines)).toMatchObject({ paid: 86_066 + payoff + 66_921, overpaid: 66_921 })
  })

  it('leaves a payment that pays exactly what is owed without one', () => {
    const state = build(payoff)
    expect(state.paidOff).toBe(true)
    expect(state.lines.some((l) => 'overpaidCents' in l)).toBe(false)
    expect(ledgerTotals(state.lines).overpaid).toBe(0)
  })
  describe('and an advance after it, which pays it back first', () => {
    const overpay = event(2, '2024-03-01', 'payment', payoff + 66_921, 'payoff')
    const after = (...refunds: [number, string?][]) =>
      buildLedger(
        terms,
        [workedPayment, overpay, ...refunds.map(([cents, memo], i) => event(3 + i, `2024-03-0${2 + i}`, 'advance', cents, memo ?? ''))],
        { asOf: '2024-04-01' },
      )
    const refundLines = (state: ReturnType<typeof after>) =>
      state.lines.filter((l) => l.kind === 'advance').map((l) => [l.description, l.refundCents, l.toPrincipalCents, l.principalBalance])

    it.each([
      ['all of it: nothing owed either way', [[66_921]], [['Refund of overpayment 669.21', 66_921, 0, 0]], 0, []],
      [
        'in two parts: warned of until the last',
        [[40_000], [26_921, 'check 12']],
        [
          ['Refund of overpayment 400.00', 40_000, 0, 0],
          ['check 12 (refund of overpayment 269.21)', 26_921, 0, 0],
        ],
        0,
        [],
      ],
      ['part of it: the rest still overpaid and warned of', [[20_000]], [['Refund of overpayment 200.00', 20_000, 0, 0]], 46_921, ['2024-03-01: payment exceeds the amount owed by 669.21']],
      [
        'more than it: only the rest is lent, named for its refund whatever the memo',
        [[100_000, 'loan more']],
        [['loan more (refund of overpayment 669.21)', 66_921, -33_079, 33_079]],
        0,
        [],
      ],
    ] as const)('%s', (_, refunds, lines, overpaid, warnings) => {
      const state = after(...(refunds as unknown as [number, string?][]))
      expect(refundLines(state)).toEqual(lines)
      expect(state.overpaidCents).toBe(overpaid)
      expect(state.warnings).toEqual(warnings)
      expect(state.paidOff).toBe(lines.at(-1)![3] === 0)
      expect(state.lines.find((l) => l.eventId === 2)!.refundedCents).toBe(66_921 - overpaid)
      expect(ledgerTotals(state.lines)).toMatchObject({ overpaid: 66_921, refunded: 66_921 - overpaid })
    })

    it('stands until the refund is dated, and a projection keeps the refund', () => {
      const refund = event(3, '2024-03-20', 'advance', 66_921, '')
      expect(buildLedger(terms, [workedPayment, overpay, refund], { asOf: '2024-03-19' }).overpaidCents).toBe(66_921)
      const projected = projectedLedger(terms, [workedPayment, overpay, refund], '2024-04-01')
      expect(projected).toMatchObject({ overpaidCents: 0, warnings: [], paidOff: true })
      expect(projected.lines.some((l) => l.projected)).toBe(false)
    })

    it('is an ordinary advance where nothing was overpaid', () => {
      const state = buildLedger(terms, [workedPayment, event(3, '2024-03-02', 'advance', 5_000, '')], { asOf: '2024-03-02' })
      expect(state.lines.at(-1)).toMatchObject({ description: 'Additional advance', toPrincipalCents: -5_000 })
      expect(state.lines.at(-1)).not.toHaveProperty('refundCents')
      expect(state.overpaidCents).toBe(0)
    })
  })
})
