import { describe, expect, it } from 'vitest'
import { workedBundle, workedLoanRow, workedPayment } from './loan/fixtures/worked'
import { loanSnapshot, type LedgerLine } from './loan'
import {
  csvFileName,
  latestEntryDate,
  ledgerCsv,
  loanAddressLine,
  pacePayoffDate,
  perDiemText,
  scheduleHeaderLines,
  shownLines,
  shownTotals,
  viewStates,
} from './loanDetail'

function line(fields: Partial<LedgerLine>): LedgerLine {
  return {
    date: '2024-02-15',
    kind: 'payment',
    description: 'Payment',
    chargeCents: 0,
    paymentCents: 0,
    toInterestCents: 0,
    toPrincipalCents: 0,
    principalBalance: 0,
    interestBalance: 0,
    projected: false,
    ...fields,
  }
}

describe('ledgerCsv', () => {
  const lines = [
    line({ kind: 'origination', date: '2024-01-15', description: 'Loan originated', principalBalance: 1_000_000 }),
    line({ description: 'Payment "March", late', paymentCents: 86_066, toInterestCents: 5_000, toPrincipalCents: 81_066, principalBalance: 918_934, escrowCents: 25_000 }),
    line({ kind: 'advance', date: '2024-03-01', description: 'Additional advance', toPrincipalCents: -250_000, principalBalance: 1_168_934 }),
    line({ date: '2024-04-15', description: 'Scheduled payment', paymentCents: 123_456, projected: true, interestBalance: 0 }),
  ]

  it('writes nine columns without escrow, quotes doubled, no line end after the last line', () => {
    expect(ledgerCsv(lines, false)).toBe(
      [
        'Date,Description,Interest charged,P&I payment,To interest,To principal,Principal balance,Interest balance,Projected',
        '2024-01-15,"Loan originated",0.00,0.00,0.00,0.00,10000.00,0.00,',
        '2024-02-15,"Payment ""March"", late",0.00,860.66,50.00,810.66,9189.34,0.00,',
        '2024-03-01,"Additional advance",0.00,0.00,0.00,-2500.00,11689.34,0.00,',
        '2024-04-15,"Scheduled payment",0.00,1234.56,0.00,0.00,0.00,0.00,yes',
      ].join('\n'),
    )
  })

  it('writes eleven columns with escrow, 0 where a line has no escrow', () => {
    const rows = ledgerCsv(lines, true).split('\n')
    expect(rows[0]).toBe(
      'Date,Description,Interest charged,P&I payment,Escrow,Total paid,To interest,To principal,Principal balance,Interest balance,Projected',
    )
    expect(rows[1]).toBe('2024-01-15,"Loan originated",0.00,0.00,0.00,0.00,0.00,0.00,10000.00,0.00,')
    expect(rows[2]).toBe('2024-02-15,"Payment ""March"", late",0.00,860.66,250.00,1110.66,50.00,810.66,9189.34,0.00,')
    // The comma inside the quoted description keeps one field.
    expect(rows[2].replace(/"([^"]|"")*"/g, 'X').split(',')).toHaveLength(11)
  })

  it('names what a payment overpaid in its description, the columns unchanged', () => {
    const overpaid = line({ description: 'payoff', paymentCents: 100_000, toPrincipalCents: 33_079, overpaidCents: 66_921 })
    expect(ledgerCsv([overpaid], false).split('\n')[1]).toBe('2024-02-15,"payoff (overpaid 669.21)",0.00,1000.00,0.00,330.79,0.00,0.00,')
  })

    it('writes the header alone for no lines', () => {
    expect(ledgerCsv([], false)).toBe(
      'Date,Description,Interest charged,P&I payment,To interest,To principal,Principal balance,Interest balance,Projected',
    )
  })
})

describe('csvFileName', () => {
  it.each([
    ['Ab & Cd.', 'ledger', 'Ab_Cd_-ledger.csv'],
    ['Café Uno', 'projected', 'Caf_Uno-projected.csv'],
    ['dana_w 2', 'original', 'dana_w_2-original.csv'],
  ] as const)('%s in the %s view gives %s', (name, view, file) => {
    expect(csvFileName(name, view)).toBe(file)
  })
})

describe('header texts', () => {
  it.each([
    [{}, '12 Orchard Lane · Springfield, IL 62701 · (217) 555-0123'],
    [{ address2: 'Unit 4', phone: '' }, '12 Orchard Lane · Unit 4 · Springfield, IL 62701'],
    [{ address1: '  ', city: '', state: 'IL', zip: '' }, 'IL · (217) 555-0123'],
  ])('address line of %o', (fields, text) => {
    expect(loanAddressLine({ ...workedLoanRow, ...fields })).toBe(text)
  })

  it('writes the schedule header with the escrow part only when escrow is on', () => {
    expect(scheduleHeaderLines(workedLoanRow, 25_000, '2024-03-01', 123_456)).toEqual([
      '$10,000.00 at 6% · 12 months · payment $860.66 + $250.00 escrow = $1,110.66 · 30/360 · dated 2024-01-15',
      'As of 2024-03-01 · payoff $1,234.56',
    ])
    expect(scheduleHeaderLines({ ...workedLoanRow, escrow_enabled: 0, annual_rate_pct: 6.5 }, 0, '2024-03-01', 0)[0]).toBe(
      '$10,000.00 at 6.5% · 12 months · payment $860.66 · 30/360 · dated 2024-01-15',
    )
  })

  it.each([
    [164.38356, '$1.64'],
    [150, '$1.50'],
    [250.5, '$2.51'],
    [249.49, '$2.49'],
  ])('per-diem %f cents shows %s', (perDiemCents, text) => {
    expect(perDiemText({ perDiemCents })).toBe(text)
  })
})

describe('entries and pace', () => {
  it('takes the latest loan entry date, none without entries', () => {
    expect(latestEntryDate([])).toBe('')
    const events = [workedPayment, { ...workedPayment, id: 2, date: '2024-05-01' }, { ...workedPayment, id: 3, date: '2024-03-01' }]
    expect(latestEntryDate(events)).toBe('2024-05-01')
  })

  it('finds the last projected payment as the pace payoff date', () => {
    const bundle = workedBundle()
    const { projected } = viewStates(bundle, loanSnapshot(bundle, '2024-03-01').state, '2024-03-01')
    expect(pacePayoffDate(projected)).toBe('2025-01-15')
  })
})

describe('shownLines', () => {
  const bundle = workedBundle({
    rates: [
      { effective: '2024-01-15', cents: 25_000 },
      { effective: '2024-06-01', cents: 30_000 },
    ],
  })
  const state = loanSnapshot(bundle, '2024-03-01').state

  it('gives a recorded payment its own escrow and a scheduled one the rate at its date', () => {
    const lines = shownLines(bundle, 'projected', viewStates(bundle, state, '2024-03-01'))
    const payments = lines.filter((l) => l.kind === 'payment')
    expect(payments[0]).toMatchObject({ date: '2024-02-20', projected: false, escrowCents: 25_000 })
    expect(payments.find((l) => l.date === '2024-05-15')).toMatchObject({ projected: true, escrowCents: 25_000 })
    expect(payments.find((l) => l.date === '2024-06-15')).toMatchObject({ projected: true, escrowCents: 30_000 })
    expect(shownTotals(lines).escrow).toBe(payments.reduce((sum, l) => sum + (l.escrowCents ?? 0), 0))
  })

  it('leaves the lines without escrow when escrow is off, and shows none in the escrow view', () => {
    const off = workedBundle({ escrowEnabled: 0 })
    const lines = shownLines(off, 'ledger', viewStates(off, loanSnapshot(off, '2024-03-01').state, '2024-03-01'))
    expect(lines.some((l) => l.escrowCents !== undefined)).toBe(false)
    expect(shownTotals(lines).escrow).toBe(0)
    expect(shownLines(bundle, 'escrow', viewStates(bundle, state, '2024-03-01'))).toEqual([])
  })

  it('shows the schedule as written whatever was recorded', () => {
    const lines = shownLines(bundle, 'original', viewStates(bundle, state, '2024-03-01'))
    expect(lines.every((l) => l.eventId === undefined)).toBe(true)
    expect(lines.filter((l) => l.kind === 'payment')).toHaveLength(12)
  })
})
