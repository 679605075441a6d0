// @vitest-environment happy-dom
// The statements page over the real host core.
import { readFileSync } from 'node:fs'
import type { VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke } from '../lib/core/host'
import { saveLenderSettings, lenderDefaults } from '../lib/loans/lender'
import { addLoanEvent, listLoans, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { exec } from '../lib/core/repo'
import { today } from '../lib/core/today'
import { statementEntries, statementPeriodStart, statementsDocument } from '../lib/loans/statements'
import { useFileHost } from '../test/fileHost'
import { loanInput } from '../test/loanData'
import { mountPage, waitFor, type MountedPage } from '../test/mountPage'
import { settle } from '../test/settle'
import { extractText } from '../test/readPdf'
import StatementsPage from './StatementsPage.vue'

useFileHost()
let mounted: MountedPage | undefined

beforeEach(async () => {
  await exec('DELETE FROM loans')
  await saveLenderSettings(lenderDefaults())
})
afterEach(() => {
  vi.useRealTimers()
  mounted?.page.unmount()
  mounted = undefined
  document.body.innerHTML = ''
})

async function openPage(address = '/loans/statements'): Promise<VueWrapper> {
  mounted = await mountPage(StatementsPage, '/loans/statements', address)
  await settle()
  return mounted.page
}

const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!
const rows = (w: VueWrapper) => w.findAll('[data-test="statements"] tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))

async function openedPdfs(): Promise<string[]> {
  return invoke<string[]>('test:opened')
}

describe('statementPeriodStart', () => {
  it.each([
    ['2024-03-15', '2024-02-16'],
    ['2024-03-31', '2024-03-01'],
    ['2023-03-31', '2023-03-01'],
    ['2024-01-01', '2023-12-02'],
  ])('on %s the period starts %s', (date, start) => {
    expect(statementPeriodStart(date)).toBe(start)
  })
})

describe('StatementsPage', () => {
  it('opens on today with the period from the day after a month ago', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2024, 2, 31, 12))
    const w = await openPage()
    expect(w.get<HTMLInputElement>('#statements-date').element.value).toBe('2024-03-31')
    expect(w.get<HTMLInputElement>('#statements-from').element.value).toBe('2024-03-01')
    expect(w.get('h2').text()).toBe('0 statements for 2024-03-01 – 2024-03-31')
    expect(rows(w)).toEqual([['No active loans']])
    expect(button(w, 'Print statement').attributes('disabled')).toBeDefined()
  })

  it('lists active loans only, and the one chosen by the query', async () => {
    const a = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const b = await saveLoan(loanInput({ borrower_name: 'Blake' }))
    const closed = await saveLoan(loanInput({ borrower_name: 'Casey' }))
    await setLoanStatus(closed, 'closed')
    await addLoanEvent(a, { date: '2024-02-20', type: 'payment', amountCents: 86_066, memo: '' })
    const w = await openPage()
    await w.get('#statements-from').setValue('2024-02-16')
    await w.get('#statements-date').setValue('2024-03-15')
    await waitFor(() => rows(w).length === 2 && rows(w)[0][3] === '$860.66', 'both statements')
    expect(w.get('h2').text()).toBe('2 statements for 2024-02-16 – 2024-03-15')
    expect(w.findAll('#statements-loan option').map((o) => o.text())).toEqual([
      'All active loans (2)',
      `Avery — L-${String(a).padStart(4, '0')}`,
      `Blake — L-${String(b).padStart(4, '0')}`,
    ])
    expect(rows(w).map((r) => r[0])).toEqual(['Avery', 'Blake'])
    expect(button(w, 'Print all statements').exists()).toBe(true)
    mounted!.page.unmount()
    const chosen = await openPage(`/loans/statements?loan=${closed}`)
    expect(rows(chosen)).toEqual([['No active loans']])
  })

  it('asks for the lender name first, then prints one statement under its own name', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const w = await openPage(`/loans/statements?loan=${id}`)
    await w.get('#statements-from').setValue('2024-02-16')
    await w.get('#statements-date').setValue('2024-03-15')
    await waitFor(() => rows(w)[0]?.[0] === 'Avery', 'the statement')
    await button(w, 'Print statement').trigger('click')
    expect(w.get('[role="alert"]').text()).toBe('Set your name under "From" first')
    const before = (await openedPdfs()).length
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    mounted!.page.unmount()
    const again = await openPage(`/loans/statements?loan=${id}`)
    await again.get('#statements-from').setValue('2024-02-16')
    await again.get('#statements-date').setValue('2024-03-15')
    await button(again, 'Print statement').trigger('click')
    const opened = await waitFor(async () => {
      const paths = await openedPdfs()
      return paths.length > before && paths
    }, 'the statement PDF')
    expect(opened.at(-1)).toMatch(new RegExp(`/statement-L-${String(id).padStart(4, '0')}-2024-03-15-\\d+\\.pdf$`))
    expect(again.find('[role="alert"]').exists()).toBe(false)
    await waitFor(() => again.find('[role="status"]').exists(), 'the print message')
    expect(again.get('[role="status"]').text()).toBe('Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
  })

  it('prints every active loan into one document, one statement after another', async () => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    for (const name of ['Avery', 'Blake', 'Casey']) await saveLoan(loanInput({ borrower_name: name }))
    const w = await openPage()
    await w.get('#statements-from').setValue('2024-02-16')
    await w.get('#statements-date').setValue('2024-03-15')
    await waitFor(() => rows(w).length === 3, 'three statements')
    const before = (await openedPdfs()).length
    await button(w, 'Print all statements').trigger('click')
    const opened = await waitFor(async () => {
      const paths = await openedPdfs()
      return paths.length > before && paths
    }, 'the statements PDF')
    const path = opened.at(-1)!
    expect(path).toMatch(/\/statements-2024-03-15-\d+\.pdf$/)
    // Each statement starts a page of its own: the borrower's name heads pages 1, 2 and 3.
    const pages = await extractText(new Uint8Array(readFileSync(path)))
    expect(pages).toHaveLength(3)
    pages.forEach((texts, i) => {
      expect(texts).toContain('LOAN STATEMENT')
      expect(texts).toContain(['Avery', 'Blake', 'Casey'][i])
    })
  })
})

describe('statementsDocument', () => {
  it('counts the statements as it draws them', async () => {
    for (const name of ['Avery', 'Blake', 'Casey']) await saveLoan(loanInput({ borrower_name: name }))
    const loans = await listLoans()
    const entries = await statementEntries(loans, 0, { ...lenderDefaults(), name: 'Pat Lender' }, '2024-02-16', '2024-03-15')
    const counted: string[] = []
    const { doc } = await statementsDocument(entries, '2024-03-15', '2024-03-15', (done, total) => counted.push(`${done} of ${total}`))
    expect(counted).toEqual(['1 of 3', '2 of 3', '3 of 3'])
    expect(doc.getNumberOfPages()).toBe(3)
  })
})

describe('StatementsPage: a new visit and the dates it prints', () => {
  it('starts afresh when only the query changes: a loan\'s link, then the tab', async () => {
    const a = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await saveLoan(loanInput({ borrower_name: 'Blake' }))
    const w = await openPage(`/loans/statements?loan=${a}`)
    expect(rows(w).map((r) => r[0])).toEqual(['Avery'])
    await w.get('#statements-date').setValue('2024-03-20')
    await w.get('#statements-from').setValue('2024-03-01')
    await settle()
    await mounted!.router.push('/loans/statements')
    await settle()
    expect(w.get<HTMLSelectElement>('#statements-loan').element.value).toBe('0')
    expect(w.get<HTMLInputElement>('#statements-date').element.value).toBe(today())
    expect(w.get<HTMLInputElement>('#statements-from').element.value).toBe(statementPeriodStart(today()))
    expect(rows(w).map((r) => r[0])).toEqual(['Avery', 'Blake'])
  })

  it.each([
    ['#statements-date', 'Enter the statement date'],
    ['#statements-from', 'Enter the period start'],
  ])('prints nothing with %s emptied, and says so', async (input, message) => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const w = await openPage()
    const before = (await openedPdfs()).length
    await w.get(input).setValue('')
    await settle()
    await button(w, 'Print statement').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe(message)
    expect(await openedPdfs()).toHaveLength(before)
  })

  it('makes no statement for a loan made after the statement date, and says so', async () => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    // Made on 2024-01-15 and on 2023-01-15.
    const late = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await saveLoan(loanInput({ borrower_name: 'Blake', origination_date: '2023-01-15', first_payment_date: '2023-02-15' }))
    const w = await openPage()
    await w.get('#statements-from').setValue('2023-01-01')
    await w.get('#statements-date').setValue('2023-12-31')
    await waitFor(() => rows(w).length === 1 && rows(w)[0][0] === 'Blake', 'the one loan made by then')
    expect(w.get('[data-test="period-problem"]').text()).toBe(
      `Avery — L-${String(late).padStart(4, '0')} was made on 2024-01-15, after the statement date 2023-12-31: it has no statement for this period`,
    )
    mounted!.page.unmount()
    const chosen = await openPage(`/loans/statements?loan=${late}`)
    await chosen.get('#statements-from').setValue('2023-01-01')
    await chosen.get('#statements-date').setValue('2023-12-31')
    await settle()
    expect(rows(chosen)).toEqual([['No active loans']])
    expect(chosen.get('[data-test="period-problem"]').text()).toContain('was made on 2024-01-15')
    expect(button(chosen, 'Print statement').attributes('disabled')).toBeDefined()
  })

  it('makes no statement for a period that runs backwards, and says so', async () => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const w = await openPage()
    await w.get('#statements-date').setValue('2024-05-01')
    await w.get('#statements-from').setValue('2024-06-01')
    await settle()
    expect(rows(w)).toEqual([['No active loans']])
    expect(w.get('[data-test="period-problem"]').text()).toBe(
      'The period starts on 2024-06-01, after its statement date 2024-05-01: choose a start on or before it',
    )
    expect(button(w, 'Print statement').attributes('disabled')).toBeDefined()
    await w.get('#statements-from').setValue('2024-04-02')
    await waitFor(() => rows(w)[0]?.[0] === 'Avery', 'the statement once the period runs forwards')
    expect(w.find('[data-test="period-problem"]').exists()).toBe(false)
  })

  it('says on a statement dated before the last due date that its amount due is what is owed on that date', async () => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    for (let month = 2; month <= 12; month++)
      await addLoanEvent(id, { date: `2024-${String(month).padStart(2, '0')}-15`, type: 'payment', amountCents: 86_066, memo: '' })
    const w = await openPage(`/loans/statements?loan=${id}`)
    await w.get('#statements-from').setValue('2024-11-21')
    await w.get('#statements-date').setValue('2024-12-20')
    await waitFor(() => rows(w)[0]?.[5] === '$860.71', 'the statement')
    const before = (await openedPdfs()).length
    await button(w, 'Print statement').trigger('click')
    const opened = await waitFor(async () => {
      const paths = await openedPdfs()
      return paths.length > before && paths
    }, 'the statement PDF')
    const [texts] = await extractText(new Uint8Array(readFileSync(opened.at(-1)!)))
    // Printed after its date, the statement names the date its payoff is measured at.
    const payoff = texts.slice(texts.indexOf('Payoff amount on 2024-12-20')).find((t) => t.startsWith('$'))!
    expect(payoff).toMatch(/^\$857\.\d\d$/)
    expect(texts).toContain(`Amount due is owed on 2025-01-15; payoff on 2024-12-20 ${payoff}`)
  })

  it('lists the date the money fell due for a loan past its term', async () => {
    // Twelve due dates from 2024-02-15 to 2025-01-15, nothing paid.
    await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const w = await openPage()
    expect(rows(w)[0][4]).toBe('2025-01-15')
  })
})
