import { describe, expect, it } from 'vitest'
import { assertEscrowChange, escrowBalanceThrough, escrowEntries, escrowLedger } from './escrowLedger'
import type { EscrowEntry, EscrowEventFields, LoanEvent } from './types'

function row(id: number, date: string, type: EscrowEventFields['type'], amount: number, extra: Partial<EscrowEventFields> = {}): EscrowEventFields {
  return { id, date, type, amount_cents: amount, payee: '', memo: '', credits_installments: 0, ...extra }
}

function payment(id: number, date: string, escrowCents?: number): LoanEvent {
  return { id, date, type: 'payment', amountCents: 86_066, memo: '', escrowCents }
}

function entry(key: string, date: string, kind: EscrowEntry['kind'], cents: number): EscrowEntry {
  return { key, date, kind, cents, description: kind }
}

describe('escrowEntries', () => {
  it('puts payment portions first, skipping empty ones and other event types', () => {
    const events: LoanEvent[] = [
      payment(1, '2024-02-20', 25_000),
      payment(2, '2024-03-15', 0),
      payment(3, '2024-04-15'),
      { id: 4, date: '2024-04-20', type: 'extra_principal', amountCents: 500, escrowCents: 900 },
      payment(5, '2024-05-15', 100),
    ]
    const entries = escrowEntries(events, [row(7, '2024-01-01', 'deposit', 1_000)])
    expect(entries.map((e) => e.key)).toEqual(['p1', 'p5', 'e7'])
    expect(entries[0]).toEqual({
      date: '2024-02-20', kind: 'payment', description: 'Escrow portion of payment', cents: 25_000, key: 'p1',
    })
    expect('credit' in entries[0]).toBe(false)
  })

  it.each([
    [row(1, 'd', 'disbursement', 5), 'Bill paid', false],
    [row(1, 'd', 'disbursement', 5, { payee: 'County' }), 'Bill paid — County', false],
    [row(1, 'd', 'disbursement', 5, { payee: 'County', memo: '2024 tax' }), '2024 tax — County', false],
    [row(1, 'd', 'deposit', 5), 'Escrow deposit', false],
    [row(1, 'd', 'deposit', 5, { memo: 'Opening', payee: 'ignored' }), 'Opening', false],
    [row(1, 'd', 'deposit', 5, { credits_installments: 1 }), 'Escrow deposit', true],
    [row(1, 'd', 'refund', 5), 'Escrow refund', false],
    [row(1, 'd', 'refund', 5, { memo: 'Surplus', credits_installments: 1 }), 'Surplus', false],
  ])('describes %o as %j (credit %s)', (r, description, credit) => {
    const [e] = escrowEntries([], [r])
    expect(e).toEqual({ date: 'd', kind: r.type, description, cents: 5, key: 'e1', credit })
  })
})

describe('escrowLedger', () => {
  const worked = [entry('p1', '2024-02-20', 'payment', 25_000), entry('e2', '2024-03-01', 'disbursement', 40_000)]

  it('runs the worked balance into the negative', () => {
    const ledger = escrowLedger(worked)
    expect(ledger.lines.map((l) => [l.date, l.inCents, l.outCents, l.balance])).toEqual([
      ['2024-02-20', 25_000, 0, 25_000],
      ['2024-03-01', 0, 40_000, -15_000],
    ])
    expect(ledger.firstNegative).toBe(ledger.lines[1])
    expect(ledger.minBalance).toBe(-15_000)
    expect(ledger.balance).toBe(-15_000)
  })

  it.each([
    ['before the first entry', '2024-02-19', [], 0],
    ['on the first entry', '2024-02-20', ['p1'], 25_000],
    ['through everything', '9999-12-31', ['p1', 'e2'], -15_000],
  ])('through a date %s', (_label, through, keys, balance) => {
    const ledger = escrowLedger(worked, through)
    expect(ledger.lines.map((l) => l.key)).toEqual(keys)
    expect(ledger.balance).toBe(balance)
  })

  it('is empty and zero without entries', () => {
    expect(escrowLedger([])).toEqual({ lines: [], balance: 0, minBalance: 0, firstNegative: null })
  })

  it('orders one date money in first, otherwise as given', () => {
    const entries = [
      entry('e3', '2024-03-01', 'refund', 1),
      entry('e4', '2024-03-01', 'disbursement', 2),
      entry('e5', '2024-03-01', 'deposit', 10),
      entry('e1', '2024-02-01', 'disbursement', 3),
      entry('p9', '2024-03-01', 'payment', 4),
    ]
    expect(escrowLedger(entries).lines.map((l) => l.key)).toEqual(['e1', 'e5', 'p9', 'e3', 'e4'])
  })

  it('keeps minBalance at 0 for a ledger that never dips', () => {
    const ledger = escrowLedger([entry('e1', '2024-01-01', 'deposit', 100), entry('e2', '2024-01-02', 'refund', 100)])
    expect(ledger.minBalance).toBe(0)
    expect(ledger.firstNegative).toBeNull()
  })
})

describe('escrowBalanceThrough', () => {
  it("is the ledger's balance at the end of the date, entries out of order and fractional cents included", () => {
    const entries = [
      entry('e3', '2024-03-01', 'disbursement', 0.3),
      entry('p1', '2024-02-01', 'payment', 0.1),
      entry('e2', '2024-02-01', 'refund', 0.2),
      entry('e4', '2024-04-01', 'deposit', 7),
      entry('e5', '2024-2-9', 'deposit', 5),
    ]
    for (const through of ['2024-01-31', '2024-02-01', '2024-03-01', '2024-2-9', '2024-12-31']) {
      expect(escrowBalanceThrough(entries, through)).toBe(escrowLedger(entries, through).balance)
    }
    expect(escrowBalanceThrough(entries, '2024-03-01')).toBe(0.1 - 0.2 - 0.3)
  })
})

describe('assertEscrowChange', () => {
  const paidIn = entry('p1', '2024-02-20', 'payment', 25_000)
  const bill = entry('e2', '2024-03-01', 'disbursement', 40_000)
  const refusal = 'Escrow would go negative on 2024-03-01 ($-150.00). Deposit the shortage first.'

  it.each([
    ['nothing else', [], refusal],
    ['a 15,000 deposit on the bill date', [entry('e-1', '2024-03-01', 'deposit', 15_000)], null],
    ['a larger deposit before the bill', [entry('e-1', '2024-02-25', 'deposit', 20_000)], null],
    ['a deposit too small', [entry('e-1', '2024-03-01', 'deposit', 14_999)], 'Escrow would go negative on 2024-03-01 ($-0.01). Deposit the shortage first.'],
    ['a deposit the day after', [entry('e-1', '2024-03-02', 'deposit', 15_000)], refusal],
  ])('refuses or accepts the bill over a payment and %s', (_label, others, message) => {
    const before = [paidIn, ...others]
    const change = () => assertEscrowChange(before, [...before, bill])
    if (message === null) expect(change).not.toThrow()
    else expect(change).toThrow(new Error(message))
  })

  it('accepts a bill recorded before the same-day deposit that funds it', () => {
    const entries = escrowEntries([], [row(1, '2024-05-01', 'disbursement', 900), row(2, '2024-05-01', 'deposit', 900)])
    expect(() => assertEscrowChange([], entries)).not.toThrow()
  })

  it('names the lowest balance, reached after the first negative date', () => {
    const later = entry('e3', '2024-06-01', 'disbursement', 5_000)
    expect(() => assertEscrowChange([paidIn], [paidIn, bill, later])).toThrow(
      'Escrow would go negative on 2024-03-01 ($-200.00). Deposit the shortage first.',
    )
  })

  it('refuses deleting the payment that funded a bill, not the one after it', () => {
    const rows = [row(2, '2024-03-01', 'disbursement', 20_000)]
    const events = [payment(1, '2024-02-20', 25_000), payment(3, '2024-03-20', 25_000)]
    const all = escrowEntries(events, rows)
    expect(() => assertEscrowChange(all, escrowEntries(events.slice(0, 1), rows))).not.toThrow()
    expect(() => assertEscrowChange(all, escrowEntries(events.slice(1), rows))).toThrow(
      'Escrow would go negative on 2024-03-01 ($-200.00). Deposit the shortage first.',
    )
  })

  describe('over a history already short from 2026-09-01 ($-50.00)', () => {
    const short = [entry('p1', '2026-08-01', 'payment', 10_000), entry('e1', '2026-09-01', 'disbursement', 15_000)]

    it.each([
      ['a deposit after the shortfall', entry('e2', '2026-10-01', 'deposit', 2_000)],
      ['a deposit too small to end it', entry('e2', '2026-08-15', 'deposit', 1_000)],
      ['a prepayment dated before it', { ...entry('e2', '2026-07-01', 'deposit', 60_000), credit: true }],
    ])('accepts %s: it lowers no balance', (_label, added) => {
      expect(() => assertEscrowChange(short, [...short, added])).not.toThrow()
    })

    it('accepts a bill that the deposits after the shortfall pay', () => {
      const funded = [...short, entry('e2', '2026-10-01', 'deposit', 10_000)]
      expect(() => assertEscrowChange(funded, [...funded, entry('e3', '2026-11-01', 'disbursement', 3_000)])).not.toThrow()
    })

    it.each([
      ['a refund after it', entry('e2', '2026-10-01', 'refund', 1_000), '2026-10-01', '$-60.00'],
      ['a bill before it, which deepens it', entry('e2', '2026-08-15', 'disbursement', 1_000), '2026-09-01', '$-60.00'],
    ])('refuses %s', (_label, added, date, amount) => {
      expect(() => assertEscrowChange(short, [...short, added])).toThrow(
        `Escrow would go negative on ${date} (${amount}). Deposit the shortage first.`,
      )
    })
  })
})
