// @vitest-environment happy-dom
// The loans dashboard over the real host core and its database.
import type { VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Router } from 'vue-router'
import { mountPage } from '../test/mountPage'
import { settle } from '../test/settle'
import { useFileHost } from '../test/fileHost'
import { loanInput } from '../test/loanData'
import { addLoanEvent, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { loadDashboardBundles, loanOverviews } from '../lib/loans/loansDashboard'
import { exec } from '../lib/core/repo'
import { today } from '../lib/core/today'
import LoansDashboardPage from './LoansDashboardPage.vue'

// Every read goes to the real host; a test may hold one back, or count the replays.
vi.mock('../lib/loans/loansDashboard', async (original) => {
  const real = await original<typeof import('../lib/loans/loansDashboard')>()
  return { ...real, loadDashboardBundles: vi.fn(real.loadDashboardBundles), loanOverviews: vi.fn(real.loanOverviews) }
})

useFileHost()

let page: VueWrapper | undefined
let router: Router
beforeEach(async () => {
  await exec('DELETE FROM loans')
})
afterEach(() => {
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

async function openPage(): Promise<VueWrapper> {
  const mounted = await mountPage(LoansDashboardPage, '/loans', '/loans')
  page = mounted.page
  router = mounted.router
  await settle()
  return page
}

const asOf = (w: VueWrapper) => w.get('#loans-as-of')
async function setDate(w: VueWrapper, date: string) {
  await asOf(w).setValue(date)
  await settle()
}
// The card's lines, joined by "|".
const card = (w: VueWrapper, name: string) =>
  w.findAll(`[data-card="${name}"] > div`).map((line) => line.text()).join('|')
const tables = (w: VueWrapper) => w.findAll('table')
const cells = (w: VueWrapper, table: number) =>
  tables(w)[table].findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))

// The worked loan: 10,000.00 at 6 % from 2024-01-15, 860.66 a month from 2024-02-15.
async function seed() {
  const ada = await saveLoan(loanInput({ borrower_name: 'Ada' }))
  for (const date of ['2024-02-15', '2024-03-15']) await addLoanEvent(ada, { date, type: 'payment', amountCents: 86_066 })
  const ben = await saveLoan(loanInput({ borrower_name: 'Ben', annual_rate_pct: 6.5 }))
  const cy = await saveLoan(loanInput({ borrower_name: 'Cy' }))
  await addLoanEvent(cy, { date: '2024-02-15', type: 'payment', amountCents: 86_066 })
  await setLoanStatus(cy, 'closed')
  return { ada, ben, cy }
}

describe('LoansDashboardPage', () => {
  it('invites the first loan and shows zero figures without loans', async () => {
    const w = await openPage()
    expect((asOf(w).element as HTMLInputElement).value).toBe(today())
    expect(card(w, 'active')).toBe('Active loans|0')
    expect(card(w, 'principal')).toBe('Principal outstanding|$0.00')
    expect(card(w, 'past-due')).toBe('Past due|$0.00|0 loans')
    expect(card(w, 'due-soon')).toBe('Due in next 30 days|$0.00|0 payments')
    expect(card(w, 'received')).toBe(`Received in ${today().slice(0, 4)}|$0.00|$0.00 interest`)
    expect(cells(w, 0)).toEqual([['No loans yet. Create the first one.']])
    expect(cells(w, 1)).toEqual([['No payments received yet']])
  })

  it('lists every loan as of the date, active ones first, with their figures', async () => {
    const { ada, ben, cy } = await seed()
    const w = await openPage()
    await setDate(w, '2024-03-20')
    expect(cells(w, 0)).toEqual([
      ['Ada', '6%', '$8,374.63', '$8,381.61', '2024-04-15', '$860.66', '', 'current', 'Accept paymentStatement'],
      ['Ben', '6.5%', '$10,000.00', '$10,117.36', '2024-04-15', '$2,581.98', '$1,721.32', 'past due', 'Accept paymentStatement'],
      ['Cy', '6%', '$9,189.34', '$9,242.94', '2024-04-15', '', '$860.66', 'closed', 'Accept paymentStatement'],
    ])
    expect(card(w, 'active')).toBe('Active loans|2')
    expect(card(w, 'principal')).toBe('Principal outstanding|$18,374.63')
    expect(card(w, 'past-due')).toBe('Past due|$1,721.32|1 loan')
    expect(w.get('[data-card="past-due"]').classes()).toContain('ring-red-300')
    expect(card(w, 'due-soon')).toBe('Due in next 30 days|$3,442.64|2 payments')
    expect(card(w, 'received')).toBe('Received in 2024|$2,581.98|$145.95 interest')
    expect(cells(w, 1).map((r) => r.slice(0, 4))).toEqual([
      ['2024-03-15', 'Ada', 'Payment', '$860.66'],
      ['2024-02-15', 'Ada', 'Payment', '$860.66'],
      ['2024-02-15', 'Cy', 'Payment', '$860.66'],
    ])
    const links = w.findAll(`tr[data-loan="${ben}"] a`).map((a) => a.attributes('href'))
    expect(links).toEqual([`/loans/${ben}`, `/loans/payment?loan=${ben}`, `/loans/statements?loan=${ben}`])
    expect(w.findAll('tbody tr[data-loan]').map((tr) => tr.attributes('data-loan'))).toEqual([ada, ben, cy].map(String))
  })

  it('opens a loan from its row, but the links keep their clicks', async () => {
    const { ben } = await seed()
    const w = await openPage()
    await w.get(`tr[data-loan="${ben}"] td`).trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe(`/loans/${ben}`)
    await router.push('/loans')
    await settle()
    const w2 = page!
    await w2.get(`tr[data-loan="${ben}"] a[href^="/loans/payment"]`).trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe(`/loans/payment?loan=${ben}`)
  })

  // The keyboard's way in: the borrower's name is a link, which Enter follows.
  it('opens a loan through the link on its borrower name', async () => {
    const { ben } = await seed()
    const w = await openPage()
    const link = w.get(`tr[data-loan="${ben}"] td:first-child a`)
    expect(link.text()).toBe('Ben')
    await link.trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe(`/loans/${ben}`)
  })

  it('hides what came after an earlier date and goes back to today', async () => {
    await seed()
    const w = await openPage()
    await setDate(w, '2024-02-01')
    expect(cells(w, 1)).toEqual([['No payments received yet']])
    expect(card(w, 'past-due')).toBe('Past due|$0.00|0 loans')
    await w.findAll('button').find((b) => b.text() === 'Today')!.trigger('click')
    await settle()
    expect((asOf(w).element as HTMLInputElement).value).toBe(today())
  })

  it('ends with the figures of the date in the input when the first read answers after the date changed', async () => {
    await seed()
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const real = vi.mocked(loadDashboardBundles).getMockImplementation()!
    vi.mocked(loadDashboardBundles).mockImplementationOnce(async () => {
      const bundles = await real()
      await held
      return bundles
    })
    const mounted = await mountPage(LoansDashboardPage, '/loans', '/loans')
    page = mounted.page
    await asOf(page).setValue('2024-02-01')
    await asOf(page).setValue('2024-03-20')
    await settle()
    release()
    await settle()
    expect(card(page, 'active')).toBe('Active loans|2')
    expect(cells(page, 1)).toHaveLength(3)
  })

  it('reads the records once a visit and replays them for every date', async () => {
    const { ada } = await seed()
    const w = await openPage()
    vi.mocked(loadDashboardBundles).mockClear()
    await setDate(w, '2024-02-01')
    expect(cells(w, 1)).toEqual([['No payments received yet']])
    // Written behind the page's back: the page shows it only once opened again.
    await addLoanEvent(ada, { date: '2024-01-20', type: 'payment', amountCents: 10_000 })
    await setDate(w, '2024-03-20')
    expect(cells(w, 1)).toHaveLength(3)
    expect(vi.mocked(loadDashboardBundles)).not.toHaveBeenCalled()
    await router.push('/loans/new')
    await router.push('/loans')
    await settle()
    await setDate(page!, '2024-03-20')
    expect(cells(page!, 1)).toHaveLength(4)
    expect(vi.mocked(loadDashboardBundles)).toHaveBeenCalledTimes(1)
  })

  it('reads again on the next date after a failed read', async () => {
    await seed()
    vi.mocked(loadDashboardBundles).mockRejectedValueOnce('database is locked')
    const errors: unknown[] = []
    const mounted = await mountPage(LoansDashboardPage, '/loans', '/loans', { onError: (err) => errors.push(err) })
    page = mounted.page
    await settle()
    expect(errors).toEqual(['database is locked'])
    expect(card(page, 'active')).toBe('Active loans|0')
    await setDate(page, '2024-03-20')
    expect(card(page, 'active')).toBe('Active loans|2')
  })
})

describe('LoansDashboardPage: loans not yet made, and dates being typed', () => {
  it('leaves a loan made after the as-of date out of that date\'s figures', async () => {
    await saveLoan(loanInput({ borrower_name: 'Ada' }))
    await saveLoan(loanInput({ borrower_name: 'Later', origination_date: '2024-06-01', first_payment_date: '2024-07-01' }))
    const w = await openPage()
    await setDate(w, '2024-03-01')
    expect(card(w, 'active')).toBe('Active loans|1')
    expect(card(w, 'principal')).toBe('Principal outstanding|$10,000.00')
    expect(cells(w, 0).map((r) => r[0])).toEqual(['Ada'])
    await setDate(w, '2024-06-01')
    expect(card(w, 'active')).toBe('Active loans|2')
  })

  it('loads nothing for the years passed through while a date is typed', async () => {
    await saveLoan(loanInput({ borrower_name: 'Ada' }))
    const w = await openPage()
    vi.mocked(loanOverviews).mockClear()
    for (const typing of ['', '0002-03-15', '0020-03-15', '0202-03-15']) await setDate(w, typing)
    expect(vi.mocked(loanOverviews)).not.toHaveBeenCalled()
    await setDate(w, '2024-03-15')
    expect(vi.mocked(loanOverviews).mock.calls.map(([, date]) => date)).toEqual(['2024-03-15'])
  })
})
