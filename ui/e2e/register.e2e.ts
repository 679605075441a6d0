// A check writer's day in the real window: a bank account added by typing
// (a co-holder, a signature picked in the file dialog), its balance on the
// dashboard, a deposit in the register, two queued checks deleted together
// with their numbers given back, an entry voided, a printed check reprinted.
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { describe, expect, it } from 'vitest'
import { listAccounts, saveAccount } from '../lib/accounts/accounts'
import { accountForm, ROUTING } from '../test/accountFixtures'
import { today } from '../lib/core/today'
import { createTransaction, listTransactions, markPrinted, type NewTransaction } from '../lib/register/register'
import { dialogsShown, openedPdfs, outDir, scriptDialog, waitForOpenedPdfs } from './harness'
import { byText } from './page'
import { insertRows } from './seedRows'
import { app, driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests({ bridged: true })

const labelled = (label: string) =>
  By.xpath(`//*[(self::input or self::select) and @id=//label[normalize-space()=${JSON.stringify(label)}]/@for]`)

const eventually = <T>(read: () => Promise<T>, expected: T) => page.eventually(read, expected)
const find = (locator: By) => page.find(locator)
const click = async (locator: By) => (await find(locator)).click()
const typeInto = (locator: By, value: string) => page.typeInto(locator, value)
const screenshot = (name: string) => page.screenshot(name)

async function goTo(label: string, heading: string): Promise<void> {
  await click(By.xpath(`//nav//a[normalize-space()=${JSON.stringify(label)}]`))
  await find(byText('h1', heading))
}

const text = (css: string) => driver.executeScript<string>(`return document.querySelector(${JSON.stringify(css)})?.innerText.trim() ?? ''`)
// The element's words with white space run together, as one line.
const words = (css: string) =>
  driver.executeScript<string>(`return (document.querySelector(${JSON.stringify(css)})?.innerText ?? '').replace(/\\s+/g, ' ').trim()`)
const currentBalance = () => text('header .font-mono')

/** Date, number, description, payment, deposit, balance and status of each drawn register row. */
const registerRows = () =>
  driver.executeScript<string[][]>(
    `return [...document.querySelectorAll('tbody:not([aria-hidden]) tr')].map((tr) =>
       tr.cells.length === 1 ? [tr.cells[0].innerText.trim()] :
       [...tr.cells].slice(1, 9).filter((_, i) => i !== 2).map((td) => td.innerText.trim()))`,
  )

// The payee's cell is the fifth, or the third where the window is narrow.
const rowWith = (payee: string) => By.xpath(`//tbody/tr[td[contains(normalize-space(), ${JSON.stringify(payee)})]]`)
const rowButton = (payee: string, label: string) =>
  By.xpath(`//tbody/tr[td[contains(normalize-space(), ${JSON.stringify(payee)})]]//button[normalize-space()=${JSON.stringify(label)}]`)

const dialogText = () => text('[role="dialog"]')
const dialogLines = () =>
  driver.executeScript<string[]>(`return [...document.querySelectorAll('[role="dialog"] h2, [role="dialog"] p')].map((p) => p.innerText.trim())`)

function check(accountId: number, payee: string, amountCents: number): NewTransaction {
  return { accountId, type: 'check', date: today(), payee, memo: '', category: '', amountCents }
}

// A small signature drawn as a pen stroke.
function signaturePng(): string {
  const path = join(app.home, 'signature.png')
  execFileSync('convert', ['-size', '300x80', 'xc:white', '-stroke', 'navy', '-strokewidth', '3', '-fill', 'none',
    '-draw', 'bezier 10,60 60,5 110,75 160,25', '-draw', 'bezier 150,40 200,10 240,70 290,30', path])
  return path
}

describe('accounts, dashboard and register in the real window', () => {
  it('opens on the dashboard, which invites the first account', async () => {
    await find(byText('h1', 'Dashboard'))
    await eventually(async () => (await words('main')).includes('No accounts yet. Add your first bank account.'), true)
  })

  it('adds an account as a user would: typing, a co-holder and a signature picked in the file dialog', async () => {
    await goTo('Accounts', 'Bank Accounts')
    await eventually(() => text('tbody'), 'No accounts yet')
    await click(byText('button', 'Add account'))
    await typeInto(labelled('Account nickname'), 'Household')
    await typeInto(labelled('Name'), 'Ann Lee')
    await click(byText('button', '+ Add another account holder'))
    await typeInto(By.css('input[aria-label="Additional holder 1"]'), 'Bo Lee')
    await typeInto(labelled('Address'), '12 Elm St')
    await typeInto(By.css('input[aria-label="Holder city"]'), 'Springfield')
    await typeInto(By.css('input[aria-label="Holder state"]'), 'IL')
    await typeInto(By.css('input[aria-label="Holder ZIP"]'), '62701')
    await typeInto(labelled('Bank name'), 'First Prairie Bank')
    await typeInto(labelled('Bank web address'), 'firstprairie.example')
    await typeInto(labelled('Routing number'), ROUTING)
    await typeInto(labelled('Account number'), '4417-2093')
    await typeInto(labelled('Confirm account number'), '4417-2093')
    await typeInto(labelled('Opening balance'), '1,500.00')

    const png = signaturePng()
    scriptDialog(app, png)
    await click(byText('button', 'Choose image…'))
    const preview = await find(By.css('img[alt="Signature"]'))
    expect(await preview.getAttribute('src')).toBe(`data:image/png;base64,${readFileSync(png).toString('base64')}`)
    const [asked] = dialogsShown(app)
    expect(asked).toMatchObject({ kind: 'open', multiple: false, directory: false })
    expect(asked.filters.map((f) => f.extensions)).toEqual([['png', 'jpg', 'jpeg'], ['*']])

    await screenshot('accounts-form')
    await click(byText('button', 'Save'))
    await find(byText('button', 'Add account'))
    // The list is read again after the form closes.
    await eventually(async () => (await text('tbody tr')).includes('Household'), true)
    const row = await text('tbody tr')
    expect(row).toContain('Household')
    expect(row).toContain('Ann Lee and Bo Lee')
    expect(row).toContain('firstprairie.example ↗')
    expect(row).toContain('···2093')
    expect(row).toContain('1001')
    const [saved] = await listAccounts(true)
    expect(saved).toMatchObject({ opening_balance_cents: 150000, bank_website: 'https://firstprairie.example', account_last4: '2093' })
    expect(saved.signature_data_url).toMatch(/^data:image\/png;base64,/)
  })

  it('shows the account with its balance on the dashboard', async () => {
    await goTo('Dashboard', 'Dashboard')
    await eventually(() => words('main li'), 'Household ···2093 $1,500.00')
    expect(await words('.grid > .card:last-child')).toBe('Accounts 1')
  })

  it('adds a deposit in the register', async () => {
    await goTo('Register', 'Check Register')
    await eventually(currentBalance, '$1,500.00')
    expect(await registerRows()).toEqual([['No transactions yet']])
    await typeInto(By.css('input[aria-label="Description / payee"]'), 'Paycheck')
    await typeInto(By.css('input[aria-label="Amount"]'), '250')
    await click(byText('button', 'Add'))
    await eventually(async () => (await registerRows()).map((r) => r.slice(1)), [['', 'Paycheck', '', '250.00', '1,750.00', 'Pending']])
    expect(await currentBalance()).toBe('$1,750.00')
  })

  it('writes two checks into the queue, deletes them together and gives both numbers back', async () => {
    await goTo('Write Check', 'Write Check')
    for (const [payee, amount] of [['City Water', '42.10'], ['Garden Supply', '19.99']]) {
      await typeInto(By.css('[aria-label="Pay to the order of"]'), payee)
      await typeInto(By.css('[aria-label="Amount"]'), amount)
      await click(byText('button', 'Add to queue'))
      await eventually(() => text('[role="status"]'), 'Added to print queue.')
      await eventually(() => driver.executeScript<string>('return document.querySelector(\'[aria-label="Amount"]\').value'), '')
    }
    await goTo('Register', 'Check Register')
    await eventually(async () => (await registerRows()).map((r) => r[1]), ['1002', '1001', ''])
    for (const payee of ['City Water', 'Garden Supply']) await click(By.xpath(`//tbody/tr[td[5][normalize-space()='${payee}']]//input[@type='checkbox']`))
    await eventually(() => text('.bg-blue-50 span'), '2 selected')
    await click(byText('button', 'Delete selected'))
    await eventually(dialogLines, [
      'Delete 2 entries?',
      'This permanently removes them from the register and changes the balance. A copy is kept in the audit log.',
      'Unprinted check numbers 1002, 1001 will be freed for reuse if they are the latest issued.',
    ])
    await screenshot('register-delete')
    await (await find(By.css('[role="dialog"]'))).findElement(By.xpath(".//button[normalize-space()='Delete']")).click()
    await eventually(() => text('[role="status"] span'), 'Deleted 2. Check numbers 1002, 1001 can be used again.')
    expect(await registerRows()).toHaveLength(1)
    expect((await listAccounts(true))[0].next_check_number).toBe(1001)
  })

  it('voids an entry with a reason: struck through, its amount still shown, no balance changed by it', async () => {
    const [{ id }] = await listAccounts(true)
    const rent = await createTransaction(check(id, 'Lakeview Rentals', 120000))
    expect(rent.check_number).toBe(1001)
    await markPrinted([rent.id])
    await createTransaction({ ...check(id, 'Corner Grocery', 8642), type: 'withdrawal' })
    await driver.navigate().refresh()
    await eventually(currentBalance, '$463.58')
    await click(rowButton('Corner Grocery', 'Void'))
    expect(await dialogText()).toContain('Withdrawal to Corner Grocery for $86.42.')
    await typeInto(By.css('[role="dialog"] input'), 'Entered twice')
    await screenshot('register-void')
    await (await find(By.css('[role="dialog"]'))).findElement(By.xpath(".//button[normalize-space()='Void']")).click()
    await eventually(async () => (await registerRows())[0].slice(2), ['Corner Grocery', '86.42', '', '550.00', 'Voided'])
    const row = await find(rowWith('Corner Grocery'))
    expect(await driver.executeScript('return getComputedStyle(arguments[0].cells[4]).textDecorationLine', row)).toContain('line-through')
    // The balance after the voided entry is the one before it.
    expect((await registerRows())[1][5]).toBe('550.00')
    expect(await currentBalance()).toBe('$550.00')
    expect(await driver.findElements(rowButton('Corner Grocery', 'Clear'))).toHaveLength(0)
  })

  it('reprints the printed check: a PDF written and handed to the opener', async () => {
    await click(rowButton('Lakeview Rentals', 'Reprint'))
    const [opened] = await waitForOpenedPdfs(app.home, 1)
    expect(openedPdfs(app.home)).toEqual([opened])
    expect(opened).toMatch(new RegExp(`^${app.tempDir}/check-1001-reprint-\\d+\\.pdf$`))
    expect(existsSync(opened)).toBe(true)
    expect(readFileSync(opened).subarray(0, 5).toString()).toBe('%PDF-')
    const pdfText = execFileSync('pdftotext', ['-layout', opened, '-']).toString()
    expect(pdfText).toContain('Lakeview Rentals')
    expect(pdfText).toContain('1,200.00')
    copyFileSync(opened, join(outDir, 'check-1001-reprint.pdf'))
    expect(await text('[role="alert"]')).toBe('')
  })

  it('saves screenshots of the three pages', async () => {
    const [{ id }] = await listAccounts(true)
    await createTransaction({ ...check(id, 'Employer Inc payroll', 312_500), type: 'deposit' })
    await createTransaction({ ...check(id, 'Northern Electric', 13_480), type: 'ach' })
    const phone = await createTransaction({ ...check(id, 'Metro Phone', 6_450) })
    await markPrinted([phone.id])
    await createTransaction({ ...check(id, 'Dr. Patel', 15_000), memo: 'Invoice 2231' })
    await driver.navigate().refresh()
    await find(rowWith('Dr. Patel'))
    const register = await screenshot('register-page')
    await saveAccount(
      accountForm({ name: 'Savings Reserve', account_type: 'savings', holder_name: 'Lee Family Trust', bank_name: 'Harbor Credit Union',
        bank_website: 'https://harborcu.example', accountNumber: '88001234', next_check_number: 501, opening_balance_cents: 2_500_000 }),
    )
    await goTo('Accounts', 'Bank Accounts')
    await find(By.xpath("//tbody/tr[contains(., 'Harbor Credit Union')]"))
    const accounts = await screenshot('accounts-page')
    await goTo('Dashboard', 'Dashboard')
    await eventually(() => words('main li'), 'Household ···2093 $3,325.70')
    const dashboard = await screenshot('dashboard-page')
    for (const shot of [register, accounts, dashboard]) expect(statSync(shot).size).toBeGreaterThan(10_000)
  })
  it('reaches every row of a long register by the keyboard and by scrolling', async () => {
    const many = await saveAccount(accountForm({ name: 'Zz Long History', accountNumber: '77001122' }))
    const day = (i: number) => new Date(Date.UTC(2020, 0, 1) + i * 86_400_000).toISOString().slice(0, 10)
    await insertRows(driver, 'transactions', ['account_id', 'type', 'date', 'payee', 'amount_cents', 'status'],
      Array.from({ length: 300 }, (_, i) => [many, 'deposit', day(i), `Deposit ${i}`, 100 + i, 'pending']))
    await goTo('Register', 'Check Register')
    const account = await find(By.css('select[aria-label="Account"]'))
    await account.findElement(By.xpath("./option[normalize-space()='Zz Long History']")).click()
    await eventually(() => text('tbody:not([aria-hidden]) tr td:nth-child(5)'), 'Deposit 299')
    expect(await driver.executeScript('return document.querySelector("table").getAttribute("aria-rowcount")')).toBe('301')
    const drawn = () => driver.executeScript<number>('return document.querySelector("tbody:not([aria-hidden])").rows.length')
    expect(await drawn()).toBeLessThan(100)

    // From the first row, Tab goes on row by row into rows that were not drawn at first.
    const focusedRow = () =>
      driver.executeScript<number>('return Number(document.activeElement.closest("tr")?.getAttribute("aria-rowindex") ?? 0)')
    const firstDrawn = await drawn()
    await driver.executeScript('document.querySelector("tbody:not([aria-hidden]) input[type=checkbox]").focus()')
    expect(await focusedRow()).toBe(2)
    const perRow = 4 // the check box, Clear, Void and Delete
    const rows = firstDrawn + 10
    for (let row = 1; row <= rows; row++) {
      for (let k = 0; k < perRow; k++) await driver.actions().sendKeys(Key.TAB).perform()
      expect(await focusedRow()).toBe(2 + row)
    }
    expect(await text('tbody:not([aria-hidden]) tr:focus-within td:nth-child(5)')).toBe(`Deposit ${299 - rows}`)

    // Scrolled to the end, the oldest entry is drawn at the bottom.
    await driver.executeScript('const main = document.querySelector("main"); main.scrollTop = main.scrollHeight')
    await eventually(
      () => driver.executeScript<string>('const rows = document.querySelector("tbody:not([aria-hidden])").rows; return rows[rows.length - 1].cells[4].innerText'),
      'Deposit 0',
    )
  })

  it('keeps the register, its figures and every row\'s buttons in reach at 960 × 640 with a seven-figure deposit', async () => {
    await goTo('Register', 'Check Register')
    await find(By.css('select[aria-label="Account"]'))
      .then((select) => select.findElement(By.xpath("./option[normalize-space()='Household']")))
      .then((option) => option.click())
    const [{ id }] = await listAccounts(true)
    const roof = await createTransaction({ ...check(id, 'Featherstonehaugh & Cholmondeley Roofing and Gutters', 187_389_878), memo: 'Invoice 2026-0042' })
    await markPrinted([roof.id])
    await driver.manage().window().setRect({ width: 960, height: 640 })
    await typeInto(By.css('input[aria-label="Description / payee"]'), 'Sale of the lake house')
    await typeInto(By.css('input[aria-label="Amount"]'), '2,000,000.01')
    await click(byText('button', 'Add'))
    await find(rowWith('Sale of the lake house'))

    // Every figure fits its cell, and every button lies inside the card and in
    // the window once scrolled to, with nothing drawn over it.
    const layout = () =>
      driver.executeScript<{ figures: string[]; buttons: string[]; checked: number }>(
        `const card = document.querySelector('table').closest('.card').getBoundingClientRect();
         const figures = [], buttons = [];
         let checked = 0;
         for (const tr of document.querySelectorAll('tbody:not([aria-hidden]) tr')) {
           for (const td of tr.querySelectorAll('td.font-mono'))
             if (td.scrollWidth > td.clientWidth) figures.push(td.innerText);
           for (const button of tr.querySelectorAll('button')) {
             button.scrollIntoView({ block: 'center', inline: 'nearest' });
             const box = button.getBoundingClientRect();
             const x = box.left + box.width / 2, y = box.top + box.height / 2;
             const reachable = box.width > 0 && box.left >= card.left && box.right <= card.right &&
               box.right <= innerWidth && box.bottom <= innerHeight && document.elementFromPoint(x, y) === button;
             if (!reachable) buttons.push(button.innerText + ' of ' + tr.cells[2].innerText);
             checked++;
           }
         }
         return { figures, buttons, checked };`,
      )
    const { figures, buttons, checked } = await layout()
    expect(figures).toEqual([])
    expect(buttons).toEqual([])
    expect(checked).toBeGreaterThan(10)
    expect(await words('tbody')).toContain('2,000,000.01')
    expect(await words('tbody')).toContain('1,873,898.78')
    await driver.executeScript('document.querySelector("main").scrollTop = 0')
    await screenshot('register-960x640')
    // The row's own button answers a click there.
    await click(rowButton('Sale of the lake house', 'Clear'))
    await eventually(async () => (await listTransactions({ accountId: id }))[0]?.status, 'cleared')

    await goTo('Accounts', 'Bank Accounts')
    const deactivate = await driver.executeScript<boolean[]>(
      `const card = document.querySelector('table').closest('.card').getBoundingClientRect();
       return [...document.querySelectorAll('tbody button')].map((b) => { const r = b.getBoundingClientRect(); return r.width > 0 && r.right <= card.right && r.right <= innerWidth; });`,
    )
    expect(deactivate.length).toBeGreaterThan(0)
    expect(deactivate.every(Boolean)).toBe(true)
    await screenshot('accounts-960x640')
    await driver.manage().window().setRect({ width: 1200, height: 800 })
    await goTo('Register', 'Check Register')
    await find(rowWith('Sale of the lake house'))
    await screenshot('register-1200x800')
  })
})

