// Lending in the real window: a 30-year loan set up from a saved contact, its
// first payment accepted and its receipt printed, and the loan on the
// dashboard, current today and past due once the as-of date passes a due date.
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { By } from 'selenium-webdriver'
import { describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { openedPdfs, outDir } from './harness'
import { byText } from './page'
import { insertContacts } from './seedContacts'
import { holdWindowAnswer } from './holdAnswer'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { listLoanEvents, saveLoan } from '../lib/loans/loanRepo'
import { loanInput } from '../test/loanData'
import { pdfText } from '../test/pdfText'
import { app, driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests()

// --- dates and figures worked out here, apart from the program ---------------

const pad = (n: number) => String(n).padStart(2, '0')
const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const now = new Date()
// The first of this month: every due date then falls on the 1st, 30 days apart under 30/360.
const LOAN_DATE = iso(new Date(now.getFullYear(), now.getMonth(), 1))
const dueDate = (k: number) => iso(new Date(now.getFullYear(), now.getMonth() + 1 + k, 1))
const TODAY = iso(now)
const usDate = (date: string) => `${date.slice(5, 7)}/${date.slice(8, 10)}/${date.slice(0, 4)}`

const PRINCIPAL = 250_000_00
const RATE = 6.5
const MONTHS = 360

interface Row {
  due: string
  payment: number
  interest: number
  principal: number
  balance: number
}

/** The level payment, and each month's interest on the balance (unposted fractions carried), paid first. */
function schedule(): { payment: number; rows: Row[] } {
  const i = RATE / 100 / 12
  const payment = Math.round((PRINCIPAL * i) / (1 - (1 + i) ** -MONTHS))
  const rows: Row[] = []
  let balance = PRINCIPAL
  let carry = 0
  for (let k = 0; k < MONTHS && balance > 0; k++) {
    carry += (balance * RATE) / 100 / 12
    const interest = Math.floor(carry + 0.5)
    carry -= interest
    const pay = k === MONTHS - 1 ? balance + interest : Math.min(payment, balance + interest)
    balance -= pay - interest
    rows.push({ due: dueDate(k), payment: pay, interest, principal: pay - interest, balance })
  }
  return { payment, rows }
}
const expected = schedule()

const cents = (n: number) => (n / 100).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })
const money = (n: number) => `$${cents(n)}`

// --- driving the window --------------------------------------------------------

// Labels stand before their field or before the box that holds it.
const labelled = (label: string) =>
  By.xpath(`//label[normalize-space()=${JSON.stringify(label)}]/following::*[self::input or self::select][1]`)
const find = (locator: By) => page.find(locator)
const eventually = <T>(read: () => Promise<T>, want: T) => page.eventually(read, want)

// The web view draws a date input as month / day / year parts: click the
// month part at the field's left edge, then type the date in US order.
async function typeDate(locator: By, date: string): Promise<void> {
  const element = await find(locator)
  const { width } = await element.getRect()
  await driver.actions().move({ origin: element, x: Math.round(-width / 2) + 14, y: 0 }).click().perform()
  await driver.actions().sendKeys(usDate(date)).perform()
  await eventually(() => page.value(element), date)
}

const rowsOf = (table: string) =>
  driver.executeScript<string[][]>(
    `return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent.trim()))`,
    table,
  )

const cardLines = (name: string) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll('[data-card="' + arguments[0] + '"] > div')].map((d) => d.textContent.trim())`,
    name,
  )

async function screenshot(name: string): Promise<string> {
  await driver.executeScript('document.activeElement?.blur(); document.querySelector("main").scrollTop = 0')
  return page.screenshot(name)
}

let loanId = 0

describe('loans in the real window', () => {
  it('sets up a 30-year loan for a saved contact, previewed as figured independently', async () => {
    await insertContacts(driver, [
      ['Margaret Hale', '14 Harbor Lane', '', 'Portland', 'ME', '04101', '(207) 555-0142', 'm.hale@example.test', 'Pays by check'],
      ['Northwind Traders', '', '', 'Seattle', 'WA', '', '', '', ''],
    ])
    await page.click(By.xpath("//nav//a[normalize-space()='Loans']"))
    await find(byText('h1', 'Loans'))
    await page.click(By.xpath("//nav[@aria-label='Loans']//a[normalize-space()='New loan']"))
    await find(byText('h1', 'New loan'))
    expect(await driver.findElement(By.css('nav[aria-label="Loans"] a[aria-current="page"]')).getText()).toBe('New loan')

    const name = await find(By.css('input[aria-label="Borrower name"]'))
    await name.sendKeys('marg')
    await page.click(By.xpath("//li[@role='option'][.//span[normalize-space()='Margaret Hale']]"))
    expect(await page.value(name)).toBe('Margaret Hale')
    expect(await page.value(await find(labelled('Address')))).toBe('14 Harbor Lane')
    expect(await page.value(await find(By.css('input[placeholder="ZIP"]')))).toBe('04101')

    await page.typeInto(labelled('Principal'), '250,000')
    await page.typeInto(labelled('Rate (% / yr)'), '6.5')
    await page.typeInto(labelled('Term (months)'), '360')
    await typeDate(labelled('Loan date'), LOAN_DATE)
    expect(await page.value(await find(labelled('First payment')))).toBe(dueDate(0))
    await page.click(byText('button', 'Calculate'))
    await eventually(async () => page.value(await find(labelled('Monthly payment'))), (expected.payment / 100).toFixed(2))

    const table = 'section[aria-label="Schedule preview"]'
    const row = (r: Row, n: number) => [String(n), r.due, cents(r.payment), cents(r.interest), cents(r.principal), cents(r.balance)]
    await eventually(async () => (await rowsOf(table)).length, 12)
    expect((await rowsOf(table)).slice(0, 3)).toEqual(expected.rows.slice(0, 3).map((r, i) => row(r, i + 1)))
    const last = expected.rows[MONTHS - 1]
    expect(await cardLines('final')).toEqual(['Final payment', last.due, '360 payments'])
    await page.click(byText('button', 'Show all 360 payments'))
    await eventually(async () => (await rowsOf(table)).length, 360)
    expect((await rowsOf(table))[359]).toEqual(row(last, 360))
    expect(last.balance).toBe(0)
    await page.click(byText('button', 'Show first 12'))
    await screenshot('new-loan')

    await page.click(byText('button', 'Create loan'))
    await driver.wait(async () => /#\/loans\/\d+$/.test(await driver.getCurrentUrl()), E2E_WAIT_LIMIT_MS)
    loanId = Number((await driver.getCurrentUrl()).split('/').pop())
    expect(loanId).toBeGreaterThan(0)
  })

  it('accepts the first payment with the scheduled amount and prints its receipt', async () => {
    await driver.executeScript(`location.hash = '#/loans/payment?loan=${loanId}'`)
    await find(byText('h1', 'Accept payment'))
    await eventually(async () => page.value(await find(labelled('Loan'))), String(loanId))
    expect(await page.value(await find(labelled('Date received')))).toBe(TODAY)
    await typeDate(labelled('Date received'), dueDate(0))

    await page.typeInto(By.xpath("//section[.//text()[contains(., 'From (your name')]]//label[normalize-space()='Name']/following::input[1]"), 'Harbor Lending LLC')
    await page.click(byText('button', 'Save'))

    await page.click(byText('button', 'Fill scheduled payment'))
    expect(await page.value(await find(labelled('Amount')))).toBe((expected.payment / 100).toFixed(2))
    const first = expected.rows[0]
    const applied = () =>
      driver.executeScript<string[]>(
        `return [...document.querySelectorAll('aside[aria-labelledby="applied-heading"] dl > div')].map((row) => [...row.children].map((c) => c.textContent.trim()).join(' '))`,
      )
    await eventually(applied, [
      `To interest ${money(first.interest)}`,
      `To principal ${money(first.principal)}`,
      `Total received ${money(first.payment)}`,
      `Principal after ${money(first.balance)}`,
      'Interest still owed $0.00',
    ])
    await page.typeInto(labelled('Memo / check #'), 'Check 1001')
    await screenshot('accept-payment')
    await page.click(By.xpath("//button[starts-with(normalize-space(), 'Record')]"))
    await find(By.css('[data-result]'))
    const result = () => driver.executeScript<string[]>(`return [...document.querySelectorAll('[data-result] p')].map((p) => p.textContent.trim())`)
    await eventually(result, [
      `${money(first.payment)} received.`,
      `Applied: ${money(first.interest)} interest · ${money(first.principal)} principal`,
      `Principal balance now ${money(first.balance)}`,
    ])

    await page.click(byText('button', 'Print receipt'))
    await eventually(async () => openedPdfs(app.home).length, 1)
    const [pdf] = openedPdfs(app.home)
    expect(pdf).toMatch(/\/receipt-p\d+-\d+\.pdf$/)
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' })
    for (const part of ['Harbor Lending LLC', 'PAYMENT RECEIPT', 'Margaret Hale', '14 Harbor Lane', money(first.payment), money(first.interest), money(first.balance), 'Memo: Check 1001'])
      expect(text).toContain(part)
    mkdirSync(outDir, { recursive: true })
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', pdf, join(outDir, 'loan-receipt')])
  })

  it('shows the loan current today and past due once the as-of date passes an unpaid due date', async () => {
    await page.click(By.xpath("//nav[@aria-label='Loans']//a[normalize-space()='Dashboard']"))
    await find(byText('h1', 'Loans'))
    const loanRow = `tr[data-loan="${loanId}"]`
    const status = () => driver.executeScript<string>(`return document.querySelector('${loanRow} td:nth-child(8)')?.textContent.trim() ?? ''`)
    const first = expected.rows[0]
    const loansTable = 'section[aria-labelledby="all-loans"]'
    const recentTable = 'section[aria-labelledby="recent-payments"]'
    // Today the payment, received on its due date, is still ahead.
    await eventually(status, 'current')
    expect((await rowsOf(loansTable))[0].slice(0, 5)).toEqual(['Margaret Hale', '6.5%', money(PRINCIPAL), (await rowsOf(loansTable))[0][3], dueDate(0)])
    expect(await rowsOf(recentTable)).toEqual([['No payments received yet']])

    await typeDate(By.id('loans-as-of'), dueDate(0))
    await eventually(async () => (await rowsOf(recentTable)).length && (await rowsOf(recentTable))[0][0], dueDate(0))
    expect(await rowsOf(recentTable)).toEqual([
      [dueDate(0), 'Margaret Hale', 'Payment', money(first.payment), money(first.interest), money(first.principal), ''],
    ])
    expect((await rowsOf(loansTable))[0].slice(0, 5)).toEqual(['Margaret Hale', '6.5%', money(first.balance), money(first.balance), dueDate(0)])
    expect(await status()).toBe('current')
    await screenshot('loans-dashboard')

    // The first installment was paid ahead; the second falls due unpaid.
    const after = await (async () => {
      const [y, m, d] = dueDate(1).split('-').map(Number)
      return iso(new Date(y, m - 1, d + 1))
    })()
    await typeDate(By.id('loans-as-of'), after)
    await eventually(status, 'past due')
    const pastDue = await driver.executeScript<string>(`return document.querySelector('${loanRow} td:nth-child(7)').textContent.trim()`)
    expect(pastDue).toBe(money(expected.payment))
    expect(await cardLines('past-due')).toEqual(['Past due', money(expected.payment), '1 loan'])
    await page.click(byText('button', 'Today'))
    await eventually(status, 'current')
  })

  it('keeps a payment recorded while the loan is changed with its own borrower, and prints its receipt for no other', async () => {
    // The lib modules run here against the window's own host.
    setTransport(windowTransport(driver))
    const ivy = await saveLoan(loanInput({ borrower_name: 'Ivy Park' }))
    await driver.executeScript(`location.hash = '#/loans/payment?loan=${loanId}'`)
    await find(byText('h1', 'Accept payment'))
    await eventually(async () => page.value(await find(labelled('Loan'))), String(loanId))
    const record = By.xpath("//button[starts-with(normalize-space(), 'Record')]")
    const recorded = () => driver.executeScript<boolean>('return !document.querySelector("form button[type=submit]").disabled')

    // While Record runs the loan cannot be changed; the receipt is the borrower's it was recorded for.
    await typeDate(labelled('Date received'), dueDate(1))
    await page.click(byText('button', 'Fill scheduled payment'))
    let hold = await holdWindowAnswer(driver, 'plugin:sql|batch', 'INSERT INTO loan_events')
    await page.click(record)
    await driver.wait(() => hold.holding(), 10_000)
    expect(await (await find(labelled('Loan'))).isEnabled()).toBe(false)
    await hold.release()
    await find(By.css('[data-result]'))
    const before = new Set(openedPdfs(app.home))
    await page.click(byText('button', 'Print receipt'))
    await eventually(async () => openedPdfs(app.home).length, before.size + 1)
    const receipt = openedPdfs(app.home).find((path) => !before.has(path))!
    const text = await pdfText(receipt)
    expect(text).toContain('Margaret Hale')
    expect(text).toContain(`L-${String(loanId).padStart(4, '0')}`)
    expect(text).not.toContain('Ivy Park')

    // The loan changed by its address while Record runs: its result shows under no other borrower.
    await page.click(byText('button', 'Accept another'))
    await typeDate(labelled('Date received'), dueDate(2))
    await page.click(byText('button', 'Fill scheduled payment'))
    hold = await holdWindowAnswer(driver, 'plugin:sql|batch', 'INSERT INTO loan_events')
    await page.click(record)
    await driver.wait(() => hold.holding(), 10_000)
    await driver.executeScript(`location.hash = '#/loans/payment?loan=${ivy}'`)
    await eventually(async () => page.value(await find(labelled('Loan'))), String(ivy))
    await hold.release()
    await eventually(recorded, true)
    expect(await driver.findElements(By.css('[data-result]'))).toHaveLength(0)
    expect(await driver.findElements(byText('button', 'Print receipt'))).toHaveLength(0)
    expect((await listLoanEvents(loanId)).map((e) => e.date)).toEqual([dueDate(0), dueDate(1), dueDate(2)])
    expect(await listLoanEvents(ivy)).toEqual([])
    await screenshot('accept-payment-switched')
  })
})

