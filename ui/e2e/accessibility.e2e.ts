// Every page of the program, holding data, against WCAG 2.1 A and AA; the
// pages' dialogs and forms are checked where the other files reach them.
import { By } from 'selenium-webdriver'
import { beforeAll, describe, it } from 'vitest'
import { expectAccessible } from './axe'
import { EVERY_PAGE, openPage, seedEveryPage } from './everyPage'
import { byText } from './page'
import { driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests({ bridged: true })

let loanId = 0

beforeAll(async () => {
  loanId = await seedEveryPage(driver)
})

describe('every page with data in it', () => {
  it.each(EVERY_PAGE)('meets WCAG 2.1 AA: %s', async (...shown) => {
    await openPage(driver, page, shown, loanId)
    await expectAccessible(driver, shown[0](loanId))
  })

  it('meets WCAG 2.1 AA with the escrow view of a loan open', async () => {
    await page.go(`#/loans/${loanId}`, 'Loans')
    await page.click(By.xpath("//button[normalize-space()='Escrow']"))
    await page.find(byText('h3', 'Next 12 months'))
    await expectAccessible(driver, 'loan escrow')
  })
})
