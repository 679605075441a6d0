// Histories real lenders keep, in the real window: a forgotten payment dated
// before a payoff, the last installment paid early, and statements and
// receipts asked for periods the loan cannot have.
import { By } from 'selenium-webdriver'
import { beforeAll, describe, expect, it } from 'vitest'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { loanSnapshot } from '../lib/loans/loan'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { addLoanEvent, listLoanEvents, saveLoan } from '../lib/loans/loanRepo'
import { formatMoney } from '../lib/core/money'
import { loanInput } from '../test/loanData'
import { pdfText } from '../test/pdfText'
import { waitForOpenedPdfs } from './harness'
import { byText, fieldLabelled } from './page'
import { app, driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests({ bridged: true })
beforeAll(async () => {
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
})

const textOf = async (locator: By) => (await page.find(locator)).getText()
const recordButton = By.xpath("//form//button[starts-with(normalize-space(), 'Record')]")
const dialogButton = (label: string) => By.xpath(`//*[@role='dialog']//button[normalize-space()=${JSON.stringify(label)}]`)

/** The worked loan (10,000.00 at 6 %, 12 months from 2024-01-15, 30/360) paid on its due dates of 2024 from February through `lastMonth`. */
async function workedLoanPaidThrough(name: string, lastMonth: number): Promise<number> {
  const id = await saveLoan(loanInput({ borrower_name: name }))
  for (let month = 2; month <= lastMonth; month++)
    await addLoanEvent(id, { date: `2024-${String(month).padStart(2, '0')}-15`, type: 'payment', amountCents: 86_066, memo: '' })
  return id
}

async function printStatement(loanId: number, from: string, to: string): Promise<string> {
  await page.go(`#/loans/statements?loan=${loanId}`, 'Statements')
  await page.typeDate(fieldLabelled('Period from'), from)
  await page.typeDate(fieldLabelled('Statement date'), to)
  await page.find(byText('h2', `1 statement for ${from} – ${to}`))
  const before = (await waitForOpenedPdfs(app.home, 0)).length
  await page.click(byText('button', 'Print statement'))
  return (await waitForOpenedPdfs(app.home, before + 1)).at(-1)!
}

describe('loan histories in the real window', () => {
  it('records a forgotten payment dated before the payoff once asked, shows the overpayment, and reads settled once it is refunded', async () => {
    const id = await workedLoanPaidThrough('Quinn Parker', 6)
    const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-07-01').state.payoffCents
    await addLoanEvent(id, { date: '2024-07-01', type: 'payment', amountCents: payoff, memo: 'payoff' })
    await page.go(`#/loans/payment?loan=${id}`, 'Accept payment')
    await page.eventually(async () => page.value(await page.find(fieldLabelled('Loan'))), String(id))
    await page.typeDate(fieldLabelled('Date received'), '2024-03-16')
    await page.typeInto(fieldLabelled('Amount'), '10.00')
    const asked = `Recorded, this payment of $10.00 dated 2024-03-16 makes the payment of ${formatMoney(payoff)} dated 2024-07-01 an overpayment of $10.17: a refund of that amount is due to the borrower.`
    await page.eventually(() => textOf(By.css('[data-test="overpaid"]')), asked)
    await page.click(recordButton)
    await page.eventually(() => textOf(By.css('[data-test="overpaid-confirm"]')), asked)
    expect(await listLoanEvents(id)).toHaveLength(6)
    await page.click(dialogButton('Record'))
    await page.eventually(() => textOf(By.css('[data-result] p')), '$10.00 received.')
    expect(await listLoanEvents(id)).toHaveLength(7)
    expect(await driver.findElements(By.css('[role="alert"]'))).toHaveLength(0)

    await page.go(`#/loans/${id}`, 'Loans')
    await page.eventually(() => textOf(By.css('[data-test="warnings"] > div')), '2024-07-01: payment exceeds the amount owed by 10.17')
    await page.eventually(() => textOf(By.css('[data-test="to-refund"] span')), 'Overpaid, to be refunded: $10.17')
    await page.find(byText('td', 'payoff (overpaid 10.17)'))
    const statement = await pdfText(await printStatement(id, '2024-06-02', '2024-07-01'))
    expect(statement).toContain('2024-07-01: payment exceeds the amount owed by 10.17')
    // The overpayment is its own figure, so the period's payments add up.
    expect(statement).toContain('Overpaid this period, to be refunded $10.17')
    expect(statement).toContain('payoff (overpaid 10.17)')

    await page.go(`#/loans/receipts?loan=${id}`, 'Receipts')
    await page.find(byText('td', 'Payment (overpaid 10.17) — payoff'))
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    // The newest receipt comes first: the payoff.
    await page.click(byText('button', 'Print receipt'))
    const receipt = await pdfText((await waitForOpenedPdfs(app.home, before + 1)).at(-1)!)
    expect(receipt).toContain('Overpaid, to be refunded $10.17')
    expect(receipt).toContain(`Total received ${formatMoney(payoff)}`)

    // The lender pays the $10.17 back, from beside the warning on the loan page.
    await page.go(`#/loans/${id}`, 'Loans')
    await page.click(byText('a', 'Record refund paid back'))
    await page.eventually(async () => page.value(await page.find(fieldLabelled('Amount'))), '10.17')
    await page.typeDate(fieldLabelled('Date received'), '2024-07-15')
    await page.click(recordButton)
    const refund = 'Record $10.17 paid back to the borrower on 2024-07-15 as the refund of the overpayment?'
    await page.eventually(() => textOf(By.css('[data-test="overpaid-confirm"]')), refund)
    await page.click(dialogButton('Record'))
    await page.eventually(() => textOf(By.css('[data-result] p')), 'Refund of $10.17 recorded.')
    expect(await listLoanEvents(id)).toHaveLength(8)

    await page.go(`#/loans/${id}`, 'Loans')
    await page.find(byText('td', 'Refund of overpayment 10.17'))
    expect(await driver.findElements(By.css('[data-test="warnings"]'))).toHaveLength(0)
    const settled = await pdfText(await printStatement(id, '2024-07-02', '2024-07-31'))
    expect(settled).toContain('Overpayment refunded this period $10.17')
    expect(settled).toContain('Refund of overpayment 10.17')
    expect(settled).toContain('Principal balance $0.00')
    expect(settled).not.toContain('exceeds the amount owed')
    expect(settled).toMatch(/Payoff amount [^$]*\$0\.00/)
    await page.go(`#/loans/receipts?loan=${id}`, 'Receipts')
    await page.find(byText('td', 'Payment (overpaid 10.17) — payoff'))
    const count = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print receipt'))
    const paidBack = await pdfText((await waitForOpenedPdfs(app.home, count + 1)).at(-1)!)
    expect(paidBack).toContain('Overpaid, since refunded $10.17')
    expect(paidBack).toContain(`Total received ${formatMoney(payoff)}`)
  })

  it('takes the last installment early as the payoff of its date, and the statement says what its amount due is', async () => {
    const id = await workedLoanPaidThrough('Rowan Hale', 12)
    const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-12-20').state.payoffCents
    const statement = await pdfText(await printStatement(id, '2024-11-21', '2024-12-20'))
    expect(statement).toContain('$860.71')
    expect(statement).toContain(`Amount due is owed on 2025-01-15; payoff on 2024-12-20 ${formatMoney(payoff)}`)

    await page.go(`#/loans/payment?loan=${id}`, 'Accept payment')
    await page.eventually(async () => page.value(await page.find(fieldLabelled('Loan'))), String(id))
    await page.typeDate(fieldLabelled('Date received'), '2024-12-20')
    await page.eventually(
      () => textOf(By.css('[data-test="early-payoff"]')),
      `owed on 2025-01-15; paid on this date, ${formatMoney(payoff)} pays it off`,
    )
    await page.click(byText('button', 'Fill amount due'))
    await page.eventually(async () => page.value(await page.find(fieldLabelled('Amount'))), (payoff / 100).toFixed(2))
    await page.find(byText('p', 'This pays the loan off in full.'))
    await page.click(recordButton)
    await page.eventually(() => textOf(By.css('[data-result] p')), `${formatMoney(payoff)} received.`)
    expect(loanSnapshot((await loadLoanBundle(id))!, '2024-12-20').state.paidOff).toBe(true)
  })

  it('makes no statement before the loan was made nor for a period that runs backwards, and no receipts list for such a range', async () => {
    const id = await workedLoanPaidThrough('Sasha Reed', 1)
    const number = `L-${String(id).padStart(4, '0')}`
    await page.go(`#/loans/statements?loan=${id}`, 'Statements')
    await page.typeDate(fieldLabelled('Period from'), '2023-01-01')
    await page.typeDate(fieldLabelled('Statement date'), '2023-12-31')
    await page.eventually(
      () => textOf(By.css('[data-test="period-problem"]')),
      `Sasha Reed — ${number} was made on 2024-01-15, after the statement date 2023-12-31: it has no statement for this period`,
    )
    expect(await (await page.find(byText('button', 'Print statement'))).isEnabled()).toBe(false)
    await page.typeDate(fieldLabelled('Statement date'), '2024-05-01')
    await page.typeDate(fieldLabelled('Period from'), '2024-06-01')
    await page.eventually(
      () => textOf(By.css('[data-test="period-problem"]')),
      'The period starts on 2024-06-01, after its statement date 2024-05-01: choose a start on or before it',
    )
    expect(await (await page.find(byText('button', 'Print statement'))).isEnabled()).toBe(false)

    await page.go(`#/loans/receipts?loan=${id}`, 'Receipts')
    await page.click(byText('button', 'Payments over time'))
    await page.typeDate(fieldLabelled('Through'), '2024-05-01')
    await page.typeDate(fieldLabelled('From'), '2024-06-01')
    const backwards = 'The range starts on 2024-06-01, after its end 2024-05-01: choose a From date on or before the Through date'
    await page.eventually(() => textOf(By.css('[data-test="range-problem"]')), backwards)
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    await page.click(byText('button', 'Print payments received'))
    await page.eventually(() => textOf(By.css('[role="alert"]')), backwards)
    await page.typeDate(fieldLabelled('From'), '2023-01-01')
    await page.typeDate(fieldLabelled('Through'), '2023-12-31')
    await page.eventually(
      () => textOf(By.css('[data-test="range-problem"]')),
      'The loan was made on 2024-01-15, after the range ends: choose a Through date on or after it',
    )
    expect((await waitForOpenedPdfs(app.home, 0)).length).toBe(before)
  })
})
