// Writing, queueing and printing checks in the real window, and lining the
// printer up with the void test page; every printed document is read back
// from the file the window handed to the opener.
import { execFileSync } from 'node:child_process'
import { copyFileSync, readFileSync } from 'node:fs'
import { basename, join } from 'node:path'
import { By, type WebDriver, type WebElement } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { saveAccount } from '../lib/accounts/accounts'
import { setTransport } from '../lib/core/host'
import { listTransactions } from '../lib/register/register'
import { query } from '../lib/core/repo'
import { accountForm, ROUTING } from '../test/accountFixtures'
import { expectOnGrid, measureMicr } from '../test/micrGrid'
import { micrCharacters, pdfPageCount, pdfPages, pdfText } from '../test/pdfText'
import { viewerPreferences } from '../test/readPdf'
import { PAYEE_TOO_LONG, wordsOnLine } from '../lib/checks/renderCheck'
import { checkLayout } from '../lib/checks/checkLayout'
import { PAPER_DEFAULTS } from '../lib/checks/paper'
import { outDir, startApp, waitForOpenedPdfs, type AppSession } from './harness'
import { byText, fieldLabelled, pageOf, type Page } from './page'
import { insertContacts } from './seedContacts'

let app: AppSession
let driver: WebDriver
let page: Page

beforeAll(async () => {
  app = await startApp()
  driver = app.driver
  page = pageOf(driver)
  // The test's own reads and the seeding go through the window's bridge.
  setTransport(windowTransport(driver))
})
afterAll(async () => {
  await app?.close()
})

const byLabel = (label: string) => By.css(`[aria-label=${JSON.stringify(label)}]`)
const text = async (locator: By) => (await page.find(locator)).getText()
const valueOf = async (locator: By): Promise<string> => page.value(await page.find(locator))
const eventually = <T>(read: () => Promise<T>, expected: T) => page.eventually(read, expected)

const WORDS = 'One Thousand Two Hundred Thirty-Four and 56/100'
// One character a position, down to the on-us symbol at 14: 23 to 32 stay blank.
const MICR_1001 = `\u2448001001\u2448 \u2446${ROUTING}\u2446${' '.repeat(10)}12\u244934567\u2448`
const OPENED = 'Opened in your PDF viewer. Print at actual size (100%, no fit to page).'

/** The opened file asks for actual size and its checks' MICR lines stand on the banks' grid. */
async function expectPrintedOnGrid(pdf: string, checks: Array<[bottom: number, lastCheckDigit: string]>): Promise<void> {
  const bytes = new Uint8Array(readFileSync(pdf))
  expect(await viewerPreferences(bytes)).toEqual({ PrintScaling: 'None' })
  const [first] = await pdfPages(pdf)
  for (const [bottom, digit] of checks) expectOnGrid(measureMicr(first, 'GnuMICR', bottom, 8.5), digit)
}

const words = () => driver.executeScript<string>('return document.querySelector("[data-words]")?.textContent.trim() ?? ""')
const micrShown = () => driver.executeScript<string>('return document.querySelector("[data-micr]")?.textContent.trim() ?? ""')
const checkNumberShown = () => driver.executeScript<string>('return document.querySelector("[data-check-number]")?.textContent.trim()')
const greenBox = () => text(By.css('[role="status"]'))
const queueRows = () =>
  driver.executeScript<string[][]>(
    'return [...document.querySelectorAll("tbody tr")].map((tr) => [...tr.cells].slice(0, 5).map((td) => td.textContent.trim()))',
  )

/** The first page of a PDF as a PNG in the test output folder, the PDF beside it. */
function renderPage(pdf: string, name: string): string {
  const stem = join(outDir, name)
  copyFileSync(pdf, `${stem}.pdf`)
  execFileSync('pdftoppm', ['-png', '-r', '110', '-f', '1', '-l', '1', '-singlefile', pdf, stem])
  return `${stem}.png`
}

// Types the date as the web view's date field takes it: from its month part, slashes included.
async function typeDate(us: string): Promise<void> {
  const field = await page.find(byLabel('Date'))
  const { width } = await field.getRect()
  await driver.actions().move({ origin: field, x: -Math.floor(width / 2) + 6, y: 0 }).click().perform()
  await field.sendKeys(us)
}

async function typeAmountAndMemo(amount: string, memo: string): Promise<void> {
  await page.typeInto(byLabel('Amount'), amount)
  await page.typeInto(byLabel('Memo'), memo)
}

describe('writing and printing checks in the real window', () => {
  it('asks for a bank account first while there is none', async () => {
    await page.click(By.xpath("//nav//a[normalize-space()='Write Check']"))
    await page.find(byText('h1', 'Write Check'))
    const card = await page.find(By.xpath("//div[contains(@class,'card')][contains(normalize-space(),'Add a')]"))
    expect(await card.getText()).toBe('Add a bank account first.')
    expect(await card.findElement(By.css('a')).getAttribute('href')).toMatch(/#\/accounts$/)
    expect(await driver.findElements(By.css('[data-check]'))).toHaveLength(0)
  })

  it('writes a check as a user would and prints it at once', async () => {
    await saveAccount(
      accountForm({
        name: 'Household',
        holder_name: 'Ann Lee',
        holder_address1: '12 Elm St',
        holder_city: 'Springfield',
        holder_state: 'IL',
        holder_zip: '62701',
        bank_name: 'First Prairie Bank',
        fractional_routing: '70-2345/719',
        accountNumber: '12-345 67',
        is_default: 1,
      }),
    )
    await saveAccount(accountForm({ name: 'Business', accountNumber: '99-000 11' }))
    await insertContacts(driver, [['Acme Plumbing', '4 Pipe Rd', '', 'Reno', 'NV', '89501', '(775) 555-0101', '', '']])
    await driver.navigate().refresh()
    await page.find(byText('h1', 'Write Check'))

    // The default account is chosen and its MICR line shows once its number is opened.
    await eventually(micrShown, MICR_1001)
    expect(await checkNumberShown()).toBe('1001')
    const account = await page.find(fieldLabelled('Account'))
    expect(await account.findElement(By.css('option:checked')).getText()).toMatch(/^Household ···5 67$/)

    await typeDate('03/05/2026')
    await eventually(() => valueOf(byLabel('Date')), '2026-03-05')

    await page.typeInto(byLabel('Pay to the order of'), 'Acm')
    const option = By.xpath("//li[@role='option'][.//span[normalize-space()='Acme Plumbing']]")
    await page.find(option)
    const optionText = () =>
      driver.executeScript<string>('return document.querySelector("[role=option]")?.innerText.replace(/\\s+/g, " ") ?? ""')
    await eventually(optionText, 'Acme Plumbing Reno, NV · (775) 555-0101')
    await page.click(option)
    await eventually(() => valueOf(byLabel('Pay to the order of')), 'Acme Plumbing')

    await typeAmountAndMemo('1234.56', 'Invoice 77')
    // The words and stars as the print sets them on the default paper's line.
    await eventually(words, wordsOnLine(123456, checkLayout(PAPER_DEFAULTS).wordsWidth).text)
    await page.screenshot('write-check-page')

    await page.click(byText('button', 'Print now'))
    await eventually(greenBox, `Check #1001 printed. ${OPENED}`)
    const [pdf] = await waitForOpenedPdfs(app.home, 1)
    expect(basename(pdf)).toMatch(/^check-1001-\d+\.pdf$/)
    expect(pdf.startsWith(app.tempDir)).toBe(true)

    const text = await pdfText(pdf)
    expect(text).toContain('Acme Plumbing')
    expect(text).toContain('**1,234.56**')
    expect(text).toContain(`${WORDS} *`)
    expect(text).toContain('03/05/2026')
    expect(text).toContain('1001')
    expect(text).toContain('Invoice 77')
    expect(text).toContain('Ann Lee')
    expect(micrCharacters(text)).toContain(`C001001CA${ROUTING}A12D34567C`)
    await expectPrintedOnGrid(pdf, [[3.5, '1']])
    renderPage(pdf, 'check-1001')

    // Printed, linked to the picked contact; the form is ready for the next check.
    const [entry] = await listTransactions()
    const [acme] = await query<{ id: number }>("SELECT id FROM contacts WHERE name='Acme Plumbing'")
    expect(entry).toMatchObject({ check_number: 1001, status: 'printed', payee: 'Acme Plumbing', amount_cents: 123456, contact_id: acme.id })
    expect(await valueOf(byLabel('Pay to the order of'))).toBe('')
    expect(await valueOf(byLabel('Amount'))).toBe('')
    expect(await valueOf(byLabel('Memo'))).toBe('')
    expect(await valueOf(byLabel('Date'))).toBe('2026-03-05')
    await eventually(checkNumberShown, '1002')
    expect(await words()).toBe('')
  })

  it('refuses a check without a payee and keeps what was typed', async () => {
    await page.typeInto(byLabel('Amount'), '5')
    await page.click(byText('button', 'Add to queue'))
    expect(await text(By.css('[role="alert"]'))).toBe('Payee is required')
    expect(await valueOf(byLabel('Amount'))).toBe('5')
  })

  it('queues three more checks and prints the queue as one document', async () => {
    const checks: Array<[string, string, string]> = [
      ['Bolt Electric', '250', 'Panel'],
      ['City Water', '48.10', 'March'],
      ['Dr. Chen', '1000000', 'Surgery'],
    ]
    for (const [payee, amount, memo] of checks) {
      await page.typeInto(byLabel('Pay to the order of'), payee)
      await typeAmountAndMemo(amount, memo)
      await page.click(byText('button', 'Add to queue'))
      await eventually(greenBox, 'Added to print queue.')
      await eventually(() => valueOf(byLabel('Amount')), '')
    }
    expect(await driver.findElements(By.css('[role="alert"]'))).toHaveLength(0)
    const saved = await query<{ name: string }>('SELECT name FROM contacts ORDER BY name')
    expect(saved.map((c) => c.name)).toEqual(['Acme Plumbing', 'Bolt Electric', 'City Water', 'Dr. Chen'])

    await page.click(By.xpath("//nav//a[normalize-space()='Print Queue']"))
    await page.find(byText('h1', 'Print Queue'))
    await eventually(queueRows, [
      ['1002', 'Household', 'Bolt Electric', 'Panel', '$250.00'],
      ['1003', 'Household', 'City Water', 'March', '$48.10'],
      ['1004', 'Household', 'Dr. Chen', 'Surgery', '$1,000,000.00'],
    ])
    await page.screenshot('queue-page')

    await page.click(byText('button', 'Print all'))
    await eventually(greenBox, `${OPENED} Checks are now marked printed (reprint from the Register).`)
    await page.find(byText('div', 'Queue is empty'))
    expect(await (await page.find(byText('button', 'Print all'))).isEnabled()).toBe(false)
    const opened = await waitForOpenedPdfs(app.home, 2)
    expect(opened).toHaveLength(2)
    expect(basename(opened[1])).toMatch(/^checks-Household-\d+\.pdf$/)
    expect(await pdfPageCount(opened[1])).toBe(1)
    const text = await pdfText(opened[1])
    expect(text).toMatch(/Bolt Electric[\s\S]*City Water[\s\S]*Dr\. Chen/)
    expect(text).toContain('One Million and 00/100')
    const micr = micrCharacters(text)
    for (const n of ['1002', '1003', '1004']) expect(micr).toContain(`C00${n}CA${ROUTING}A12D34567C`)
    await expectPrintedOnGrid(opened[1], [[3.5, '2'], [7, '3'], [10.5, '4']])
    renderPage(opened[1], 'checks-household')
    const statuses = (await listTransactions()).map((row) => [row.check_number, row.status])
    expect(statuses).toEqual([
      [1004, 'printed'],
      [1003, 'printed'],
      [1002, 'printed'],
      [1001, 'printed'],
    ])
  })

  it('prints the void test page at one check per page at the bottom, writing nothing to the register', async () => {
    await page.click(By.xpath("//nav//a[normalize-space()='Paper Config']"))
    await page.find(byText('h1', 'Paper Config'))
    await page.click(By.xpath("//label[normalize-space()='Checks per page']/following-sibling::select/option[normalize-space()='1 per page']"))
    await page.click(By.xpath("//label[normalize-space()='Check position']/following-sibling::select/option[normalize-space()='bottom']"))
    await page.screenshot('paper-config-page')
    await page.click(byText('button', 'Print test check (VOID)'))
    await eventually(
      greenBox,
      `${OPENED} On each printed check the MICR characters stand on a line 0.1875 in above its bottom edge and the on-us ` +
        'symbol after the account number ends 1.9375 in from its right edge; set Offset X and Offset Y until they do.',
    )

    const opened = await waitForOpenedPdfs(app.home, 3)
    expect(basename(opened[2])).toMatch(/^test-check-\d+\.pdf$/)
    expect(await pdfPageCount(opened[2])).toBe(1)
    expect((await pdfText(opened[2], { top: 0, height: 7 })).trim()).toBe('')
    const bottom = await pdfText(opened[2], { top: 7, height: 3.5 })
    expect(bottom.match(/VOID - TEST CHECK - VOID/g)).toHaveLength(1)
    expect(bottom).toContain('Alignment test')
    expect(micrCharacters(bottom)).toContain(`C001001CA${ROUTING}A12D34567C`)
    await expectPrintedOnGrid(opened[2], [[10.5, '1']])
    renderPage(opened[2], 'test-check')

    const [settings] = await query<{ value: string }>("SELECT value FROM settings WHERE key='paper'")
    expect(JSON.parse(settings.value)).toMatchObject({ checksPerPage: 1, position: 'bottom' })
    expect(await listTransactions()).toHaveLength(4)
    const [{ next }] = await query<{ next: number }>("SELECT next_check_number AS next FROM accounts WHERE name='Household'")
    expect(next).toBe(1005)
  })

  it('prints a check to "Nguyễn Văn An" that reads back as typed from the opened PDF', async () => {
    await page.click(By.xpath("//nav//a[normalize-space()='Write Check']"))
    await page.find(byText('h1', 'Write Check'))
    await eventually(checkNumberShown, '1005')
    await page.typeInto(byLabel('Pay to the order of'), 'Nguyễn Văn An')
    await typeAmountAndMemo('75', 'Tiền nhà tháng 3')
    await page.click(byText('button', 'Print now'))
    await eventually(greenBox, `Check #1005 printed. ${OPENED}`)
    const opened = await waitForOpenedPdfs(app.home, 4)
    const text = await pdfText(opened[3])
    expect(text).toContain('Nguyễn Văn An')
    expect(text).toContain('Tiền nhà tháng 3')
    expect(text).toContain('Seventy-Five and 00/100')
    renderPage(opened[3], 'check-1005-vietnamese')
    const [entry] = await listTransactions()
    expect(entry).toMatchObject({ check_number: 1005, payee: 'Nguyễn Văn An', status: 'printed' })
  })

  it('refuses a payee no shipped font can draw before the check takes a number', async () => {
    await page.typeInto(byLabel('Pay to the order of'), '山田 太郎')
    await page.typeInto(byLabel('Amount'), '5')
    await page.click(byText('button', 'Print now'))
    await eventually(() => text(By.css('[role="alert"]')), 'The payee holds characters that cannot be printed: 山田太郎')
    expect(await valueOf(byLabel('Pay to the order of'))).toBe('山田 太郎')
    expect(await checkNumberShown()).toBe('1006')
    expect(await listTransactions()).toHaveLength(5)
  })

  it('refuses a payee of an invisible character alone before the check takes a number', async () => {
    await page.typeInto(byLabel('Pay to the order of'), '\u200b')
    await page.typeInto(byLabel('Amount'), '5')
    await page.click(byText('button', 'Print now'))
    await eventually(() => text(By.css('[role="alert"]')), 'Payee is required')
    expect(await checkNumberShown()).toBe('1006')
    expect(await listTransactions()).toHaveLength(5)
  })

  it('refuses a payee with a direction override, which shows in another order than it prints', async () => {
    await page.typeInto(byLabel('Pay to the order of'), 'Acme \u202ednuf gnimoH\u202c Ltd')
    await page.typeInto(byLabel('Amount'), '5')
    await page.click(byText('button', 'Print now'))
    await eventually(
      async () => (await text(By.css('[role="alert"]'))).startsWith('The payee holds a text direction control character (U+202E)'),
      true,
    )
    expect(await checkNumberShown()).toBe('1006')
    expect(await listTransactions()).toHaveLength(5)
  })

  it('prints a Hebrew payee in the order it reads', async () => {
    await page.typeInto(byLabel('Pay to the order of'), 'דוד כהן')
    await typeAmountAndMemo('18', 'שכר דירה')
    await page.click(byText('button', 'Print now'))
    await eventually(greenBox, `Check #1006 printed. ${OPENED}`)
    const opened = await waitForOpenedPdfs(app.home, 5)
    const [first] = await pdfPages(opened[4])
    // Drawn left to right as a reader sees them: read from the right they spell the name as typed.
    const drawn = first.texts.map((t) => t.str)
    expect(drawn).toContain('ןהכ דוד')
    expect(drawn).toContain('הריד רכש')
    expect(drawn).not.toContain('דוד כהן')
    renderPage(opened[4], 'check-1006-hebrew')
    const [entry] = await listTransactions()
    expect(entry).toMatchObject({ check_number: 1006, payee: 'דוד כהן', memo: 'שכר דירה', status: 'printed' })
  })

  it('refuses a payee too long for its printed line, the preview showing why before anything is pressed', async () => {
    const long = 'NORTHWESTERN REGIONAL MUNICIPAL WATER & SEWER AUTHORITY DEPT.'
    await page.typeInto(byLabel('Pay to the order of'), long)
    await page.typeInto(byLabel('Amount'), '12,345.67')
    await eventually(() => driver.executeScript<string>('return document.querySelector(\'[data-too-long="payee"]\')?.textContent.trim() ?? ""'), PAYEE_TOO_LONG)
    await page.screenshot('write-check-payee-too-long')
    await page.click(byText('button', 'Print now'))
    await eventually(() => text(By.css('[role="alert"]')), PAYEE_TOO_LONG)
    expect(await valueOf(byLabel('Pay to the order of'))).toBe(long)
    expect(await checkNumberShown()).toBe('1007')
    expect(await listTransactions()).toHaveLength(6)
  })

  it('shows the largest amount whole and keeps "Remove" in reach with a long memo, from 960 × 640 up', async () => {
    const inside = (element: WebElement, container: string) =>
      driver.executeScript<boolean>(
        `const box = arguments[0].closest(${JSON.stringify(container)}).getBoundingClientRect();
         const own = arguments[0].getBoundingClientRect();
         return own.width > 0 && own.left >= box.left && own.right <= box.right;`,
        element,
      )
    // The longest memo of its kind that the memo line holds.
    const memo = 'Reference-' + 'X'.repeat(21)
    for (const [width, height] of [[960, 640], [1200, 800]]) {
      await driver.manage().window().setRect({ width, height })
      await page.click(By.xpath("//nav//a[normalize-space()='Write Check']"))
      await page.typeInto(byLabel('Pay to the order of'), 'Lakeside Builders')
      await typeAmountAndMemo('999,999,999.99', memo)
      // The whole amount is in sight: nothing of it scrolled away inside its field.
      const amount = await page.find(byLabel('Amount'))
      expect(await driver.executeScript('return arguments[0].scrollWidth <= arguments[0].clientWidth', amount)).toBe(true)
      await page.screenshot(`write-check-${width}x${height}`)
      await page.click(byText('button', 'Add to queue'))
      await eventually(greenBox, 'Added to print queue.')

      await page.click(By.xpath("//nav//a[normalize-space()='Print Queue']"))
      await page.find(byText('h1', 'Print Queue'))
      await eventually(async () => (await driver.findElements(byText('button', 'Remove'))).length, width === 960 ? 1 : 2)
      for (const remove of await driver.findElements(byText('button', 'Remove'))) expect(await inside(remove, '.card')).toBe(true)
      await page.screenshot(`queue-${width}x${height}`)
    }
    await page.click(byText('button', 'Remove'))
    await eventually(async () => (await driver.findElements(byText('button', 'Remove'))).length, 1)
  })
})

