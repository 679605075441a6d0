// Data on every page of the program, saved through the window's bridge, and
// each page's address with the title and a text it shows once that data is in.
import type { WebDriver } from 'selenium-webdriver'
import { newAccount } from '../test/accountFixtures'
import { loanInput } from '../test/loanData'
import { addMonths } from '../lib/loans/loan'
import { saveLoan } from '../lib/loans/loanRepo'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { createTransaction, voidTransaction } from '../lib/register/register'
import { today } from '../lib/core/today'
import type { Page } from './page'
import { insertContacts } from './seedContacts'
import { seedEscrowLoan } from './seedLoans'

export type PageCase = [hash: (loanId: number) => string, title: string, loaded: string]

/** Saves an account with entries, a contact, the lender and two loans; answers the loan with escrow. */
export async function seedEveryPage(driver: WebDriver): Promise<number> {
  const account = await newAccount({ name: 'Household', is_default: 1 })
  const entry = (type: 'check' | 'deposit', payee: string, amountCents: number) =>
    createTransaction({ accountId: account, type, date: today(), payee, memo: 'March', category: '', amountCents })
  await entry('deposit', 'Paycheck', 250_000)
  await entry('check', 'City Water', 4_810)
  const { id } = await entry('check', 'Bolt Electric', 25_000)
  await voidTransaction(id, 'Wrong amount')
  await insertContacts(driver, [['Margaret Hale', '14 Harbor Lane', '', 'Portland', 'ME', '04101', '(207) 555-0142', '', '']])
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender', address1: '1 Harbor Way', city: 'Salem', state: 'OR', zip: '97301' })
  const loanId = await seedEscrowLoan({ name: 'Morgan Ellis', principalCents: 25_000_000, ratePct: 6.5, firstDue: addMonths(today(), -3), payments: 3, escrowCents: 40_000 })
  await saveLoan(loanInput({ borrower_name: 'Riley Stone' }))
  return loanId
}

export const EVERY_PAGE: PageCase[] = [
  [() => '#/write-check', 'Write Check', 'PAY TO THE'],
  [() => '#/queue', 'Print Queue', 'City Water'],
  [() => '#/transactions', 'Check Register', 'Bolt Electric'],
  [() => '#/loans', 'Loans', 'Morgan Ellis'],
  [() => '#/loans/new', 'New loan', 'Borrower'],
  [(loan) => `#/loans/payment?loan=${loan}`, 'Accept payment', 'How this will be applied'],
  [() => '#/loans/statements', 'Statements', 'Morgan Ellis'],
  [(loan) => `#/loans/receipts?loan=${loan}`, 'Receipts', 'Payments received from Morgan Ellis'],
  [(loan) => `#/loans/${loan}`, 'Loans', 'Principal bal.'],
  [() => '#/contacts', 'Contacts', 'Margaret Hale'],
  [() => '#/accounts', 'Bank Accounts', 'Household'],
  [() => '#/paper-config', 'Paper Config', 'Print test check'],
  [() => '#/backup', 'Backup & Restore', 'bank account'],
  [() => '#/updates', 'Updates', 'Check for updates'],
  // Last: the window opened on it before the data was saved.
  [() => '#/', 'Dashboard', 'Household'],
]

/** Goes to the page and waits until its data is shown. */
export async function openPage(driver: WebDriver, page: Page, [hash, title, loaded]: PageCase, loanId: number): Promise<void> {
  await page.go(hash(loanId), title)
  const mainText = () => driver.executeScript<string>('return document.querySelector("main").innerText')
  await page.eventually(async () => (await mainText()).toUpperCase().includes(loaded.toUpperCase()), true)
}
