// The window by keyboard alone: every control is reached by Tab (or
// Shift+Tab back to the sidebar) and followed with Enter; nothing is clicked.
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { beforeAll, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { saveLoan } from '../lib/loans/loanRepo'
import { ROUTING } from '../test/accountFixtures'
import { loanInput } from '../test/loanData'
import { scriptDialog, waitForOpenedPdfs } from './harness'
import { focusedName as keyName, press as pressKeys, tabTo as tabToKey } from './keys'
import { app, driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests()

let loanId = 0
beforeAll(async () => {
  setTransport(windowTransport(driver))
  loanId = await saveLoan(loanInput({ borrower_name: 'Margaret Hale' }))
})

const focusedName = () => keyName(driver)
const focusedTag = () => driver.executeScript<string>('return document.activeElement.tagName.toLowerCase()')
const focused = async () => [await focusedTag(), await focusedName()]

const press = (...keys: string[]) => pressKeys(driver, ...keys)
const tabTo = (name: string, backwards = false) => tabToKey(driver, name, backwards)

const rows = () => driver.executeScript<string[]>("return [...document.querySelectorAll('tbody tr')].map((tr) => tr.innerText.replace(/\\s+/g, ' ').trim())")
const status = () => driver.executeScript<string>("return document.querySelector('[role=\"status\"]')?.innerText.trim() ?? ''")
const address = () => driver.getCurrentUrl().then((url) => url.split('#')[1] ?? '/')

describe('the window by keyboard alone', () => {
  it('offers "Skip to content" at the first Tab, which goes to the page heading', async () => {
    await page.eventually(focused, ['h1', 'Dashboard'])
    await driver.executeScript('document.activeElement.blur()')
    await press(Key.TAB)
    expect(await focusedName()).toBe('Skip to content')
    await press(Key.ENTER)
    expect(await focused()).toEqual(['h1', 'Dashboard'])
  })

  it('moves the focus to the heading of the page a sidebar link opens', async () => {
    await tabTo('Loans', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Loans'])
  })

  it('opens a loan from the loans dashboard with Tab and Enter', async () => {
    await tabTo('Margaret Hale')
    await press(Key.ENTER)
    await page.eventually(address, `/loans/${loanId}`)
    await page.eventually(focused, ['h1', 'Loans'])
  })

  it('adds an account: the form is filled field by field and saved with Enter', async () => {
    await tabTo('Accounts', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Bank Accounts'])
    await tabTo('Add account')
    await press(Key.ENTER)
    for (const [field, text] of [
      ['Account nickname', 'Household'],
      ['Name', 'Ann Lee'],
      ['Bank name', 'First Prairie Bank'],
      ['Routing number', ROUTING],
      ['Account number', '44172093'],
      ['Confirm account number', '44172093'],
    ]) {
      await tabTo(field)
      await press(text)
    }
    await tabTo('Save')
    await press(Key.ENTER)
    // The form closes, handing the focus back to the button that opened it.
    await page.eventually(focused, ['button', 'Add account'])
    const firstRow = () => driver.executeScript<string>("return document.querySelector('tbody tr').innerText")
    await page.eventually(async () => (await firstRow()).includes('Household'), true)
  })

  it('writes a check and prints it at once', async () => {
    await tabTo('Write Check', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Write Check'])
    for (const [field, text] of [
      ['Pay to the order of', 'Lakeview Rentals'],
      ['Amount', '1200'],
      ['Memo', 'March rent'],
    ]) {
      await tabTo(field)
      await press(text)
    }
    await tabTo('Print now')
    await press(Key.ENTER)
    await page.eventually(status, 'Check #1001 printed. Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
  })

  it('voids the check in the register with a reason', async () => {
    await tabTo('Register', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Check Register'])
    await tabTo('Void')
    await press(Key.ENTER)
    await tabTo('Reason (optional)')
    await press('Written in error')
    await tabTo('Void')
    await press(Key.ENTER)
    await page.eventually(async () => (await rows()).map((row) => row.includes('Voided')), [true])
  })

  it('searches the register and hears that nothing matches', async () => {
    await tabTo('Search payee or memo')
    await press('Lakeview')
    await page.eventually(async () => (await rows()).length === 1 && (await rows())[0].includes('Lakeview Rentals'), true)
    await press(Key.CONTROL, 'a', Key.NULL, 'Nobody')
    await page.eventually(rows, ['No transactions match the search'])
  })

  it('adds a contact', async () => {
    await tabTo('Contacts', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Contacts'])
    await tabTo('New contact')
    await press(Key.ENTER)
    await tabTo('Name')
    await press('Thomas Wright')
    await tabTo('Save')
    await press(Key.ENTER)
    await page.eventually(async () => (await rows()).some((row) => row.includes('Thomas Wright')), true)
  })

  it('sets up a loan, which opens once created', async () => {
    await tabTo('Loans', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Loans'])
    await tabTo('New loan')
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'New loan'])
    await tabTo('Borrower name')
    await press('Thomas Wright')
    for (const [field, text] of [
      ['Principal', '12000'],
      ['Rate (% / yr)', '6'],
      ['Term (months)', '24'],
      ['Loan date', '03/01/2026'],
    ]) {
      await tabTo(field)
      await press(text)
    }
    await tabTo('Calculate')
    await press(Key.ENTER)
    await tabTo('Create loan')
    await press(Key.ENTER)
    await page.eventually(async () => /^\/loans\/\d+$/.test(await address()), true)
    expect(await address()).not.toBe(`/loans/${loanId}`)
    await page.eventually(focused, ['h1', 'Loans'])
  })

  it('records a payment on the open loan', async () => {
    // Past the loans tab of that name to the loan's own link, which brings the loan along.
    await tabTo('Accept payment')
    await tabTo('Accept payment')
    await press(Key.ENTER)
    await page.eventually(async () => (await address()).startsWith('/loans/payment?loan='), true)
    await page.eventually(focused, ['h1', 'Accept payment'])
    await tabTo('Name')
    await press('Harbor Lending LLC')
    await tabTo('Save')
    await press(Key.ENTER)
    await tabTo('Fill scheduled payment')
    await press(Key.ENTER)
    await tabTo('Record')
    await press(Key.ENTER)
    await tabTo('Record')
    await press(Key.ENTER)
    const received = () => driver.executeScript<string>("return document.querySelector('[data-result] p')?.textContent.trim() ?? ''")
    await page.eventually(received, '$531.85 received.')
  })

  it("prints the loans' statements", async () => {
    await tabTo('Statements', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Statements'])
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await tabTo('Print all statements')
    await press(Key.ENTER)
    await page.eventually(status, 'Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
    await waitForOpenedPdfs(app.home, before + 1)
  })

  it('backs up', async () => {
    await tabTo('Backup', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Backup & Restore'])
    await tabTo('Back up now…')
    await press(Key.ENTER)
    for (const field of ['Passphrase', 'Type it again']) {
      await tabTo(field)
      await press('correct horse battery staple')
    }
    const saved = join(app.home, 'keyboard-backup.qlrbak')
    scriptDialog(app, saved)
    await tabTo('Choose where to save…')
    await press(Key.ENTER)
    await page.eventually(status, `Backup saved to ${saved}`)
    expect(existsSync(saved)).toBe(true)
  })

})

// What keeps a table from fitting: a box that scrolls it sideways, or heading texts drawn over each other.
const tableFaults = () =>
  driver.executeScript<string[]>(`
    const faults = [];
    for (const table of document.querySelectorAll('table')) {
      const name = table.getAttribute('aria-label') || table.closest('[aria-labelledby]')?.id || 'table';
      for (let box = table.parentElement; box && box !== document.body; box = box.parentElement) {
        const overflow = getComputedStyle(box).overflowX;
        if ((overflow === 'auto' || overflow === 'scroll') && box.scrollWidth > box.clientWidth + 1) {
          faults.push(name + ' scrolls sideways by ' + (box.scrollWidth - box.clientWidth) + ' px');
          break;
        }
      }
      for (const row of table.querySelectorAll('thead tr')) {
        const texts = [...row.cells].map((cell) => {
          const range = document.createRange();
          range.selectNodeContents(cell);
          return [cell.innerText.trim(), range.getBoundingClientRect()];
        }).filter(([text]) => text !== '');
        for (let i = 1; i < texts.length; i++)
          if (texts[i - 1][1].right > texts[i][1].left + 0.5)
            faults.push(name + ': ' + texts[i - 1][0] + ' runs into ' + texts[i][0] + ' by ' + Math.ceil(texts[i - 1][1].right - texts[i][1].left) + ' px');
      }
    }
    return faults;`)

describe.each([960, 1024])('the window at %i px wide', (width) => {
  it.each([
    ['/loans', 'Loans'],
    ['/loans/2', 'Loans'],
    ['/transactions', 'Check Register'],
    ['/accounts', 'Bank Accounts'],
    ['/contacts', 'Contacts'],
    ['/loans/statements', 'Statements'],
  ])('shows every column of the tables of %s, their headings apart', async (route, title) => {
    await driver.manage().window().setRect({ width, height: 700 })
    await page.eventually(async () => (await driver.executeScript<number>('return window.innerWidth')) <= width, true)
    await page.go(route, title)
    // The columns settle once the rows are read and the card's width is measured.
    await page.eventually(tableFaults, [])
    await page.screenshot(`tables-${width}${route.replaceAll('/', '-')}`)
  })
})
