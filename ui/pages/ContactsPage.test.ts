// @vitest-environment happy-dom
// The contacts page over the real host core and its database.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startTestHost, type TestHost } from '../test/testHost'
import { emptyContact, listContacts, saveContact, type Contact } from '../lib/contacts'
import { exec } from '../lib/repo'
import ContactsPage from './ContactsPage.vue'

let host: TestHost
beforeAll(() => {
  host = startTestHost()
})
afterAll(async () => {
  await host.stop()
})

let page: VueWrapper | undefined
beforeEach(async () => {
  await exec('DELETE FROM contacts')
})
afterEach(() => {
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

const add = (fields: Partial<Contact>) => saveContact({ ...emptyContact(), ...fields })

// The bridge answers over a pipe, so wait for real time rather than microtasks.
async function settle() {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 10))
    await flushPromises()
  }
}

async function openPage(): Promise<VueWrapper> {
  page = mount(ContactsPage, { attachTo: document.body })
  await settle()
  return page
}

const subtitle = (w: VueWrapper) => w.get('header p').text()
const bodyRows = (w: VueWrapper) => w.findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!

async function filterBy(w: VueWrapper, text: string) {
  await w.get('input[type="search"]').setValue(text)
}

describe('ContactsPage', () => {
  it('invites contacts into an empty book', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Contacts')
    expect(subtitle(w)).toBe('0 saved · used for check payees and loan borrowers')
    expect(bodyRows(w)).toEqual([['No contacts yet. They are added as you write checks and create loans.']])
  })

  it('refuses a name of blanks with "Name is required" and saves nothing', async () => {
    const w = await openPage()
    await button(w, 'New contact').trigger('click')
    expect(button(w, 'New contact')).toBeUndefined()
    await w.get('form input').setValue('   ')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Name is required')
    expect(w.find('form').exists()).toBe(true)
    expect(await listContacts()).toEqual([])
  })

  it('saves a new contact with a bare ten-digit phone in the formatted form', async () => {
    await add({ name: 'Existing' })
    const w = await openPage()
    expect(subtitle(w)).toMatch(/^1 saved/)
    await button(w, 'New contact').trigger('click')
    await w.get('form input').setValue('  Rosa Diaz ')
    await w.get('input[type="tel"]').setValue('5551234567')
    await w.get('input[placeholder="City"]').setValue('Reno')
    await w.get('input[placeholder="State"]').setValue('NV')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.find('form').exists()).toBe(false)
    expect(subtitle(w)).toMatch(/^2 saved/)
    expect(bodyRows(w)).toEqual([
      ['Existing', '', '', '', 'EditDelete'],
      ['Rosa Diaz', 'Reno, NV', '(555) 123-4567', '', 'EditDelete'],
    ])
    expect((await listContacts())[1]).toMatchObject({ name: 'Rosa Diaz', phone: '(555) 123-4567' })
  })

  it('edits a copy: Cancel keeps the stored contact, Save replaces it', async () => {
    await add({ name: 'Old Name', notes: 'keep me' })
    const w = await openPage()
    await button(w, 'Edit').trigger('click')
    await w.get('form input').setValue('Changed')
    expect(bodyRows(w)[0][0]).toBe('Old Name')
    await button(w, 'Cancel').trigger('click')
    expect(w.find('form').exists()).toBe(false)
    expect((await listContacts())[0].name).toBe('Old Name')

    await button(w, 'Edit').trigger('click')
    await flushPromises()
    // Every opening of the form puts the focus in the name.
    expect(document.activeElement).toBe(w.get('form input').element)
    expect((w.get('form input').element as HTMLInputElement).value).toBe('Old Name')
    expect((w.get('textarea').element as HTMLTextAreaElement).value).toBe('keep me')
    await w.get('form input').setValue('New Name')
    await w.get('form').trigger('submit')
    await settle()
    expect(bodyRows(w).map((r) => r[0])).toEqual(['New Name'])
    expect(await listContacts()).toMatchObject([{ name: 'New Name', notes: 'keep me' }])
  })

  it('filters the loaded list by name, city, first address line, e-mail and phone digits', async () => {
    await add({ name: 'Ann 123', state: 'NV' })
    await add({ name: 'Bo', phone: '555 812 3000' })
    await add({ name: 'Cy', city: 'Reno', state: 'NV', zip: '89501' })
    await add({ name: 'Di', address1: '123 Oak', address2: 'Unit NV' })
    await add({ name: 'Ed', email: 'nv@mail.test' })
    const w = await openPage()
    const names = () => bodyRows(w).map((r) => r[0])
    await filterBy(w, '123')
    expect(names()).toEqual(['Ann 123', 'Bo', 'Di'])
    await filterBy(w, 'NV')
    expect(names()).toEqual(['Ed'])
    await filterBy(w, 'nothing like it')
    expect(bodyRows(w)).toEqual([['No matches']])
    expect(subtitle(w)).toMatch(/^5 saved/)
  })

  it('shows the address parts that are filled', async () => {
    await add({ name: 'A', zip: '89501' })
    await add({ name: 'B', address1: '1 Main St', address2: '  ', city: 'Reno', state: 'NV', zip: '89501' })
    await add({ name: 'C' })
    const w = await openPage()
    expect(bodyRows(w).map((r) => r[1])).toEqual(['89501', '1 Main St · Reno, NV 89501', ''])
  })

  it('asks before deleting, with the links counted, and keeps the linked rows', async () => {
    const id = await add({ name: 'Linked Co' })
    await add({ name: 'Loner' })
    const { lastInsertId: account } = await exec(
      "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) VALUES('Ops','Me','Bank','011000015','x','1234')",
    )
    await exec(
      "INSERT INTO transactions(account_id,type,check_number,date,payee,amount_cents,contact_id) VALUES($1,'check',7001,'2024-05-01','Linked Co',500,$2)",
      [account, id],
    )
    for (let i = 0; i < 2; i++)
      await exec(
        "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,origination_date,first_payment_date,term_months,payment_cents,contact_id) VALUES('Linked Co',100000,5,'2024-01-01','2024-02-01',12,8600,$1)",
        [id],
      )
    const w = await openPage()
    const dialogText = () => [...document.querySelectorAll('[role="dialog"] p')].map((p) => p.textContent!.trim())

    await w.findAll('tbody tr')[1].findAll('button')[1].trigger('click')
    await settle()
    expect(document.querySelector('[role="dialog"] h2')!.textContent).toBe('Delete this contact?')
    expect(dialogText()).toEqual(['Loner will be removed from the contact list.'])
    await button(w, 'Cancel').trigger('click')
    expect(document.querySelector('[role="dialog"]')).toBeNull()

    await w.findAll('tbody tr')[0].findAll('button')[1].trigger('click')
    await settle()
    expect(dialogText()).toEqual([
      'Linked Co will be removed from the contact list.',
      'It is linked to 1 check and 2 loans. Those keep the name and address they already have.',
    ])
    const confirm = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent!.trim() === 'Delete')!
    ;(confirm as HTMLButtonElement).click()
    await settle()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
    expect(bodyRows(w).map((r) => r[0])).toEqual(['Loner'])
    expect(subtitle(w)).toMatch(/^1 saved/)
  })
})
