// The address book in the real window: routes, sidebar, the form with the
// phone input, the quick filter, editing and deleting through the dialog.
import { statSync } from 'node:fs'
import { By } from 'selenium-webdriver'
import { describe, expect, it } from 'vitest'
import { byText, fieldLabelled } from './page'
import { insertContacts } from './seedContacts'
import { driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests()

// The form gives its name field the focus when it opens.
async function openForm(button: By): Promise<void> {
  await page.click(button)
  const name = await page.find(fieldLabelled('Name'))
  await page.eventually(() => driver.executeScript<boolean>('return document.activeElement === arguments[0]', name), true)
}

const pageArea = () => driver.executeScript<string>('return document.querySelector("main").innerText.trim()')

const marked = () =>
  driver.executeScript<string[]>(
    'return [...document.querySelectorAll("nav a[aria-current=page]")].map((a) => a.textContent.trim())',
  )

const names = () =>
  driver.executeScript<string[]>('return [...document.querySelectorAll("tbody tr")].map((tr) => tr.cells[0].innerText)')

const seed = (contacts: string[][]) => insertContacts(driver, contacts)

describe('contacts in the real window', () => {
  it('starts on the dashboard and marks only its entry', async () => {
    expect(await driver.getTitle()).toBe('Quillory')
    await page.find(byText('h1', 'Dashboard'))
    expect(await marked()).toEqual(['Dashboard'])
    const sidebar = await driver.findElement(By.css('aside')).getText()
    expect(sidebar).toContain('Quillory')
    expect(sidebar).toContain('Check Printing & Register')
    expect(sidebar).toContain('Local data · SQLite')
    const entries = await driver.executeScript<string[]>(
      'return [...document.querySelectorAll("aside nav a")].map((a) => a.textContent.trim())',
    )
    expect(entries).toEqual([
      'Dashboard',
      'Write Check',
      'Print Queue',
      'Register',
      'Loans',
      'Contacts',
      'Accounts',
      'Paper Config',
      'Backup',
      'Updates',
    ])
  })

  it('opens Contacts from the sidebar and marks only that entry', async () => {
    await page.click(By.xpath("//nav//a[normalize-space()='Contacts']"))
    await page.find(byText('h1', 'Contacts'))
    expect(await driver.getCurrentUrl()).toBe('quillory://localhost/index.html#/contacts')
    expect(await marked()).toEqual(['Contacts'])
    expect(await page.find(By.css('header p')).then((p) => p.getText())).toBe(
      '0 saved · used for check payees and loan borrowers',
    )
    expect(await driver.getTitle()).toBe('Quillory')
  })

  it('adds a contact, the phone formatting itself digit by digit', async () => {
    await openForm(byText('button', 'New contact'))
    await page.typeInto(fieldLabelled('Name'), 'Margaret Hale')
    await page.typeInto(fieldLabelled('Address'), '14 Harbor Lane')
    await page.typeInto(By.css('input[placeholder="City"]'), 'Portland')
    await page.typeInto(By.css('input[placeholder="State"]'), 'MEX')
    const phone = await page.find(fieldLabelled('Phone'))
    const shown: string[] = []
    for (const digit of '5558675309') {
      await phone.sendKeys(digit)
      shown.push(await page.value(phone))
    }
    expect(shown).toEqual([
      '(5',
      '(55',
      '(555',
      '(555) 8',
      '(555) 86',
      '(555) 867',
      '(555) 867-5',
      '(555) 867-53',
      '(555) 867-530',
      '(555) 867-5309',
    ])
    await page.click(byText('button', 'Save'))
    await page.eventually(names, ['Margaret Hale'])
    expect(await driver.findElement(By.css('tbody tr')).getText()).toContain('14 Harbor Lane · Portland, ME')
    expect(await driver.findElement(By.css('tbody tr')).getText()).toContain('(555) 867-5309')
    expect(await page.find(By.css('header p')).then((p) => p.getText())).toMatch(/^1 saved/)
  })

  it('refuses a name of blanks', async () => {
    await openForm(byText('button', 'New contact'))
    await page.typeInto(fieldLabelled('Name'), '   ')
    await page.click(byText('button', 'Save'))
    expect(await page.find(By.css('[role="alert"]')).then((e) => e.getText())).toBe('Name is required')
    await page.click(byText('button', 'Cancel'))
    expect(await names()).toEqual(['Margaret Hale'])
  })

  it('finds the contact by a fragment of its phone number', async () => {
    await seed([['Northwind Traders', '', '', 'Seattle', 'WA', '', '(206) 555-0100', '', '']])
    await driver.navigate().refresh()
    await page.eventually(names, ['Margaret Hale', 'Northwind Traders'])
    await page.typeInto(By.css('input[type="search"]'), '675-30')
    await page.eventually(names, ['Margaret Hale'])
    await page.typeInto(By.css('input[type="search"]'), 'no such contact')
    await page.eventually(names, ['No matches'])
    await page.typeInto(By.css('input[type="search"]'), '')
    await page.eventually(names, ['Margaret Hale', 'Northwind Traders'])
  })

  it('edits the contact', async () => {
    await openForm(By.xpath("//tr[td[1][normalize-space()='Margaret Hale']]//button[normalize-space()='Edit']"))
    const name = await page.find(fieldLabelled('Name'))
    expect(await page.value(name)).toBe('Margaret Hale')
    await page.typeInto(fieldLabelled('Name'), 'Margaret Hale-Thornton')
    await page.typeInto(fieldLabelled('Email'), 'm.hale@example.test')
    await page.click(byText('button', 'Save'))
    await page.eventually(names, ['Margaret Hale-Thornton', 'Northwind Traders'])
    expect(await driver.findElement(By.css('tbody tr')).getText()).toContain('m.hale@example.test')
  })

  it('deletes the contact after the confirm dialog', async () => {
    await page.click(By.xpath("//tr[td[1][normalize-space()='Margaret Hale-Thornton']]//button[normalize-space()='Delete']"))
    const dialog = await page.find(By.css('[role="dialog"]'))
    expect(await dialog.getText()).toContain('Delete this contact?')
    expect(await dialog.getText()).toContain('Margaret Hale-Thornton will be removed from the contact list.')
    await page.screenshot('contacts-delete')
    await dialog.findElement(By.xpath(".//button[normalize-space()='Delete']")).click()
    await page.eventually(names, ['Northwind Traders'])
    expect(await driver.findElements(By.css('[role="dialog"]'))).toHaveLength(0)
  })

  it('saves an e-mail that is not a valid address, as contacts copied from loans may hold', async () => {
    await openForm(By.xpath("//tr[td[1][normalize-space()='Northwind Traders']]//button[normalize-space()='Edit']"))
    const keyboard = await (await page.find(fieldLabelled('Email'))).getAttribute('inputmode')
    await page.typeInto(fieldLabelled('Email'), 'orders at northwind')
    await page.click(byText('button', 'Save'))
    // The web view's own address check would keep the form open.
    await page.eventually(async () => (await driver.findElements(By.css('form'))).length, 0)
    expect(await driver.findElement(By.css('tbody tr')).getText()).toContain('orders at northwind')
    expect(keyboard).toBe('email')
  })

  it('shows an empty page area for /loans/abc', async () => {
    await driver.executeScript('location.hash = "#/loans/abc"')
    await page.eventually(pageArea, '')
    expect(await marked()).toEqual([])
    await driver.executeScript('location.hash = "#/contacts"')
    await page.find(byText('h1', 'Contacts'))
    expect(await marked()).toEqual(['Contacts'])
  })

  it('saves a screenshot of the page', async () => {
    await seed([
      ['Abernathy & Cole LLP', '200 Market St', 'Suite 1400', 'San Francisco', 'CA', '94105', '(415) 555-0142', 'billing@abernathycole.test', ''],
      ['Brightline Electric', '88 Industrial Pkwy', '', 'Dayton', 'OH', '45402', '(937) 555-0118', 'service@brightline.test', ''],
      ['Carmen Ruiz', '5 Willow Ct', '', 'Austin', 'TX', '78704', '(512) 555-0177', 'carmen.ruiz@example.test', 'Borrower'],
      ['City of Lakewood Utilities', 'PO Box 261', '', 'Lakewood', 'CO', '80226', '(303) 555-0190', '', ''],
      ['Daniel Okafor', '42 Elm Street', 'Apt 3B', 'Providence', 'RI', '02903', '(401) 555-0163', 'dokafor@example.test', ''],
      ['Greenfield Landscaping', '', '', 'Boise', 'ID', '', '(208) 555-0125', '', ''],
    ])
    await driver.navigate().refresh()
    await page.eventually(async () => (await names()).length, 7)
    const shot = await page.screenshot('contacts-page')
    await page.click(By.xpath("//tr[td[1][normalize-space()='Carmen Ruiz']]//button[normalize-space()='Edit']"))
    await page.find(fieldLabelled('Name'))
    await page.screenshot('contacts-form')
    expect(statSync(shot).size).toBeGreaterThan(10_000)
  })
})
