// Servicing a loan in the real window: the escrow account with its bills and
// required amount, the ledger exported as CSV through the save dialog, and the
// statements and payments-received documents read back from the PDFs.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { By, type WebDriver } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { addMonths, escrowLedger, levelPayment, loanSnapshot } from '../lib/loans/loan'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { shownLines, viewStates } from '../lib/loans/loanDetail'
import { addLoanEvent, saveLoan } from '../lib/loans/loanRepo'
import { today } from '../lib/core/today'
import { statementPeriodStart } from '../lib/loans/statements'
import { loanInput } from '../test/loanData'
import { pdfText } from '../test/pdfText'
import { dialogsShown, outDir, scriptDialog, startApp, waitForOpenedPdfs, type AppSession } from './harness'
import { byText, fieldLabelled, pageOf, type Page } from './page'
import { seedEscrowLoan } from './seedLoans'

let app: AppSession
let driver: WebDriver
let page: Page
let loanId = 0

const PAYMENT = levelPayment(25_000_000, 6.5, 360)
const ESCROW = 40_000
const FIRST_DUE = addMonths(today(), -11)

beforeAll(async () => {
  app = await startApp()
  driver = app.driver
  page = pageOf(driver)
  // The lib modules run here against the window's own host.
  setTransport(windowTransport(driver))
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender', address1: '1 Harbor Way', city: 'Salem', state: 'OR', zip: '97301' })
  loanId = await seedEscrowLoan({
    name: 'Morgan Ellis',
    principalCents: 25_000_000,
    ratePct: 6.5,
    firstDue: FIRST_DUE,
    payments: 11,
    escrowCents: ESCROW,
  })
  await saveLoan(loanInput({ borrower_name: 'Riley Stone' }))
})
afterAll(async () => {
  await app?.close()
})

const tableRows = (selector: string) =>
  driver.executeScript<string[][]>(
    // A cell of buttons reads as their words, one space apart: how far apart WebKit's
    // innerText puts two buttons spaced only by the style differs between versions.
    `return [...document.querySelectorAll(${JSON.stringify(selector)} + ' tbody tr')].map((tr) => [...tr.cells].map((td) => {
      const buttons = [...td.querySelectorAll('button')]
      return buttons.length ? buttons.map((b) => b.innerText.trim()).join(' ') : td.innerText.trim()
    }))`,
  )
const notice = () => page.find(By.css('[role="status"]')).then((e) => e.getText())

async function addBill(description: string, payee: string, amount: string, repeats: string, due: string) {
  await page.click(byText('button', 'Add bill'))
  await page.typeInto(fieldLabelled('Description'), description)
  await page.typeInto(fieldLabelled('Payable to'), payee)
  await page.typeInto(fieldLabelled('Amount'), amount)
  await (await page.find(fieldLabelled('Repeats'))).sendKeys(repeats)
  await page.typeDate(fieldLabelled('Next due'), due)
  await page.click(By.xpath("//form[@data-test='bill-form']//button[normalize-space()='Save']"))
  await page.eventually(async () => (await tableRows('[data-test="bills"]')).some((r) => r[0] === description), true)
}

describe('servicing a loan in the real window', () => {
  it('opens the loan from the loans dashboard with its ledger and cards', async () => {
    await page.go('#/loans', 'Loans')
    await page.click(By.xpath(`//tr[@data-loan='${loanId}']/td[1]`))
    await page.find(byText('h2', `Morgan Ellis L-${String(loanId).padStart(4, '0')}`))
    // The table draws the rows near the viewport and announces them all.
    const bundle = (await loadLoanBundle(loanId))!
    const ledger = shownLines(bundle, 'ledger', viewStates(bundle, loanSnapshot(bundle, today()).state, today()))
    const rowCount = () => driver.executeScript<string>('return document.querySelector("[data-test=lines]").getAttribute("aria-rowcount")')
    await page.eventually(rowCount, String(ledger.length + 1))
    expect((await tableRows('[data-test="lines"]'))[0][1]).toBe('Loan originated')
    // Scrolled to the end, the last line is drawn.
    await driver.executeScript('document.querySelector("main").scrollTop = 1e6')
    const lastDrawn = async () => (await tableRows('[data-test="lines"]')).filter((r) => r.length > 1).at(-1)?.slice(0, 2)
    await page.eventually(lastDrawn, [ledger.at(-1)!.date, ledger.at(-1)!.description])
    await driver.executeScript('document.querySelector("main").scrollTop = 0')
    const cards = await driver.executeScript<string[]>(
      'return [...document.querySelectorAll("[data-test=card]")].map((c) => c.children[0].innerText)',
    )
    expect(cards).toEqual(['Principal balance', 'Interest owed', 'Payoff', 'Amount due', 'Escrow balance'])
    await page.screenshot('loan-detail-ledger')
  })

  it('adds a tax and an insurance bill, applies the required escrow and pays a bill from escrow', async () => {
    await page.click(byText('button', 'Escrow'))
    await page.find(byText('h3', 'Bills paid from escrow'))
    const taxDue = addMonths(today(), 2)
    const insuranceDue = addMonths(today(), 1)
    await addBill('County property tax', 'Tax collector', '3,600.00', 'Twice a year', taxDue)
    await addBill('Homeowners insurance', 'Acme Mutual', '1450', 'Yearly', insuranceDue)
    expect(await tableRows('[data-test="bills"]')).toEqual([
      ['Homeowners insurance', 'Acme Mutual', 'Yearly', insuranceDue, '1,450.00', 'Edit Delete'],
      ['County property tax', 'Tax collector', 'Twice a year', taxDue, '3,600.00', 'Edit Delete'],
    ])
    // Yearly bills: 2 × 3,600.00 + 1,450.00 = 8,650.00.
    const cards = await driver.executeScript<string>('return document.querySelector("[data-test=escrow-card]:nth-child(2)").innerText')
    expect(cards).toContain('$8,650.00')
    expect(cards).toContain('$720.83/month steady')

    const apply = await page.find(By.xpath("//button[starts-with(normalize-space(), 'Apply required escrow: ')]"))
    const required = /\$([\d,]+\.\d\d)\/mo/.exec(await apply.getText())![1]
    await apply.click()
    await page.eventually(notice, `Escrow payment set to $${required}. New monthly payment: $${(
      (PAYMENT + Number(required.replace(/,/g, '')) * 100) / 100
    ).toLocaleString('en-US', { minimumFractionDigits: 2 })}.`)

    await (await page.find(fieldLabelled('Bill'))).sendKeys('Homeowners insurance')
    await page.eventually(async () => page.value(await page.find(fieldLabelled('Amount'))), '1450.00')
    await page.click(By.xpath("//form[@data-test='record']//button[normalize-space()='Record']"))
    await page.eventually(notice, 'Bill paid from escrow: $1,450.00.')
    const activity = await tableRows('[data-test="activity"]')
    // Eleven payments of 400.00 in, the insurance out.
    expect(activity.at(-1)!.slice(0, 5)).toEqual([today(), 'Homeowners insurance — Acme Mutual', '', '1,450.00', '2,950.00'])
    const projection = await tableRows('[data-test="projection"]')
    expect(projection.some((r) => r[1].includes('County property tax — Tax collector'))).toBe(true)
    await page.screenshot('loan-detail-escrow')
  })

  it('exports the ledger as CSV through the save dialog', async () => {
    await page.click(byText('button', 'Ledger'))
    const path = join(app.home, 'Documents', 'morgan-ledger.csv')
    scriptDialog(app, path)
    await page.click(byText('button', 'Export CSV'))
    await page.eventually(notice, `Saved ${path}`)
    expect(dialogsShown(app).at(-1)).toMatchObject({
      kind: 'save',
      defaultPath: 'Morgan_Ellis-ledger.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    })
    const csv = readFileSync(path, 'utf8')
    const rows = csv.split('\n')
    expect(rows[0]).toBe(
      'Date,Description,Interest charged,P&I payment,Escrow,Total paid,To interest,To principal,Principal balance,Interest balance,Projected',
    )
    const payments = rows.filter((r) => r.includes(',"Payment",'))
    expect(payments).toHaveLength(11)
    expect(payments[0]).toContain(`,${(PAYMENT / 100).toFixed(2)},400.00,${((PAYMENT + ESCROW) / 100).toFixed(2)},`)
    expect(csv.endsWith('\n')).toBe(false)
  })

  it('prints the statements of all active loans into one document', async () => {
    await page.go('#/loans/statements', 'Statements')
    await page.find(byText('h2', `2 statements for ${statementPeriodStart(today())} – ${today()}`))
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print all statements'))
    const opened = await waitForOpenedPdfs(app.home, before + 1)
    const path = opened.at(-1)!
    expect(path).toMatch(new RegExp(`/statements-${today()}-\\d+\\.pdf$`))
    const text = await pdfText(path)
    const pages = text.split('\f').filter((p) => p.trim() !== '')
    expect(pages).toHaveLength(2)
    expect(pages[0]).toContain('LOAN STATEMENT')
    expect(pages[0]).toContain('Morgan Ellis')
    expect(pages[0]).toContain('Pat Lender')
    expect(pages[0]).toContain('ESCROW ACCOUNT')
    expect(pages[1]).toContain('Riley Stone')
    // Riley Stone's term ended on 2025-01-15 with nothing paid: the money fell due then, nothing is paid in full.
    expect(pages[1]).not.toContain('Paid in full')
    const lines = pages[1].split('\n')
    // In the due box and on the coupon, under "DUE DATE".
    expect(lines.filter((l) => l.includes('2025-01-15'))).toHaveLength(2)
    expect(lines[lines.findIndex((l) => l.includes('DUE DATE')) + 1]).toContain('2025-01-15')
    await page.screenshot('statements-page')
  })

  it('prints the payments received this year', async () => {
    await page.go(`#/loans/receipts?loan=${loanId}`, 'Receipts')
    await page.click(byText('button', 'Payments over time'))
    const from = `${today().slice(0, 4)}-01-01`
    const inYear = Array.from({ length: 11 }, (_, i) => addMonths(FIRST_DUE, i)).filter((d) => d >= from)
    await page.eventually(async () => (await tableRows('[data-test="range"]')).length, inYear.length)
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print payments received'))
    const path = (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
    const number = `L-${String(loanId).padStart(4, '0')}`
    expect(path).toMatch(new RegExp(`/payments-received-${number}-${from}-${today()}-\\d+\\.pdf$`))
    const text = await pdfText(path)
    expect(text).toContain('Morgan Ellis')
    for (const date of inYear) expect(text).toContain(date)
    await page.screenshot('receipts-page')
  })

  it('computes for the date typed into As of, not for the years passed through, with the escrow view open', async () => {
    await page.go(`#/loans/${loanId}`, 'Loans')
    await page.click(byText('button', 'Escrow'))
    await page.find(byText('h3', 'Bills paid from escrow'))
    const asOf = addMonths(today(), 1)
    // Typed as a user does: 0002, 0020 and 0202 come before the year itself.
    await page.typeDate(By.id('loan-as-of'), asOf)
    await page.eventually(async () => page.value(await page.find(By.id('loan-as-of'))), asOf)
    const bundle = (await loadLoanBundle(loanId))!
    const balance = escrowLedger(bundle.escrowEntries, asOf).balance
    const card = (n: number) => driver.executeScript<string>(`return document.querySelectorAll("[data-test=escrow-card]")[${n}].innerText`)
    await page.eventually(async () => (await card(0)).split('\n')[1], `$${(balance / 100).toLocaleString('en-US', { minimumFractionDigits: 2 })}`)
    expect(await driver.findElements(By.css('[data-test="as-of-problem"]'))).toHaveLength(0)
    await page.click(byText('button', 'Ledger'))
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'PDF'))
    const path = (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
    expect(await pdfText(path)).toContain(`As of ${asOf} · payoff`)
    await page.click(byText('button', 'Today'))
  })

  it('starts Statements and Receipts afresh when they are reached from a loan, then from the tab bar', async () => {
    await page.go(`#/loans/${loanId}`, 'Loans')
    await page.click(By.css(`a[href$="/loans/statements?loan=${loanId}"]`))
    await page.find(byText('h2', `1 statement for ${statementPeriodStart(today())} – ${today()}`))
    await page.typeDate(fieldLabelled('Statement date'), addMonths(today(), -1))
    await page.click(By.xpath("//nav[@aria-label='Loans']//a[normalize-space()='Statements']"))
    await page.find(byText('h2', `2 statements for ${statementPeriodStart(today())} – ${today()}`))
    expect(await page.value(await page.find(By.id('statements-loan')))).toBe('0')
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print all statements'))
    const path = (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
    expect(path).toMatch(new RegExp(`/statements-${today()}-\\d+\\.pdf$`))
    const pages = (await pdfText(path)).split('\f').filter((p) => p.trim() !== '')
    expect(pages.map((p) => p.includes('Morgan Ellis') ? 'Morgan Ellis' : p.includes('Riley Stone') ? 'Riley Stone' : '?')).toEqual(['Morgan Ellis', 'Riley Stone'])

    await page.go(`#/loans/${loanId}`, 'Loans')
    await page.click(By.css(`a[href$="/loans/receipts?loan=${loanId}"]`))
    await page.find(byText('h2', 'Payments received from Morgan Ellis'))
    await page.click(byText('button', 'Payments over time'))
    await page.click(By.xpath("//nav[@aria-label='Loans']//a[normalize-space()='Receipts']"))
    await page.find(By.xpath("//section[normalize-space()='Choose a loan to see its receipts.']"))
    expect(await page.value(await page.find(By.id('receipts-loan')))).toBe('0')
    expect(await (await page.find(byText('button', 'Receipt for one payment'))).getAttribute('aria-pressed')).toBe('true')
  })

  it('keeps the loan pages and their documents in order with long names, from 960 × 640 up', async () => {
    const longName = 'Maximiliana Featherstonehaugh-Worthington and Bartholomew Ashcombe-Fairweath'
    expect(longName.length).toBe(76)
    const long = await seedEscrowLoan({
      name: longName,
      principalCents: 24_447_769,
      ratePct: 6.5,
      firstDue: FIRST_DUE,
      payments: 2,
      escrowCents: ESCROW,
    })
    await addLoanEvent(long, {
      date: today(),
      type: 'payment',
      amountCents: 100_000,
      memo: 'Cashier check 55123 drawn on First Federal Savings of Springfield for the month and the escrow shortage agreed by phone',
      escrowCents: 0,
    })
    const overflow = () =>
      driver.executeScript<number>('const main = document.querySelector("main"); return main.scrollWidth - main.clientWidth')
    const routes: Array<[string, string, string]> = [
      ['#/loans', 'Loans', 'loans-dashboard'],
      ['#/loans/new', 'New loan', 'new-loan'],
      [`#/loans/${long}`, 'Loans', 'loan-detail'],
      [`#/loans/payment?loan=${long}`, 'Accept payment', 'accept-payment'],
      [`#/loans/statements?loan=${long}`, 'Statements', 'statements'],
      [`#/loans/receipts?loan=${long}`, 'Receipts', 'receipts'],
    ]
    for (const [width, height] of [[960, 640], [1200, 800]]) {
      await driver.manage().window().setRect({ width, height })
      await page.eventually(() => driver.executeScript<number>('return window.innerWidth'), width)
      for (const [hash, title, name] of routes) {
        await page.go(hash, title)
        if (name === 'accept-payment') {
          await page.eventually(async () => page.value(await page.find(fieldLabelled('Loan'))), String(long))
          await page.typeInto(fieldLabelled('Principal & interest'), '244477.69')
          // The amount field shows the whole amount beside "Principal & interest" and "Escrow".
          const field = await page.find(fieldLabelled('Principal & interest'))
          expect(await driver.executeScript<boolean>('return arguments[0].scrollWidth <= arguments[0].clientWidth', field)).toBe(true)
        }
        await page.eventually(overflow, 0)
        await page.screenshot(`long-name-${name}-${width}`)
        if (name === 'loan-detail') {
          await page.click(byText('button', 'Escrow'))
          await page.find(byText('h3', 'Bills paid from escrow'))
          await page.eventually(overflow, 0)
          await driver.executeScript('document.querySelector("[data-test=escrow-card]").scrollIntoView()')
          await page.screenshot(`long-name-loan-escrow-${width}`)
        }
      }
    }
    await page.go(`#/loans/statements?loan=${long}`, 'Statements')
    let before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print statement'))
    const statement = (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
    await page.go(`#/loans/receipts?loan=${long}`, 'Receipts')
    before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print receipt'))
    const receipt = (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
    mkdirSync(outDir, { recursive: true })
    for (const [pdf, name] of [[statement, 'long-name-statement'], [receipt, 'long-name-receipt']]) {
      const text = await pdfText(pdf)
      // Wrapped within its box, never cut: every character of the name is on the page.
      expect(text.replace(/\s+/g, ' ')).toContain(longName)
      execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', pdf, join(outDir, name)])
    }
  })
})

