// @vitest-environment happy-dom
// The dashboard over the real host core: the backup reminder's 30-day
// boundary, the counts by status, the balances and the loans due within the
// seven-day cut-off.
import { mount, RouterLinkStub, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { newAccount } from '../test/accountFixtures'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { loanInput } from '../test/loanData'
import { seedPortfolio } from '../test/loanPortfolio'
import { addLoanEvent, listLoanEvents, listLoans, loanTerms, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { buildLedger } from '../lib/loans/loan'
import { exec, setLastBackup } from '../lib/core/repo'
import { formatMoney } from '../lib/core/money'
import { today } from '../lib/core/today'
import { dueCutoff } from '../lib/dashboard/dashboard'
import DashboardPage from './DashboardPage.vue'

// A count that fails when asked, every other read going to the host.
const failing = vi.hoisted(() => ({ status: null as string | null }))
vi.mock('../lib/register/register', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../lib/register/register')>()
  return {
    ...actual,
    countTransactions: (status: Parameters<typeof actual.countTransactions>[0]) =>
      status === failing.status ? Promise.reject(new Error(`no count of ${status}`)) : actual.countTransactions(status),
  }
})

useFileHost()

// Noon UTC, so the local date is the same day in every time zone near UTC.
const NOW = Date.parse('2026-03-10T12:00:00.000Z')

let page: VueWrapper | undefined
beforeEach(async () => {
  for (const table of ['transactions', 'accounts', 'loan_events', 'loans', 'settings']) await exec(`DELETE FROM ${table}`)
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(NOW)
})
afterEach(() => {
  failing.status = null
  vi.useRealTimers()
  page?.unmount()
  page = undefined
})

async function openPage(errorHandler?: (err: unknown) => void): Promise<VueWrapper> {
  page = mount(DashboardPage, { global: { stubs: { RouterLink: RouterLinkStub }, config: { errorHandler } } })
  // Done when the host has answered every read, the loans last of all.
  await settle()
  return page
}

/** Caption, figure and link of each card. */
const cards = (w: VueWrapper) =>
  w.findAll('.grid > .card').map((card) => card.findAll('div').map((div) => div.text()).concat(card.find('a').exists() ? [card.get('a').text()] : []))

const reminder = (w: VueWrapper) => w.text().includes('You have not backed up your data in the last 30 days.')

async function loan(firstPayment: string, fields: Parameters<typeof loanInput>[0] = {}) {
  return saveLoan(
    loanInput({
      principal_cents: 1_200_000,
      annual_rate_pct: 0,
      origination_date: '2026-01-15',
      first_payment_date: firstPayment,
      term_months: 12,
      payment_cents: 100_000,
      ...fields,
    }),
  )
}

describe('DashboardPage', () => {
  it('shows zeros, no reminder and the invitation when there is nothing yet', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Dashboard')
    expect(reminder(w)).toBe(false)
    expect(cards(w)).toEqual([
      ['Checks in print queue', '0', 'Open queue'],
      ['Printed, not yet cleared', '0'],
      ['Loans receivable', '$0.00', '0 payments due within 7 days'],
      ['Accounts', '0'],
    ])
    expect(w.text()).toContain('No accounts yet. Add your first bank account.')
    expect(w.findAllComponents(RouterLinkStub).map((link) => link.props('to'))).toEqual(['/queue', '/loans', '/accounts'])
  })

  it.each([
    ['no backup at all', null, true],
    ['a backup exactly 30 days old', NOW - 2_592_000_000, false],
    ['a backup 30 days and a millisecond old', NOW - 2_592_000_001, true],
    ['a backup yesterday', NOW - 86_400_000, false],
    ['a backup a minute in the future (the clock set back)', NOW + 60_000, true],
  ])('with a loan and no account, reminds of the backup after %s: %s', async (_, at, shows) => {
    await loan('2026-02-15')
    if (at !== null) await setLastBackup(new Date(at).toISOString())
    const w = await openPage()
    expect(reminder(w)).toBe(shows)
    if (shows) expect(w.findAllComponents(RouterLinkStub)[0].props('to')).toBe('/backup')
  })

  it('shows no reminder for a stored time that does not read as a time', async () => {
    await newAccount()
    await setLastBackup('last Tuesday')
    expect(reminder(await openPage())).toBe(false)
  })

  it('counts queued and printed checks over every account and lists the balances of the active ones', async () => {
    const main = await newAccount({ name: 'Operating', opening_balance_cents: 10_000, accountNumber: '55500011' })
    const old = await newAccount({ name: 'Closed Co', is_active: 0 })
    const low = await newAccount({ name: 'Petty', opening_balance_cents: 0, accountNumber: '55500022' })
    const add = (accountId: number, type: string, status: string, cents: number) =>
      exec('INSERT INTO transactions(account_id,type,date,amount_cents,status) VALUES($1,$2,$3,$4,$5)', [accountId, type, '2026-03-01', cents, status])
    await add(main, 'check', 'queued', 2_500)
    await add(main, 'withdrawal', 'voided', 9_999)
    await add(main, 'check', 'printed', 500)
    await add(old, 'check', 'queued', 100)
    await add(low, 'ach', 'cleared', 1_234)
    const w = await openPage()
    expect(cards(w).map((card) => card.slice(0, 2))).toEqual([
      ['Checks in print queue', '2'],
      ['Printed, not yet cleared', '1'],
      ['Loans receivable', '$0.00'],
      ['Accounts', '2'],
    ])
    const lines = w.findAll('li').map((li) => li.findAll('span').map((s) => s.text()))
    expect(lines).toEqual([
      ['Operating ···0011', '···0011', '$70.00'],
      ['Petty ···0022', '···0022', '$-12.34'],
    ])
    expect(w.findAll('li')[1].findAll('span')[2].classes()).toContain('text-red-700')
    expect(w.findAll('li')[0].findAll('span')[2].classes()).not.toContain('text-red-700')
  })

  it('adds the principal of active loans and counts the next instalments due by the cut-off', async () => {
    await loan('2026-03-16') // six days ahead: counts
    await loan('2026-03-17') // the cut-off day itself: counts
    await loan('2026-03-18') // eight days ahead
    await loan('2026-03-10') // due today and unpaid: the next one falls on 04-10
    const paid = await loan('2026-02-10', { principal_cents: 100_000, term_months: 1 })
    await addLoanEvent(paid, { date: '2026-02-10', type: 'payment', amountCents: 100_000, memo: '', escrowCents: 0 })
    const closed = await loan('2026-03-12')
    await setLoanStatus(closed, 'closed')
    const w = await openPage()
    expect(cards(w)[2]).toEqual(['Loans receivable', '$48,000.00', '2 payments due within 7 days'])
  })

  it('adds up what each loan read on its own gives: escrow, advances, closed loans, loans not yet made', async () => {
    await seedPortfolio()
    await loan('2026-03-14', { annual_rate_pct: 7.25 })
    let receivable = 0
    let due = 0
    for (const row of await listLoans()) {
      if (row.status !== 'active') continue
      const state = buildLedger(loanTerms(row), await listLoanEvents(row.id), { asOf: today() })
      receivable += state.principal
      if (state.nextDueDate !== null && state.nextDueDate <= dueCutoff(NOW)) due += 1
    }
    expect(receivable).toBeGreaterThan(1_200_000)
    expect(due).toBeGreaterThan(1)
    expect(cards(await openPage())[2]).toEqual(['Loans receivable', formatMoney(receivable), `${due} payments due within 7 days`])
  })

  it('reads all at once, yet a failing step fills none of the figures after it and is told once', async () => {
    const account = await newAccount({ opening_balance_cents: 10_000 })
    for (const status of ['queued', 'printed'])
      await exec('INSERT INTO transactions(account_id,type,date,amount_cents,status) VALUES($1,$2,$3,$4,$5)', [account, 'check', '2026-03-01', 100, status])
    await loan('2026-03-12')
    failing.status = 'printed'
    const errors: unknown[] = []
    const w = await openPage((err) => errors.push(err))
    expect(cards(w).map((card) => card.slice(0, 2))).toEqual([
      ['Checks in print queue', '1'],
      ['Printed, not yet cleared', '0'],
      ['Loans receivable', '$0.00'],
      ['Accounts', '1'],
    ])
    expect(reminder(w)).toBe(false)
    expect(errors).toEqual([new Error('no count of printed')])
  })

  it('writes the link in the singular for one payment due', async () => {
    await loan('2026-03-12')
    expect(cards(await openPage())[2]).toEqual(['Loans receivable', '$12,000.00', '1 payment due within 7 days'])
  })
})
