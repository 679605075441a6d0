// @vitest-environment happy-dom
// The write-check page over the real host core.
import { mount, RouterLinkStub, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { waitFor } from '../test/mountPage'
import { newAccount } from '../test/accountFixtures'
import { emptyContact, saveContact } from '../lib/contacts/contacts'
import { listTransactions } from '../lib/register/register'
import { setTransport } from '../lib/core/host'
import { exec } from '../lib/core/repo'
import WriteCheckPage from './WriteCheckPage.vue'

const host = useFileHost()

let page: VueWrapper | undefined
afterEach(async () => {
  setTransport(host().transport)
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
  await exec('DELETE FROM transactions')
  await exec('UPDATE accounts SET is_active=0')
})

async function openPage() {
  page = mount(WriteCheckPage, { attachTo: document.body, global: { stubs: { RouterLink: RouterLinkStub } } })
  await settle()
  return page
}

const input = (w: VueWrapper, label: string) => w.get(`input[aria-label="${label}"]`)
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!

describe('WriteCheckPage', () => {
  it('asks for a bank account instead of showing the check when there is none', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Write Check')
    expect(w.get('.card').text()).toBe('Add a bank account first.')
    expect(w.getComponent(RouterLinkStub).props('to')).toBe('/accounts')
    expect(w.find('[data-check]').exists()).toBe(false)
  })

  it('selects the default account, shows the first failing rule, then queues the check and clears the form', async () => {
    await newAccount({ name: 'A other' })
    const chosen = await newAccount({ name: 'Z default', is_default: 1, next_check_number: 5005 })
    const w = await openPage()
    expect(w.get('select').findAll('option').map((o) => o.text())).toEqual([
      expect.stringMatching(/^Z default ···/),
      expect.stringMatching(/^A other ···/),
    ])
    expect(w.get('[data-check-number]').text()).toBe('5005')
    await input(w, 'Pay to the order of').setValue('   ')
    await input(w, 'Amount').setValue('12')
    await button(w, 'Add to queue').trigger('click')
    expect(w.get('[role="alert"]').text()).toBe('Payee is required')

    await input(w, 'Pay to the order of').setValue('Gas Co')
    await input(w, 'Memo').setValue('March')
    await button(w, 'Add to queue').trigger('click')
    await settle()
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.get('[role="status"]').text()).toBe('Added to print queue.')
    expect([input(w, 'Pay to the order of'), input(w, 'Amount'), input(w, 'Memo')].map((i) => (i.element as HTMLInputElement).value)).toEqual(['', '', ''])
    expect(w.get('[data-check-number]').text()).toBe('5006')
    const [entry] = await listTransactions()
    expect(entry).toMatchObject({ account_id: chosen, check_number: 5005, payee: 'Gas Co', memo: 'March', status: 'queued' })
  })

  // Pasted from a decimal-comma locale, "1,00" once became a check of $100.00.
  it.each<[string, number | string]>([
    ['12.34', 1234],
    ['$1,234.56', 123456],
    [' 1 000 ', 100000],
    ['1,000', 100000],
    ['.5', 50],
    ['12.', 1200],
    ['1,00', 'Use a point for cents: 12.34'],
    ['12,34', 'Use a point for cents: 12.34'],
    ['$1 000,50', 'Use a point for cents: 12.34'],
    ['1.000,50', 'Use a point for cents: 12.34'],
    ['0.001', 'An amount has at most two decimals'],
    ['0', 'Enter an amount greater than zero'],
    ['-5', 'Enter an amount greater than zero'],
    ['abc', 'Enter an amount greater than zero'],
  ])('takes the typed amount %j as %j', async (typed, expected) => {
    await newAccount({ is_default: 1 })
    const w = await openPage()
    await w.get('input[type="checkbox"]').setValue(false)
    await input(w, 'Pay to the order of').setValue('Gas Co')
    await input(w, 'Amount').setValue(typed)
    await button(w, 'Add to queue').trigger('click')
    await settle()
    const rows = await listTransactions()
    if (typeof expected === 'number') {
      expect(w.find('[role="alert"]').exists()).toBe(false)
      expect(rows.map((row) => row.amount_cents)).toEqual([expected])
    } else {
      expect(w.get('[role="alert"]').text()).toBe(expected)
      expect(rows).toEqual([])
    }
  })

  it('forgets a picked contact once the payee is typed again', async () => {
    await newAccount({ is_default: 1 })
    await saveContact({ ...emptyContact(), name: 'Picked Payee' })
    const w = await openPage()
    await w.get('input[type="checkbox"]').setValue(false)
    const payee = input(w, 'Pay to the order of')
    await payee.trigger('focus')
    await payee.setValue('Pick')
    await settle()
    document.querySelector<HTMLElement>('[role=option]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await settle()
    await payee.setValue('Picked Payee Ltd')
    await input(w, 'Amount').setValue('5')
    await button(w, 'Add to queue').trigger('click')
    await settle()
    expect((await listTransactions())[0]).toMatchObject({ payee: 'Picked Payee Ltd', contact_id: null })
  })

  it('says a check whose PDF could not be opened is in the print queue, starts the form afresh and shows the next number', async () => {
    await newAccount({ is_default: 1, next_check_number: 2001 })
    setTransport(async (command, headers, body) => {
      if (command === 'plugin:opener|open_path') return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('no viewer for PDF files') }
      return host().transport(command, headers, body)
    })
    const w = await openPage()
    await input(w, 'Pay to the order of').setValue('Gas Co')
    await input(w, 'Amount').setValue('40')
    await button(w, 'Print now').trigger('click')
    await waitFor(() => w.find('[role="alert"]').exists())
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Check #2001 was added to the print queue, but it could not be printed: no viewer for PDF files')
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect([input(w, 'Pay to the order of'), input(w, 'Amount'), input(w, 'Memo')].map((i) => (i.element as HTMLInputElement).value)).toEqual(['', '', ''])
    expect(w.get('[data-check-number]').text()).toBe('2002')
    expect(await listTransactions()).toMatchObject([{ check_number: 2001, status: 'queued' }])
  })

  it('refuses an emptied date, and a check number already used, keeping the form and the number', async () => {
    const id = await newAccount({ is_default: 1, next_check_number: 3001 })
    await exec("INSERT INTO transactions(account_id,type,check_number,date,amount_cents,status) VALUES($1,'check',3001,'2026-03-05',100,'voided')", [id])
    const w = await openPage()
    await input(w, 'Pay to the order of').setValue('Gas Co')
    await input(w, 'Amount').setValue('40')
    await input(w, 'Date').setValue('')
    await button(w, 'Print now').trigger('click')
    expect(w.get('[role="alert"]').text()).toBe('Enter the check date')
    await input(w, 'Date').setValue('2026-03-06')
    await button(w, 'Print now').trigger('click')
    await waitFor(() => w.find('[role="alert"]').exists() && !button(w, 'Print now').attributes('disabled'))
    await settle()
    expect(w.get('[role="alert"]').text()).toBe(
      "Check number 3001 is already used in this account's register. Set the account's next check number to an unused one under Accounts.",
    )
    expect((input(w, 'Pay to the order of').element as HTMLInputElement).value).toBe('Gas Co')
    expect(w.get('[data-check-number]').text()).toBe('3001')
    expect(await listTransactions()).toHaveLength(1)
  })

  it('takes the last green text away when the next check is refused', async () => {
    await newAccount({ is_default: 1 })
    const w = await openPage()
    await input(w, 'Pay to the order of').setValue('Gas Co')
    await input(w, 'Amount').setValue('40')
    await button(w, 'Add to queue').trigger('click')
    await waitFor(() => w.find('[role="status"]').exists())
    await input(w, 'Pay to the order of').setValue('\u200b')
    await input(w, 'Amount').setValue('40')
    await button(w, 'Add to queue').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Payee is required')
    expect(w.find('[role="status"]').exists()).toBe(false)
  })
})
