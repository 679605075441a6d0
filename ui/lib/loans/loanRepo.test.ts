// The loan repository against the real host core: statements, cascades and audit rows.
import { beforeAll, describe, expect, it } from 'vitest'
import { useFileHost } from '../../test/fileHost'
import { loanAuditRow, useAuditLog } from '../../test/audit'
import { count, loanInput } from '../../test/loanData'
import { workedLoanRow, workedTerms } from './loan/fixtures/worked'
import type { LoanRow } from './loan/types'
import {
  addLoanEvent,
  deleteLoan,
  deleteLoanEvent,
  getLoan,
  listLoanEvents,
  listLoans,
  loanColumns,
  loanTerms,
  saveLoan,
  setLoanStatus,
} from './loanRepo'
import { addEscrowEvent, saveEscrowItem, saveEscrowSettings } from './escrowRepo'
import { exec, query } from '../core/repo'

useFileHost()

const { written: audit, restart: markAudit } = useAuditLog()
const row = loanAuditRow

describe('loans', () => {
  it('inserts a loan with the schema defaults and audits its id and borrower', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Grace Hopper', day_count: 'actual/365' }))
    expect(await audit()).toEqual([row('loan_created', `loan ${id} Grace Hopper`)])
    const loan = await getLoan(id)
    expect(loan).toMatchObject({
      id,
      borrower_name: 'Grace Hopper',
      principal_cents: 1_000_000,
      day_count: 'actual/365',
      status: 'active',
      escrow_enabled: 0,
      escrow_monthly_cents: 0,
      escrow_cushion_months: 0,
      contact_id: null,
    })
    expect(loan?.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    expect(loanTerms(loan!)).toEqual({ ...workedTerms, dayCount: 'actual/365' })
  })

  it('gives no terms for a day count the engine does not know, rather than guess one', () => {
    const row = { ...workedLoanRow, day_count: 'Actual/365' } as unknown as LoanRow
    expect(() => loanTerms(row)).toThrow(`Loan ${workedLoanRow.id} has an unknown day count: "Actual/365"`)
    expect(loanTerms(workedLoanRow)).toEqual(workedTerms)
  })

  it('updates every saved column by id, leaving status and escrow settings alone', async () => {
    const id = await saveLoan(loanInput())
    await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
    await setLoanStatus(id, 'closed')
    const contact = await exec("INSERT INTO contacts(name) VALUES('Linked')")
    const changed = loanInput({
      id,
      borrower_name: 'Renamed',
      address2: 'Apt 4',
      notes: 'n',
      principal_cents: 2_000_000,
      annual_rate_pct: 7.25,
      origination_date: '2024-03-01',
      first_payment_date: '2024-04-01',
      term_months: 24,
      payment_cents: 90_000,
      day_count: 'actual/365',
      contact_id: contact.lastInsertId,
    })
    await markAudit()
    expect(await saveLoan(changed)).toBe(id)
    expect(await audit()).toEqual([row('loan_updated', `loan ${id}`)])
    const loan = await getLoan(id)
    for (const c of loanColumns) expect(loan?.[c]).toEqual(changed[c])
    expect(loan).toMatchObject({ status: 'closed', escrow_enabled: 1, escrow_monthly_cents: 25_000 })
  })

  it('lists active loans before closed ones, each by borrower name in binary order', async () => {
    await exec('DELETE FROM loans')
    const ids: Record<string, number> = {}
    for (const name of ['bob', 'Zed', 'Alice', 'carol']) ids[name] = await saveLoan(loanInput({ borrower_name: name }))
    await markAudit()
    await setLoanStatus(ids.Alice, 'closed')
    await setLoanStatus(ids.carol, 'closed')
    await setLoanStatus(ids.carol, 'active')
    expect(await audit()).toEqual([])
    expect((await listLoans()).map((l) => [l.borrower_name, l.status])).toEqual([
      ['Zed', 'active'],
      ['bob', 'active'],
      ['carol', 'active'],
      ['Alice', 'closed'],
    ])
  })

  it('gives none for a missing loan', async () => {
    expect(await getLoan(999_999)).toBeNull()
  })

  it('deletes a loan with all its records and audits the row as it was, with every record', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Gone' }))
    await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 86_066, escrowCents: 25_000 })
    await addLoanEvent(id, { date: '2024-03-15', type: 'extra_principal', amountCents: 1_000, memo: 'extra' })
    await saveEscrowItem(id, { description: 'Tax', payee: 'County', amountCents: 10_000, firstDueDate: '2024-11-01', frequency: 'annual' })
    await saveEscrowSettings(id, { monthlyCents: 25_000, effective: '2024-01-15' })
    await addEscrowEvent(id, { date: '2024-01-20', type: 'deposit', amountCents: 5_000 }, [])
    const before = await getLoan(id)
    const stored = {
      loan_events: await query('SELECT * FROM loan_events WHERE loan_id=$1 ORDER BY id', [id]),
      escrow_items: await query('SELECT * FROM escrow_items WHERE loan_id=$1', [id]),
      escrow_events: await query('SELECT * FROM escrow_events WHERE loan_id=$1', [id]),
      escrow_rates: await query('SELECT * FROM escrow_rates WHERE loan_id=$1', [id]),
    }
    await markAudit()
    await deleteLoan(id)
    const [deleted] = await audit()
    expect(deleted.action).toBe('loan_deleted')
    expect(JSON.parse(deleted.detail)).toEqual({ ...before, ...stored })
    expect(stored.loan_events).toHaveLength(2)
    for (const list of Object.values(stored)) expect(list.length).toBeGreaterThan(0)
    expect(Object.keys(JSON.parse(deleted.detail))).toEqual([
      'id', ...loanColumns.slice(0, 16), 'status', 'created_at', 'escrow_enabled', 'escrow_monthly_cents', 'escrow_cushion_months', 'contact_id',
      'loan_events', 'escrow_items', 'escrow_events', 'escrow_rates',
    ])
    for (const table of ['loans', 'loan_events', 'escrow_items', 'escrow_events', 'escrow_rates'] as const)
      expect(await count(table, id)).toBe(0)
  })

  it('audits the delete of a missing loan with an empty detail', async () => {
    await deleteLoan(999_999)
    expect(await audit()).toEqual([row('loan_deleted', '')])
  })

  it('refuses what the schema refuses and audits nothing then', async () => {
    await expect(saveLoan(loanInput({ principal_cents: 0 }))).rejects.toMatch(/CHECK constraint failed/)
    await expect(saveLoan(loanInput({ day_count: 'Actual/365' as never }))).rejects.toMatch(/CHECK constraint failed/)
    expect(await audit()).toEqual([])
  })
})

describe('loan events', () => {
  let loanId: number
  beforeAll(async () => {
    loanId = await saveLoan(loanInput())
  })

  it('stores an event with its defaults and audits the fields as passed', async () => {
    const id = await addLoanEvent(loanId, { type: 'advance', date: '2024-03-01', amountCents: 50_000 })
    expect(await audit()).toEqual([
      row('loan_event_added', `{"loanId":${loanId},"type":"advance","date":"2024-03-01","amountCents":50000}`),
    ])
    const [stored] = await query('SELECT * FROM loan_events WHERE id=$1', [id])
    expect(stored).toMatchObject({ loan_id: loanId, date: '2024-03-01', type: 'advance', amount_cents: 50_000, memo: '', escrow_cents: 0 })
  })

  it('lists events by date, then id, as LoanEvent records', async () => {
    const other = await saveLoan(loanInput())
    const late = await addLoanEvent(other, { date: '2024-03-15', type: 'payment', amountCents: 86_066, memo: 'late', escrowCents: 25_000 })
    const first = await addLoanEvent(other, { date: '2024-02-15', type: 'payment', amountCents: 86_066 })
    const extra = await addLoanEvent(other, { date: '2024-03-15', type: 'extra_principal', amountCents: 1_000, memo: 'x' })
    expect(await listLoanEvents(other)).toEqual([
      { id: first, date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '', escrowCents: 0 },
      { id: late, date: '2024-03-15', type: 'payment', amountCents: 86_066, memo: 'late', escrowCents: 25_000 },
      { id: extra, date: '2024-03-15', type: 'extra_principal', amountCents: 1_000, memo: 'x' , escrowCents: 0 },
    ])
  })

  it('deletes an event and audits the row as read, or an empty detail for a missing one', async () => {
    const id = await addLoanEvent(loanId, { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: 'check 12', escrowCents: 2_500 })
    const [before] = await query('SELECT * FROM loan_events WHERE id=$1', [id])
    await markAudit()
    await deleteLoanEvent(id)
    await deleteLoanEvent(id)
    expect(await audit()).toEqual([row('loan_event_deleted', JSON.stringify(before)), row('loan_event_deleted', '')])
    expect(Object.keys(before)).toEqual(['id', 'loan_id', 'date', 'type', 'amount_cents', 'memo', 'created_at', 'escrow_cents'])
    expect(await query('SELECT id FROM loan_events WHERE id=$1', [id])).toEqual([])
  })

  it('refuses an unknown type or a zero amount without an audit row', async () => {
    await expect(addLoanEvent(loanId, { date: '2024-02-15', type: 'escrow' as never, amountCents: 1 })).rejects.toMatch(/CHECK/)
    await expect(addLoanEvent(loanId, { date: '2024-02-15', type: 'payment', amountCents: 0 })).rejects.toMatch(/CHECK/)
    expect(await audit()).toEqual([])
  })
})
