// @vitest-environment happy-dom
// The contacts page over the real host core and its database.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { settle } from '../test/settle'
import { useFileHost } from '../test/fileHost'
import { emptyContact, listContacts, saveContact, type Contact } from '../lib/contacts/contacts'
import { exec } from '../lib/core/repo'
import ContactsPage from './ContactsPage.vue'

useFileHost()

let page: VueWrapper | undefined
beforeEach(async () => {
  await exec('DELETE FROM contacts')
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

const add = (fields: Partial<Contact>) => saveContact({ ...emptyContact(), ...fields })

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

  it('edits and saves a contact whose e-mail is not a valid address, offering the e-mail keyboard', async () => {
    await add({ name: 'Bob', email: 'bob at example' })
    const w = await openPage()
    await button(w, 'Edit').trigger('click')
    const email = w.get('#' + CSS.escape(w.get('label[for$="-email"]').attributes('for')!)).element as HTMLInputElement
    expect(email.value).toBe('bob at example')
    // Nothing but the page's own rule may stop the save.
    expect((w.get('form').element as HTMLFormElement).checkValidity()).toBe(true)
    expect([email.type, email.inputMode]).toEqual(['text', 'email'])
    await w.get('form textarea').setValue('called')
    await w.get('form').trigger('submit')
    await settle()
    expect(w.find('form').exists()).toBe(false)
    expect(await listContacts()).toMatchObject([{ name: 'Bob', email: 'bob at example', notes: 'called' }])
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

describe('ContactsPage with a long book', () => {
  const BOOK = 300
  const VIEW_HEIGHT = 450
  const ROW_HEIGHT = 50
  const LIST_TOP = 200
  const name = (i: number) => `Contact ${String(i).padStart(3, '0')}`
  // Every third contact lives in Reno.
  const city = (i: number) => (i % 3 === 0 ? 'Reno' : 'Boise')

  beforeEach(async () => {
    const rows = Array.from({ length: BOOK }, (_, i) => [name(i), `${i} Main St`, '', city(i), 'NV', '', '', '', ''])
    const tuples = rows.map((_, r) => `(${Array.from({ length: 9 }, (_, k) => `$${r * 9 + k + 1}`).join(',')})`)
    await exec(`INSERT INTO contacts(name,address1,address2,city,state,zip,phone,email,notes) VALUES${tuples.join(',')}`, rows.flat())
  })

  // happy-dom lays nothing out: the page scrolls inside a box 450 pixels high,
  // the table's rows begin 200 pixels down its content and are 50 pixels high.
  async function openScrolled(): Promise<{ w: VueWrapper; scroller: HTMLElement }> {
    const scroller = document.createElement('div')
    scroller.style.overflowY = 'auto'
    Object.defineProperty(scroller, 'clientHeight', { value: VIEW_HEIGHT })
    document.body.append(scroller)
    const layout = Element.prototype.getBoundingClientRect
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      if (this === scroller) return new DOMRect(0, 0, 800, VIEW_HEIGHT)
      if (this.tagName === 'THEAD') return new DOMRect(0, LIST_TOP - 40 - scroller.scrollTop, 800, 40)
      return layout.call(this)
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (this.tagName === 'TR') return ROW_HEIGHT
      return this.tagName === 'TBODY' ? this.children.length * ROW_HEIGHT : 0
    })
    // As in a browser, a newly observed element reports its size once.
    class SizeReporter {
      constructor(private report: ResizeObserverCallback) {}
      observe(target: HTMLElement) {
        queueMicrotask(() =>
          this.report([{ target, borderBoxSize: [{ blockSize: target.offsetHeight, inlineSize: 800 }] } as unknown as ResizeObserverEntry], this as unknown as ResizeObserver),
        )
      }
      unobserve() {}
      disconnect() {}
    }
    vi.stubGlobal('ResizeObserver', SizeReporter)
    page = mount(ContactsPage, { attachTo: scroller })
    await settle()
    return { w: page, scroller }
  }

  const drawnRows = (w: VueWrapper) => w.findAll('tbody:not([aria-hidden]) tr')

  // Scrolls from the top to the end, collecting each drawn row under its row number.
  async function scrollThrough(w: VueWrapper, scroller: HTMLElement): Promise<string[]> {
    const seen = new Map<number, string>()
    const rowCount = Number(w.get('table').attributes('aria-rowcount'))
    for (let top = 0; !seen.has(rowCount); top += VIEW_HEIGHT) {
      expect(top).toBeLessThan(BOOK * 100)
      scroller.scrollTop = top
      scroller.dispatchEvent(new Event('scroll'))
      await flushPromises()
      const rows = drawnRows(w)
      const index = (row: (typeof rows)[number]) => Number(row.attributes('aria-rowindex')) - 2
      const first = index(rows[0])
      // Every row in view is drawn, at its place below the spacer...
      expect(first).toBeLessThanOrEqual(Math.max(0, Math.floor((top - LIST_TOP) / ROW_HEIGHT)))
      expect(index(rows.at(-1)!)).toBeGreaterThanOrEqual(
        Math.min(rowCount - 2, Math.floor((top + VIEW_HEIGHT - LIST_TOP - 1) / ROW_HEIGHT)),
      )
      const [firstBody] = w.findAll('tbody')
      const spacer = firstBody.attributes('aria-hidden') === 'true' ? firstBody.get('td').attributes('style') : 'none'
      expect(spacer).toBe(first > 0 ? `height: ${first * ROW_HEIGHT}px;` : 'none')
      // ...with a screenful of margin, never the whole book.
      expect(rows.length).toBeLessThan(80)
      // Striped rows keep their colours: the drawn part starts at an even row.
      expect(first % 2).toBe(0)
      for (const row of rows) {
        const cells = row.findAll('td').map((td) => td.text())
        expect(cells[4]).toBe('EditDelete')
        seen.set(Number(row.attributes('aria-rowindex')), cells[0])
      }
    }
    return [...seen.entries()].sort(([a], [b]) => a - b).map(([, text]) => text)
  }

  it('lists every contact, in order, as the list scrolls, and counts them all', async () => {
    const { w, scroller } = await openScrolled()
    expect(subtitle(w)).toMatch(/^300 saved/)
    expect(w.get('table').attributes('aria-rowcount')).toBe('301')
    expect(drawnRows(w)[0].find('td').text()).toBe(name(0))
    expect(await scrollThrough(w, scroller)).toEqual(Array.from({ length: BOOK }, (_, i) => name(i)))
  })

  it('shows the matches of a new filter, and the whole book again when it is cleared', async () => {
    const { w, scroller } = await openScrolled()
    const renoNames = Array.from({ length: BOOK }, (_, i) => i).filter((i) => city(i) === 'Reno').map(name)
    await filterBy(w, 'reno')
    expect(w.get('table').attributes('aria-rowcount')).toBe(String(renoNames.length + 1))
    expect(await scrollThrough(w, scroller)).toEqual(renoNames)

    scroller.scrollTop = 0
    await filterBy(w, 'Contact 29')
    expect(bodyRows(w).map((r) => r[0])).toEqual([...Array(10).keys()].map((i) => name(290 + i)))
    await filterBy(w, 'Contact 2999')
    expect(bodyRows(w)).toEqual([['No matches']])
    expect(subtitle(w)).toMatch(/^300 saved/)
    await filterBy(w, '')
    expect(drawnRows(w)[0].find('td').text()).toBe(name(0))
    expect(await scrollThrough(w, scroller)).toHaveLength(BOOK)
  })
})
