// @vitest-environment happy-dom
// The new-loan page over the real host core and its database.
import type { VueWrapper } from '@vue/test-utils'
import { readFileSync } from 'node:fs'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Router } from 'vue-router'
import { mountPage } from '../test/mountPage'
import { settle } from '../test/settle'
import { useFileHost } from '../test/fileHost'
import { auditAfter, auditMark } from '../test/audit'
import { emptyContact, listContacts, saveContact, type Contact } from '../lib/contacts/contacts'
import { invoke } from '../lib/core/host'
import { finalInstallment, solvePayment, type LoanRow } from '../lib/loans/loan'
import { exec, query } from '../lib/core/repo'
import NewLoanPage from './NewLoanPage.vue'

useFileHost()

let page: VueWrapper | undefined
let router: Router
beforeEach(async () => {
  await exec('DELETE FROM loans')
  await exec('DELETE FROM contacts')
})
afterEach(() => {
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

async function openPage(): Promise<VueWrapper> {
  const mounted = await mountPage(NewLoanPage, '/loans/new', '/loans/new')
  page = mounted.page
  router = mounted.router
  await settle()
  return page
}

const field = (w: VueWrapper, label: string) => {
  const id = w.findAll('label').find((l) => l.text().startsWith(label))!.attributes('for')
  return w.get(`#${CSS.escape(id!)}`)
}
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!
const nameInput = (w: VueWrapper) => w.get('input[aria-label="Borrower name"]')
const loans = () => query<LoanRow>('SELECT * FROM loans ORDER BY id')

async function typeTerms(w: VueWrapper, principal: string, rate: string, term: number) {
  await field(w, 'Principal').setValue(principal)
  await field(w, 'Rate').setValue(rate)
  await field(w, 'Term').setValue(String(term))
  await field(w, 'Loan date').setValue('2026-03-05')
}

async function pickContact(w: VueWrapper, name: string) {
  await nameInput(w).trigger('focus')
  await settle()
  const option = [...document.body.querySelectorAll('li[role="option"]')].find((li) => li.textContent!.includes(name))!
  option.dispatchEvent(new Event('mousedown'))
  await settle()
}

const add = (fields: Partial<Contact>) => saveContact({ ...emptyContact(), ...fields })

describe('NewLoanPage', () => {
  it('calculates the payment, creates the loan with exactly that payment and opens it', async () => {
    const w = await openPage()
    expect(button(w, 'Calculate').attributes('disabled')).toBeDefined()
    await nameInput(w).setValue('Rosa Diaz')
    await typeTerms(w, '250,000', '6.25%', 360)
    await field(w, 'Interest method').setValue('actual/365')
    expect(field(w, 'First payment').element).toHaveProperty('value', '2026-04-05')
    await button(w, 'Calculate').trigger('click')
    const solved = solvePayment({
      principalCents: 25_000_000,
      annualRatePct: 6.25,
      originationDate: '2026-03-05',
      firstPaymentDate: '2026-04-05',
      termMonths: 360,
      paymentCents: 0,
      dayCount: 'actual/365',
    })
    expect((field(w, 'Monthly payment').element as HTMLInputElement).value).toBe((solved / 100).toFixed(2))
    const mark = await auditMark()
    await w.get('form').trigger('submit')
    await settle()
    const [loan] = await loans()
    expect(loan).toMatchObject({
      borrower_name: 'Rosa Diaz',
      principal_cents: 25_000_000,
      annual_rate_pct: 6.25,
      term_months: 360,
      payment_cents: solved,
      day_count: 'actual/365',
      origination_date: '2026-03-05',
      first_payment_date: '2026-04-05',
      status: 'active',
    })
    const contacts = await listContacts()
    expect(contacts.map((c) => c.name)).toEqual(['Rosa Diaz'])
    expect(loan.contact_id).toBe(contacts[0].id)
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['contact_created', 'loan_created'])
    expect(router.currentRoute.value.fullPath).toBe(`/loans/${loan.id}`)
  })

  it('creates one loan for two quick presses', async () => {
    const w = await openPage()
    await nameInput(w).setValue('Rosa Diaz')
    await typeTerms(w, '1000', '5', 12)
    await button(w, 'Calculate').trigger('click')
    void w.get('form').trigger('submit')
    void w.get('form').trigger('submit')
    await settle()
    expect(await loans()).toHaveLength(1)
  })

  it('refuses an incomplete loan with the first failing rule and stores nothing', async () => {
    const w = await openPage()
    await nameInput(w).setValue('   ')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Borrower name is required')
    await nameInput(w).setValue('Rosa Diaz')
    await typeTerms(w, '1000', '5', 12)
    await field(w, 'Monthly payment').setValue('12.345')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('An amount has at most two decimals')
    await field(w, 'Monthly payment').setValue('85,61')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Use a point for cents: 12.34')
    await field(w, 'Monthly payment').setValue('')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Enter the monthly payment, or click Calculate')
    expect(await loans()).toEqual([])
    expect(await listContacts()).toEqual([])
  })

  it('refuses an emptied loan date and keeps the first payment as it was', async () => {
    const w = await openPage()
    await nameInput(w).setValue('Rosa Diaz')
    await typeTerms(w, '1000', '5', 12)
    await field(w, 'Monthly payment').setValue('100')
    await field(w, 'Loan date').setValue('')
    expect((field(w, 'First payment').element as HTMLInputElement).value).toBe('2026-04-05')
    expect(button(w, 'Calculate').attributes('disabled')).toBeDefined()
    expect(w.text()).toContain('Enter the principal, rate, term and payment to preview')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Enter the loan date')
    expect(await loans()).toEqual([])
  })

  it('updates a picked contact with the street edited on the page and keeps its notes', async () => {
    const id = await add({ name: 'Dana Whitfield', address1: '12 Orchard Lane', city: 'Springfield', notes: 'Prefers email' })
    const w = await openPage()
    await pickContact(w, 'Dana Whitfield')
    expect((nameInput(w).element as HTMLInputElement).value).toBe('Dana Whitfield')
    expect((field(w, 'Address').element as HTMLInputElement).value).toBe('12 Orchard Lane')
    expect((field(w, 'Notes').element as HTMLTextAreaElement).value).toBe('')
    await field(w, 'Address').setValue('40 Mill Road')
    await field(w, 'Notes').setValue('Second mortgage')
    await typeTerms(w, '10000', '6', 12)
    await field(w, 'Monthly payment').setValue('860.66')
    await w.get('form').trigger('submit')
    await settle()
    const [loan] = await loans()
    expect([loan.contact_id, loan.address1, loan.notes]).toEqual([id, '40 Mill Road', 'Second mortgage'])
    const [contact] = await listContacts()
    expect([contact.id, contact.address1, contact.city, contact.notes]).toEqual([id, '40 Mill Road', 'Springfield', 'Prefers email'])
  })

  it('unlinks the contact when the name is retyped, keeps the copied address and goes by the name', async () => {
    const id = await add({ name: 'Dana Whitfield', address1: '12 Orchard Lane' })
    await add({ name: 'Someone Else' })
    const w = await openPage()
    await pickContact(w, 'Dana Whitfield')
    await nameInput(w).setValue('DANA WHITFIELD')
    expect((field(w, 'Address').element as HTMLInputElement).value).toBe('12 Orchard Lane')
    await field(w, 'Address').setValue('40 Mill Road')
    await field(w, 'Email').setValue('dana@example.test')
    await typeTerms(w, '10000', '6', 12)
    await field(w, 'Monthly payment').setValue('860.66')
    await w.get('form').trigger('submit')
    await settle()
    const [loan] = await loans()
    expect([loan.contact_id, loan.borrower_name, loan.address1]).toEqual([id, 'DANA WHITFIELD', '40 Mill Road'])
    const dana = (await listContacts()).find((c) => c.id === id)!
    // The name match fills only what the contact left empty.
    expect([dana.name, dana.address1, dana.email]).toEqual(['Dana Whitfield', '12 Orchard Lane', 'dana@example.test'])
    expect(await listContacts()).toHaveLength(2)
  })

  it('previews twelve payments, shows all on request, and prints the schedule as written', async () => {
    const w = await openPage()
    expect(w.text()).toContain('Enter the principal, rate, term and payment to preview the amortization schedule here.')
    expect(button(w, 'Print schedule').attributes('disabled')).toBeDefined()
    await typeTerms(w, '10000', '6', 24)
    await button(w, 'Calculate').trigger('click')
    const rows = () => w.findAll('tbody tr')
    expect(rows()).toHaveLength(12)
    expect(rows()[0].findAll('td').map((td) => td.text())).toEqual(['1', '2026-04-05', '443.21', '50.00', '393.21', '9,606.79'])
    await button(w, 'Show all 24 payments').trigger('click')
    expect(rows()).toHaveLength(24)
    expect(rows()[23].findAll('td')[1].text()).toBe('2028-03-05')
    expect(w.get('[data-card="final"]').text()).toBe('Final payment2028-03-0524 payments')
    await button(w, 'Show first 12').trigger('click')
    expect(rows()).toHaveLength(12)
    await button(w, 'Print schedule').trigger('click')
    await settle()
    const opened = await invoke<string[]>('test:opened')
    expect(opened).toHaveLength(1)
    expect(opened[0]).toMatch(/\/amortization-\d+\.pdf$/)
    expect(readFileSync(opened[0]).subarray(0, 5).toString()).toBe('%PDF-')
    expect(w.get('[role="status"]').text()).toBe('Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
    expect(await loans()).toEqual([])
  })
})

describe('NewLoanPage: payments Calculate cannot give', () => {
  it('fills no payment below a cent, says why, and creates nothing', async () => {
    const w = await openPage()
    await nameInput(w).setValue('Penny Small')
    await typeTerms(w, '0.01', '6', 12)
    await button(w, 'Calculate').trigger('click')
    expect(w.get('[role="alert"]').text()).toBe(
      'Calculate finds no monthly payment for these terms: the level payment is less than $0.01. Enter the monthly payment yourself.',
    )
    expect((field(w, 'Monthly payment').element as HTMLInputElement).value).toBe('')
    await w.get('form').trigger('submit')
    await settle()
    expect(await loans()).toEqual([])
  })

  it('finds the level payment of a first payment two years after the loan date, and creates the loan with it', async () => {
    const w = await openPage()
    await nameInput(w).setValue('Late Start')
    await typeTerms(w, '10000', '6', 12)
    await field(w, 'First payment').setValue('2028-03-05')
    await field(w, 'Interest method').setValue('actual/365')
    await button(w, 'Calculate').trigger('click')
    const typed = (field(w, 'Monthly payment').element as HTMLInputElement).value
    const payment = Math.round(Number(typed) * 100)
    const terms = {
      principalCents: 1_000_000,
      annualRatePct: 6,
      originationDate: '2026-03-05',
      firstPaymentDate: '2028-03-05',
      termMonths: 12,
      paymentCents: payment,
      dayCount: 'actual/365' as const,
    }
    // The solver alone stops at its bound, a tenth above the annuity figure, with a balloon after it.
    expect(solvePayment(terms)).toBe(94_673)
    expect(payment).toBeGreaterThan(94_673)
    expect(Math.abs(finalInstallment(terms, payment) - payment)).toBeLessThan(12)
    expect(w.find('[role="alert"]').exists()).toBe(false)
    await w.get('form').trigger('submit')
    await settle()
    expect((await loans()).map((l) => l.payment_cents)).toEqual([payment])
  })
})
