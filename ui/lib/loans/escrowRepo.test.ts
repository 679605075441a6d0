// The escrow repository against the real host core: statements, audit rows
// and the escrow guard.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useFileHost } from '../../test/fileHost'
import { loanAuditRow, useAuditLog } from '../../test/audit'
import { count, loanInput } from '../../test/loanData'
import type { LoanEvent } from './loan/types'
import { addLoanEvent, deleteLoanEvent, getLoan, listLoanEvents, saveLoan } from './loanRepo'
import {
  addEscrowEvent,
  deleteEscrowEvent,
  deleteEscrowItem,
  deleteLoanEventGuarded,
  listEscrowEvents,
  listEscrowItems,
  listEscrowRates,
  saveEscrowItem,
  saveEscrowSettings,
} from './escrowRepo'

useFileHost()

const { written: audit, restart: markAudit } = useAuditLog()
const row = loanAuditRow

describe('escrow items', () => {
  let loanId: number
  beforeAll(async () => {
    loanId = await saveLoan(loanInput())
  })

  it('adds, updates within its loan only, lists and deletes items with their audit rows', async () => {
    await saveEscrowItem(loanId, { description: 'Tax', payee: 'County', amountCents: 300_000, firstDueDate: '2024-11-01', frequency: 'annual' })
    await saveEscrowItem(loanId, { description: 'Insurance', payee: '', amountCents: 160_000, firstDueDate: '2024-06-15', frequency: 'semiannual' })
    const [insurance, tax] = await listEscrowItems(loanId)
    expect(tax).toEqual({ id: tax.id, description: 'Tax', payee: 'County', amountCents: 300_000, firstDueDate: '2024-11-01', frequency: 'annual' })
    expect(insurance.description).toBe('Insurance')

    const changed = { ...insurance, amountCents: 170_000, frequency: 'quarterly' as const }
    await saveEscrowItem(loanId, changed)
    // The same item saved under another loan's id changes nothing.
    await saveEscrowItem(loanId + 1000, { ...tax, amountCents: 1 })
    await deleteEscrowItem(tax.id)
    expect(await listEscrowItems(loanId)).toEqual([changed])
    expect(await audit()).toEqual([
      row('escrow_item_added', `{"loanId":${loanId},"description":"Tax","payee":"County","amountCents":300000,"firstDueDate":"2024-11-01","frequency":"annual"}`),
      row('escrow_item_added', `{"loanId":${loanId},"description":"Insurance","payee":"","amountCents":160000,"firstDueDate":"2024-06-15","frequency":"semiannual"}`),
      row('escrow_item_updated', JSON.stringify({ loanId, ...changed })),
      row('escrow_item_updated', JSON.stringify({ loanId: loanId + 1000, ...tax, amountCents: 1 })),
      row('escrow_item_deleted', String(tax.id)),
    ])
  })

  it('keeps the disbursements of a deleted item, without their item', async () => {
    await saveEscrowItem(loanId, { description: 'Water', payee: 'City', amountCents: 4_000, firstDueDate: '2024-05-01', frequency: 'monthly' })
    const item = (await listEscrowItems(loanId)).find((i) => i.description === 'Water')!
    await addEscrowEvent(loanId, { date: '2024-05-01', type: 'deposit', amountCents: 4_000 }, [])
    const paid = await addEscrowEvent(loanId, { date: '2024-05-01', type: 'disbursement', amountCents: 4_000, itemId: item.id, payee: 'City' }, [])
    expect((await listEscrowEvents(loanId)).find((e) => e.id === paid)?.item_id).toBe(item.id)
    await deleteEscrowItem(item.id)
    expect((await listEscrowEvents(loanId)).find((e) => e.id === paid)?.item_id).toBeNull()
  })
})

describe('escrow settings and rates', () => {
  let loanId: number
  beforeEach(async () => {
    loanId = await saveLoan(loanInput())
    await markAudit()
  })

  const settings = async () => {
    const loan = await getLoan(loanId)
    return [loan?.escrow_enabled, loan?.escrow_monthly_cents, loan?.escrow_cushion_months]
  }

  it.each([
    { change: {}, after: [0, 0, 0], rates: [] },
    { change: { enabled: true }, after: [1, 0, 0], rates: [] },
    { change: { cushionMonths: 2 }, after: [0, 0, 2], rates: [] },
    {
      change: { cushionMonths: 1, monthlyCents: 12_500, effective: '2024-03-15', enabled: true },
      after: [1, 12_500, 1],
      rates: [{ effective: '2024-03-15', cents: 12_500 }],
    },
    { change: { monthlyCents: 0, effective: '2024-01-15' }, after: [0, 0, 0], rates: [{ effective: '2024-01-15', cents: 0 }] },
  ])('applies $change and audits it as passed', async ({ change, after, rates }) => {
    await saveEscrowSettings(loanId, change)
    expect(await settings()).toEqual(after)
    expect(await listEscrowRates(loanId)).toEqual(rates)
    expect(await audit()).toEqual([row('escrow_settings', JSON.stringify({ loanId, ...change }))])
  })

  it('keeps one rate per date, the later amount winning, and lists rates oldest first', async () => {
    await saveEscrowSettings(loanId, { monthlyCents: 30_000, effective: '2024-07-01' })
    await saveEscrowSettings(loanId, { monthlyCents: 25_000, effective: '2024-01-15' })
    await saveEscrowSettings(loanId, { monthlyCents: 31_000, effective: '2024-07-01' })
    expect(await listEscrowRates(loanId)).toEqual([
      { effective: '2024-01-15', cents: 25_000 },
      { effective: '2024-07-01', cents: 31_000 },
    ])
    expect((await getLoan(loanId))?.escrow_monthly_cents).toBe(31_000)
  })

  it('dates a monthly amount without an effective date on the UTC calendar', async () => {
    const before = new Date().toISOString().slice(0, 10)
    await saveEscrowSettings(loanId, { monthlyCents: 9_900 })
    const after = new Date().toISOString().slice(0, 10)
    const [rate] = await listEscrowRates(loanId)
    expect([before, after]).toContain(rate.effective)
    expect(await audit()).toEqual([row('escrow_settings', `{"loanId":${loanId},"monthlyCents":9900}`)])
  })

  it('turning escrow off keeps the amount, the rates, the items and the escrow events', async () => {
    await saveEscrowSettings(loanId, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15', cushionMonths: 2 })
    await saveEscrowItem(loanId, { description: 'Tax', payee: '', amountCents: 1_000, firstDueDate: '2024-11-01', frequency: 'annual' })
    await addEscrowEvent(loanId, { date: '2024-01-20', type: 'deposit', amountCents: 5_000 }, [])
    await saveEscrowSettings(loanId, { enabled: false })
    expect(await settings()).toEqual([0, 25_000, 2])
    expect(await count('escrow_rates', loanId)).toBe(1)
    expect(await count('escrow_items', loanId)).toBe(1)
    expect(await count('escrow_events', loanId)).toBe(1)
  })

  it('applies none of the change when the rate row fails', async () => {
    const before = await settings()
    await expect(saveEscrowSettings(loanId, { enabled: true, monthlyCents: -1, effective: '2024-01-15' })).rejects.toMatch(/CHECK/)
    expect(await settings()).toEqual(before)
    expect(await audit()).toEqual([])
  })
})

describe('escrow events and the guard', () => {
  let loanId: number
  beforeEach(async () => {
    loanId = await saveLoan(loanInput())
    await markAudit()
  })

  // The loan's payment of 2024-02-20 carried 25,000 of escrow.
  const payments = (id = 1): LoanEvent[] => [{ id, date: '2024-02-20', type: 'payment', amountCents: 86_066, escrowCents: 25_000 }]
  const refusal = 'Escrow would go negative on 2024-03-01 ($-150.00). Deposit the shortage first.'
  const bill = { date: '2024-03-01', type: 'disbursement' as const, amountCents: 40_000, payee: 'County', memo: 'Tax' }

  it.each([
    ['deposit', { date: '2024-01-20', type: 'deposit', amountCents: 5_000, creditsInstallments: true, memo: 'prepaid' }, { item_id: null, payee: '', memo: 'prepaid', credits_installments: 1 }],
    ['disbursement', { date: '2024-02-21', type: 'disbursement', amountCents: 20_000, payee: 'Insurer', itemId: null }, { item_id: null, payee: 'Insurer', memo: '', credits_installments: 0 }],
    ['refund', { date: '2024-02-22', type: 'refund', amountCents: 1_000, creditsInstallments: false }, { item_id: null, payee: '', memo: '', credits_installments: 0 }],
  ] as const)('records a %s with its defaults and audits it as passed', async (type, event, stored) => {
    const id = await addEscrowEvent(loanId, event, payments())
    const [saved] = await listEscrowEvents(loanId)
    expect(saved).toMatchObject({ id, loan_id: loanId, date: event.date, type, amount_cents: event.amountCents, ...stored })
    expect(await audit()).toEqual([row(`escrow_${type}`, JSON.stringify({ loanId, ...event }))])
  })

  it('refuses a bill the balance cannot pay, writing no row and no audit row', async () => {
    await expect(addEscrowEvent(loanId, bill, payments())).rejects.toThrow(refusal)
    expect(await count('escrow_events', loanId)).toBe(0)
    expect(await audit()).toEqual([])
  })

  it('accepts a deposit on the day of the bill first, in either order of recording', async () => {
    // Bill first (a same-day payment portion covered it then), deposit after it.
    await addEscrowEvent(loanId, bill, [...payments(), { id: 2, date: '2024-03-01', type: 'payment', amountCents: 1, escrowCents: 15_000 }])
    await addEscrowEvent(loanId, { date: '2024-03-01', type: 'deposit', amountCents: 15_000 }, payments())
    // Deposit first, bill after it.
    const other = await saveLoan(loanInput())
    await addEscrowEvent(other, { date: '2024-03-01', type: 'deposit', amountCents: 15_000 }, payments())
    await addEscrowEvent(other, bill, payments())
    for (const id of [loanId, other]) expect((await listEscrowEvents(id)).map((e) => e.amount_cents).sort()).toEqual([15_000, 40_000])
  })

  it('takes a shortage deposited a day late, and refuses a refund that would take a balance lower', async () => {
    await addEscrowEvent(loanId, bill, [...payments(), { id: 2, date: '2024-03-01', type: 'payment', amountCents: 1, escrowCents: 15_000 }])
    // Without that payment the history is short from 2024-03-01: a deposit lowers no balance and is taken.
    await addEscrowEvent(loanId, { date: '2024-03-02', type: 'deposit', amountCents: 10_000 }, payments())
    await expect(
      addEscrowEvent(loanId, { date: '2024-04-01', type: 'refund', amountCents: 5_000 }, payments()),
    ).rejects.toThrow('Escrow would go negative on 2024-04-01 ($-100.00). Deposit the shortage first.')
    expect((await listEscrowEvents(loanId)).map((e) => e.type)).toEqual(['disbursement', 'deposit'])
  })

  it('takes a deposit over a history that went short while escrow was off', async () => {
    const id = await addLoanEvent(loanId, { date: '2024-02-20', type: 'payment', amountCents: 86_066, escrowCents: 10_000 })
    await addEscrowEvent(loanId, { ...bill, amountCents: 5_000 }, await listLoanEvents(loanId))
    // With escrow off a payment goes unguarded: the history is then short by 50.00 from the bill on.
    await saveEscrowSettings(loanId, { enabled: false })
    await deleteLoanEvent(id)
    await saveEscrowSettings(loanId, { enabled: true })
    await addEscrowEvent(loanId, { date: '2024-06-01', type: 'deposit', amountCents: 2_000 }, await listLoanEvents(loanId))
    expect((await listEscrowEvents(loanId)).map((e) => [e.type, e.amount_cents])).toEqual([
      ['disbursement', 5_000],
      ['deposit', 2_000],
    ])
  })

  it('refuses deleting the deposit that funds a bill, and deletes the bill', async () => {
    const deposit = await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 15_000 }, payments())
    const paid = await addEscrowEvent(loanId, bill, payments())
    await markAudit()
    await expect(deleteEscrowEvent(loanId, deposit, payments())).rejects.toThrow(refusal)
    expect(await count('escrow_events', loanId)).toBe(2)
    expect(await audit()).toEqual([])
    await deleteEscrowEvent(loanId, paid, payments())
    expect((await listEscrowEvents(loanId)).map((e) => e.id)).toEqual([deposit])
    expect(await audit()).toEqual([row('escrow_event_deleted', String(paid))])
  })

  it('deletes an escrow event only within the loan whose history was guarded', async () => {
    const other = await saveLoan(loanInput())
    const deposit = await addEscrowEvent(other, { date: '2024-02-01', type: 'deposit', amountCents: 40_000 }, [])
    await addEscrowEvent(other, bill, [])
    await markAudit()
    await deleteEscrowEvent(loanId, deposit, [])
    expect(await count('escrow_events', other)).toBe(2)
    expect(await audit()).toEqual([])
  })

  it('audits no delete of an escrow event that does not exist', async () => {
    const gone = await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 100 }, [])
    await deleteEscrowEvent(loanId, gone, [])
    await deleteEscrowEvent(loanId, gone, [])
    expect(await audit()).toEqual([
      row('escrow_deposit', JSON.stringify({ loanId, date: '2024-02-01', type: 'deposit', amountCents: 100 })),
      row('escrow_event_deleted', String(gone)),
    ])
  })

  describe('written at once', () => {
    const shortBy100 = 'Escrow would go negative on 2024-03-01 ($-100.00). Deposit the shortage first.'
    const bill200 = { ...bill, amountCents: 20_000 }

    const outcomes = (settled: PromiseSettledResult<unknown>[]) =>
      settled.map((s) => (s.status === 'fulfilled' ? 'written' : s.reason instanceof Error ? s.reason.message : String(s.reason))).sort()

    it('accepts one of two bills that the balance pays only once, and refuses the other', async () => {
      await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 30_000 }, [])
      const settled = await Promise.allSettled([addEscrowEvent(loanId, bill200, []), addEscrowEvent(loanId, bill200, [])])
      expect(outcomes(settled)).toEqual([shortBy100, 'written'])
      expect((await listEscrowEvents(loanId)).map((e) => e.amount_cents)).toEqual([30_000, 20_000])
      // The refusal does not hold up the loan's next write.
      await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 1 }, [])
      expect(await count('escrow_events', loanId)).toBe(3)
    })

    it('deletes only one of two deposits that each alone could go', async () => {
      const a = await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 20_000 }, [])
      const b = await addEscrowEvent(loanId, { date: '2024-02-02', type: 'deposit', amountCents: 20_000 }, [])
      const paid = await addEscrowEvent(loanId, bill200, [])
      const settled = await Promise.allSettled([deleteEscrowEvent(loanId, b, []), deleteEscrowEvent(loanId, a, [])])
      expect(outcomes(settled)).toEqual([shortBy100.replace('$-100.00', '$-200.00'), 'written'])
      // Calls of one loan run in the order they were made: the first delete went through.
      expect((await listEscrowEvents(loanId)).map((e) => e.id)).toEqual([a, paid])
    })

    it("pays a bill from a payment's escrow portion or deletes the payment, not both", async () => {
      const payment = await addLoanEvent(loanId, { date: '2024-02-15', type: 'payment', amountCents: 1_000, memo: '', escrowCents: 20_000 })
      const events = await listLoanEvents(loanId)
      const settled = await Promise.allSettled([addEscrowEvent(loanId, bill200, events), deleteLoanEventGuarded(loanId, payment, events)])
      expect(outcomes(settled)).toEqual([shortBy100.replace('$-100.00', '$-200.00'), 'written'])
      expect((await listLoanEvents(loanId)).map((e) => e.id)).toEqual([payment])
      expect(await count('escrow_events', loanId)).toBe(1)
      // Without the bill the payment goes.
      await deleteEscrowEvent(loanId, (await listEscrowEvents(loanId))[0].id, events)
      await deleteLoanEventGuarded(loanId, payment, events)
      expect(await listLoanEvents(loanId)).toEqual([])
    })
  })

  it('lists a loan\'s escrow events by date, then id', async () => {
    const b = await addEscrowEvent(loanId, { date: '2024-02-10', type: 'deposit', amountCents: 100 }, [])
    const a = await addEscrowEvent(loanId, { date: '2024-02-01', type: 'deposit', amountCents: 100 }, [])
    const c = await addEscrowEvent(loanId, { date: '2024-02-10', type: 'refund', amountCents: 50 }, [])
    expect((await listEscrowEvents(loanId)).map((e) => e.id)).toEqual([a, b, c])
  })
})
