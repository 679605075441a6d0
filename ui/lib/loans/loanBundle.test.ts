// Loading one loan's stored records together, against the real host core.
import { describe, expect, it } from 'vitest'
import { useFileHost } from '../../test/fileHost'
import { loanInput } from '../../test/loanData'
import { workedTerms } from './loan/fixtures/worked'
import { seedPortfolio } from '../../test/loanPortfolio'
import { loadLoanBundle, loadLoanBundles } from './loanBundle'
import { addLoanEvent, getLoan, listLoans, saveLoan } from './loanRepo'
import { addEscrowEvent, saveEscrowItem, saveEscrowSettings } from './escrowRepo'
import { loadDashboardBundles, loanOverviews } from './loansDashboard'
import { receiptLines } from './receipt'

useFileHost()

describe('loadLoanBundle', () => {
  it('returns the loan with its terms, events, rates, items, escrow events and entries', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Ada', day_count: 'actual/365' }))
    // A second loan whose records must stay out of the first one's bundle.
    const other = await saveLoan(loanInput({ borrower_name: 'Other' }))
    for (const loanId of [other, id]) {
      await saveEscrowSettings(loanId, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15', cushionMonths: 1 })
      await saveEscrowSettings(loanId, { monthlyCents: 27_000, effective: '2024-07-15' })
    }
    await addLoanEvent(other, { date: '2024-02-15', type: 'payment', amountCents: 1 })
    const late = await addLoanEvent(id, { date: '2024-03-20', type: 'payment', amountCents: 86_066, escrowCents: 25_000 })
    const first = await addLoanEvent(id, { date: '2024-02-20', type: 'payment', amountCents: 86_066, memo: 'check 101', escrowCents: 25_000 })
    const extra = await addLoanEvent(id, { date: '2024-02-20', type: 'extra_principal', amountCents: 5_000 })
    await saveEscrowItem(id, { description: 'Tax', payee: 'County', amountCents: 40_000, firstDueDate: '2024-03-01', frequency: 'annual' })
    await saveEscrowItem(id, { description: 'Insurance', payee: 'Insurer', amountCents: 12_000, firstDueDate: '2024-02-01', frequency: 'quarterly' })
    const events = [
      { id: first, date: '2024-02-20', type: 'payment', amountCents: 86_066, memo: 'check 101', escrowCents: 25_000 },
      { id: extra, date: '2024-02-20', type: 'extra_principal', amountCents: 5_000, memo: '', escrowCents: 0 },
      { id: late, date: '2024-03-20', type: 'payment', amountCents: 86_066, memo: '', escrowCents: 25_000 },
    ] as const
    const deposit = await addEscrowEvent(id, { date: '2024-02-01', type: 'deposit', amountCents: 15_000, memo: 'Opening', creditsInstallments: true }, [...events])
    const bill = await addEscrowEvent(id, { date: '2024-03-01', type: 'disbursement', amountCents: 40_000, payee: 'County' }, [...events])

    const bundle = await loadLoanBundle(id)
    expect(bundle?.loan).toEqual(await getLoan(id))
    expect(bundle?.terms).toEqual({ ...workedTerms, dayCount: 'actual/365' })
    expect(bundle?.events).toEqual(events)
    expect(bundle?.rates).toEqual([{ effective: '2024-01-15', cents: 25_000 }, { effective: '2024-07-15', cents: 27_000 }])
    expect(bundle?.items.map((i) => [i.description, i.firstDueDate, i.frequency])).toEqual([
      ['Insurance', '2024-02-01', 'quarterly'],
      ['Tax', '2024-03-01', 'annual'],
    ])
    expect(bundle?.escrowEvs.map((e) => [e.id, e.loan_id, e.type, e.amount_cents, e.credits_installments])).toEqual([
      [deposit, id, 'deposit', 15_000, 1],
      [bill, id, 'disbursement', 40_000, 0],
    ])
    expect(bundle?.escrowEntries).toEqual([
      { date: '2024-02-20', kind: 'payment', description: 'Escrow portion of payment', cents: 25_000, key: `p${first}` },
      { date: '2024-03-20', kind: 'payment', description: 'Escrow portion of payment', cents: 25_000, key: `p${late}` },
      { date: '2024-02-01', kind: 'deposit', description: 'Opening', cents: 15_000, key: `e${deposit}`, credit: true },
      { date: '2024-03-01', kind: 'disbursement', description: 'Bill paid — County', cents: 40_000, key: `e${bill}`, credit: false },
    ])
  })

  it('returns empty lists for a loan without records, and none for a missing loan', async () => {
    const id = await saveLoan(loanInput())
    expect(await loadLoanBundle(id)).toMatchObject({ events: [], rates: [], items: [], escrowEvs: [], escrowEntries: [] })
    expect(await loadLoanBundle(999_999)).toBeNull()
  })
})

describe('loadLoanBundles', () => {
  it('gives every loan the bundle its own reads give, in the order of the loans passed', async () => {
    const portfolio = await seedPortfolio()
    const rows = await listLoans()
    const one = await Promise.all(rows.map((row) => loadLoanBundle(row.id)))
    expect(await loadLoanBundles(rows)).toEqual(one)
    // A bundle per loan asked for, in that order, and nothing of the others.
    const some = [portfolio.bare, portfolio.escrow, portfolio.closed].map((id) => rows.find((row) => row.id === id)!)
    expect(await loadLoanBundles(some)).toEqual(await Promise.all(some.map((row) => loadLoanBundle(row.id))))
    expect(await loadLoanBundles([])).toEqual([])
  })
})

describe('loadDashboardBundles', () => {
  it.each(['2024-02-25', '2024-03-05', '2024-04-20', '2031-06-01'])(
    'shows on %s what the loans read one by one show, receipts included',
    async (date) => {
      await seedPortfolio()
      const bundles = await Promise.all((await listLoans()).map((row) => loadLoanBundle(row.id)))
      const expected = loanOverviews(bundles.filter((b) => b !== null), date)
      const overviews = loanOverviews(await loadDashboardBundles(), date)
      expect(overviews).toEqual(expected)
      expect(overviews.map((o) => o.received)).toEqual(expected.map((o) => receiptLines(o.bundle.terms, o.bundle.events, o.bundle.escrowEntries, date)))
      expect(overviews.some((o) => o.received.length > 0)).toBe(true)
    },
  )
})
