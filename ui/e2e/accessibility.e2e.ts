// Every page of the program, holding data, against WCAG 2.1 A and AA; the
// pages' dialogs and forms are checked where the other files reach them.
import { By } from 'selenium-webdriver'
import { beforeAll, describe, it } from 'vitest'
import { newAccount } from '../test/accountFixtures'
import { loanInput } from '../test/loanData'
import { addMonths } from '../lib/loans/loan'
import { saveLoan } from '../lib/loans/loanRepo'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { createTransaction, voidTransaction } from '../lib/register/register'
import { today } from '../lib/core/today'
import { expectAccessible } from './axe'
import { byText } from './page'
import { insertContacts } from './seedContacts'
import { seedEscrowLoan } from './seedLoans'
import { driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests({ bridged: true })

let loanId = 0

beforeAll(async () => {
  const account = await newAccount({ name: 'Household', is_default: 1 })
  const entry = (type: 'check' | 'deposit', payee: string, amountCents: number) =>
    createTransaction({ accountId: account, type, date: today(), payee, memo: 'March', category: '', amountCents })
  await entry('deposit', 'Paycheck', 250_000)
  await entry('check', 'City Water', 4_810)
  const { id } = await entry('check', 'Bolt Electric', 25_000)
  await voidTransaction(id, 'Wrong amount')
  await insertContacts(driver, [['Margaret Hale', '14 Harbor Lane', '', 'Portland', 'ME', '04101', '(207) 555-0142', '', '']])
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender', address1: '1 Harbor Way', city: 'Salem', state: 'OR', zip: '97301' })
  loanId = await seedEscrowLoan({ name: 'Morgan Ellis', principalCents: 25_000_000, ratePct: 6.5, firstDue: addMonths(today(), -3), payments: 3, escrowCents: 40_000 })
  await saveLoan(loanInput({ borrower_name: 'Riley Stone' }))
})

const mainText = () => driver.executeScript<string>('return document.querySelector("main").innerText')

// Each page with its title and a text it shows once its data is in.
const PAGES: [hash: () => string, title: string, loaded: string][] = [
  [() => '#/write-check', 'Write Check', 'PAY TO THE'],
  [() => '#/queue', 'Print Queue', 'City Water'],
  [() => '#/transactions', 'Check Register', 'Bolt Electric'],
  [() => '#/loans', 'Loans', 'Morgan Ellis'],
  [() => '#/loans/new', 'New loan', 'Borrower'],
  [() => `#/loans/payment?loan=${loanId}`, 'Accept payment', 'How this will be applied'],
  [() => '#/loans/statements', 'Statements', 'Morgan Ellis'],
  [() => `#/loans/receipts?loan=${loanId}`, 'Receipts', 'Payments received from Morgan Ellis'],
  [() => `#/loans/${loanId}`, 'Loans', 'Principal bal.'],
  [() => '#/contacts', 'Contacts', 'Margaret Hale'],
  [() => '#/accounts', 'Bank Accounts', 'Household'],
  [() => '#/paper-config', 'Paper Config', 'Print test check'],
  [() => '#/backup', 'Backup & Restore', 'bank account'],
  [() => '#/updates', 'Updates', 'Check for updates'],
  // Last: the window opened on it before the data was saved.
  [() => '#/', 'Dashboard', 'Household'],
]

describe('every page with data in it', () => {
  it.each(PAGES)('meets WCAG 2.1 AA: %s', async (hash, title, loaded) => {
    await page.go(hash(), title)
    await page.eventually(async () => (await mainText()).toUpperCase().includes(loaded.toUpperCase()), true)
    await expectAccessible(driver, hash())
  })

  it('meets WCAG 2.1 AA with the escrow view of a loan open', async () => {
    await page.go(`#/loans/${loanId}`, 'Loans')
    await page.click(By.xpath("//button[normalize-space()='Escrow']"))
    await page.find(byText('h3', 'Next 12 months'))
    await expectAccessible(driver, 'loan escrow')
  })
})
