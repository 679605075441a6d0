import { describe, expect, it } from 'vitest'
import { buildLedger, escrowEntries, type EscrowEntry, type EscrowEventRow, type LoanEvent, type LoanTerms } from './loan'
import { escrowRow, workedPayment, workedTerms } from './loan/fixtures/worked'
import { previewPayment as previewOf, overpaidLabel, receiptLines, receiptTotals, type ReceiptLine } from './receipt'

const terms = workedTerms

function ev(id: number | undefined, date: string, type: LoanEvent['type'], amountCents: number, escrowCents = 0, memo = ''): LoanEvent {
  return { id, date, type, amountCents, memo, escrowCents }
}

const newPayment = ev(undefined, '2024-03-15', 'payment', 86_066, 25_000)
const prepayment = escrowRow(5, '2024-03-01', 'deposit', 10_000, true)

/** key, date, description, total, interest, principal, escrow, principal after, escrow balance */
type Row = [string, string, string, number, number, number, number, number, number]
const rows = (lines: ReceiptLine[]): Row[] =>
  lines.map((r) => [
    r.key,
    r.date,
    r.description,
    r.totalCents,
    r.toInterestCents,
    r.toPrincipalCents,
    r.toEscrowCents,
    r.principalBalance,
    r.escrowBalance,
  ])

function receipts(events: LoanEvent[], rows: EscrowEventRow[], asOf = '9999-12-31') {
  return receiptLines(terms, events, escrowEntries(events, rows), asOf)
}

describe('receiptLines', () => {
  it('lists the worked payments and the escrow prepayment with their balances', () => {
    const recorded = [workedPayment, { ...newPayment, id: 2 }]
    expect(rows(receipts(recorded, [prepayment], '2024-03-20'))).toEqual<Row[]>([
      ['p1', '2024-02-20', 'Payment', 111_066, 5_833, 80_233, 25_000, 919_767, 25_000],
      ['e5', '2024-03-01', 'Escrow prepayment', 10_000, 0, 0, 10_000, 919_767, 35_000],
      ['p2', '2024-03-15', 'Payment', 111_066, 3_833, 82_233, 25_000, 837_534, 60_000],
    ])
  })

  it('never gives extra principal escrow and shows the amount actually applied', () => {
    const list = receipts([ev(3, '2024-02-01', 'extra_principal', 2_000_000, 5_000, 'Sale proceeds')], [])
    expect(list).toHaveLength(1)
    expect(list[0]).toMatchObject({
      kind: 'extra_principal',
      description: 'Extra principal',
      totalCents: 1_000_000,
      toEscrowCents: 0,
      memo: 'Sale proceeds',
    })
  })

  it('keeps the whole amount of an overpayment in its total', () => {
    const list = receipts([ev(3, '2024-02-15', 'payment', 1_100_000, 0)], [])
    expect(list[0]).toMatchObject({ totalCents: 1_100_000, toInterestCents: 5_000, toPrincipalCents: 1_000_000 })
  })

  it('gives a deposit before the first ledger line the balances of the origination line', () => {
    const list = receipts([], [{ ...escrowRow(8, '2024-01-01', 'deposit', 50_000), memo: 'Opening funding' }])
    expect(list).toEqual([
      {
        key: 'e8',
        date: '2024-01-01',
        kind: 'escrow_deposit',
        description: 'Escrow deposit',
        totalCents: 50_000,
        toInterestCents: 0,
        toPrincipalCents: 0,
        toEscrowCents: 50_000,
        overpaidCents: 0,
        refundedCents: 0,
        principalBalance: 1_000_000,
        interestBalance: 0,
        escrowBalance: 50_000,
        memo: 'Opening funding',
      },
    ])
  })

  it('orders one date payment, extra principal, deposit, and payments in the order they were recorded', () => {
    const events = [
      ev(9, '2024-02-15', 'payment', 6_000, 0),
      ev(10, '2024-02-15', 'payment', 6_000, 0),
      ev(11, '2024-02-15', 'extra_principal', 1_000),
    ]
    const list = receipts(events, [escrowRow(12, '2024-02-15', 'deposit', 500), escrowRow(2, '2024-02-15', 'deposit', 700)])
    expect(list.map((r) => r.key)).toEqual(['p9', 'p10', 'p11', 'e2', 'e12'])
    // The principal balances run down in the order the payments were applied.
    expect(list.slice(0, 3).map((r) => r.principalBalance)).toEqual([999_000, 993_000, 992_000])
  })

  it('leaves out advances, money out of escrow and whatever is dated after the as-of date', () => {
    const events = [ev(1, '2024-02-01', 'advance', 5_000), ev(2, '2024-02-20', 'payment', 86_066, 1_000)]
    const rowsIn = [escrowRow(3, '2024-02-21', 'disbursement', 500), escrowRow(4, '2024-02-22', 'refund', 100), escrowRow(5, '2024-03-01', 'deposit', 700)]
    expect(receipts(events, rowsIn, '2024-02-28').map((r) => r.key)).toEqual(['p2'])
    // The escrow balance counts every movement of the receipt's date.
    expect(receipts(events, [escrowRow(6, '2024-02-20', 'disbursement', 400)])[0].escrowBalance).toBe(600)
  })
})

describe('receiptTotals', () => {
  it('sums the four columns', () => {
    const recorded = [workedPayment, { ...newPayment, id: 2 }]
    expect(receiptTotals(receipts(recorded, [prepayment]))).toEqual({
      total: 232_132,
      interest: 9_666,
      principal: 162_466,
      escrow: 60_000,
      overpaid: 0,
      refunded: 0,
    })
    expect(receiptTotals([])).toEqual({ total: 0, interest: 0, principal: 0, escrow: 0, overpaid: 0, refunded: 0 })
  })
})

describe('overpaidLabel', () => {
  it.each([
    [66_921, 0, 'Overpaid, to be refunded'],
    [66_921, 20_000, 'Overpaid, in part since refunded'],
    [66_921, 66_921, 'Overpaid, since refunded'],
  ])('%i overpaid, %i refunded: %s', (overpaid, refunded, label) => {
    expect(overpaidLabel(overpaid, refunded)).toBe(label)
  })
})

describe('previewPayment', () => {
  const entries = escrowEntries([workedPayment], [])
  // Read off the ledger with the new event replayed after the recorded ones.
  const previewPayment = (terms: LoanTerms, events: LoanEvent[], entries: readonly EscrowEntry[], newEvent: LoanEvent, asOf: string) =>
    previewOf(buildLedger(terms, [...events, newEvent], { asOf }), entries, newEvent)

  it('previews the worked payment with its escrow', () => {
    expect(previewPayment(terms, [workedPayment], entries, newPayment, '2024-03-20')).toEqual({
      toInterest: 3_833,
      toPrincipal: 82_233,
      toEscrow: 25_000,
      principalAfter: 837_534,
      interestOwedAfter: 0,
      warnings: [],
      paidOff: false,
      escrowAfter: 50_000,
    })
  })

  it('applies the new event after recorded events of its date and type', () => {
    const sameDay = ev(undefined, '2024-02-20', 'payment', 10_000)
    const preview = previewPayment(terms, [workedPayment], entries, sameDay, '2024-02-20')
    expect(preview).toMatchObject({ toInterest: 0, toPrincipal: 10_000, principalAfter: 909_767 })
  })

  it('shows an advance as nothing applied and the principal raised', () => {
    const preview = previewPayment(terms, [workedPayment], entries, ev(undefined, '2024-03-01', 'advance', 50_000, 9_000), '2024-03-01')
    expect(preview).toMatchObject({ toInterest: 0, toPrincipal: 0, toEscrow: 0, principalAfter: 969_767, escrowAfter: 25_000 })
  })

  it('reports an overpayment paying the loan off', () => {
    const preview = previewPayment(terms, [], [], ev(undefined, '2024-02-15', 'payment', 1_010_000), '2024-02-15')
    expect(preview).toMatchObject({
      toInterest: 5_000,
      toPrincipal: 1_000_000,
      principalAfter: 0,
      paidOff: true,
      warnings: ['2024-02-15: payment exceeds the amount owed by 50.00'],
    })
  })

  it('carries the warnings of the loan\u2019s history too', () => {
    const early = ev(4, '2024-01-02', 'payment', 100)
    const preview = previewPayment(terms, [early], [], ev(undefined, '2024-02-01', 'extra_principal', 2_000_000), '2024-02-01')
    expect(preview.warnings).toEqual([
      '2024-01-02: entry is before origination',
      '2024-02-01: extra principal exceeds principal balance',
    ])
    expect(preview).toMatchObject({ toPrincipal: 1_000_000, principalAfter: 0, paidOff: false })
  })

  it('shows an event before origination as nothing applied', () => {
    const preview = previewPayment(terms, [workedPayment], entries, ev(undefined, '2024-01-10', 'payment', 5_000, 100), '2024-03-20')
    expect(preview).toMatchObject({
      toInterest: 0,
      toPrincipal: 0,
      principalAfter: 919_767,
      warnings: ['2024-01-10: entry is before origination'],
    })
  })
})
