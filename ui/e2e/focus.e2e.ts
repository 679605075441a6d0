// Where the focus lands after each action, done by keyboard alone: on the
// control the user goes on with, on the message when nothing else is left,
// and never on the document body. The steps run in order, each from where
// the one before left the focus.
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { beforeAll, describe, expect, it } from 'vitest'
import { createTransaction } from '../lib/register/register'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { addMonths } from '../lib/loans/loan'
import { today } from '../lib/core/today'
import { newAccount, ROUTING } from '../test/accountFixtures'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { scriptDialog, waitForOpenedPdfs } from './harness'
import { focusedName, press as pressKeys, tabTo as tabToKey } from './keys'
import { insertContacts } from './seedContacts'
import { seedEscrowLoan } from './seedLoans'
import { app, driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests({ bridged: true })

let loanId = 0
const PASSPHRASE = 'correct horse battery staple'

beforeAll(async () => {
  const account = await newAccount({ name: 'Household', is_default: 1 })
  for (const [type, payee, amountCents] of [
    ['deposit', 'Paycheck', 250_000],
    ['deposit', 'Refund', 4_000],
    ['check', 'City Water', 4_810],
    ['check', 'Gas Co', 7_500],
  ] as const)
    await createTransaction({ accountId: account, type, date: today(), payee, memo: '', category: '', amountCents })
  await insertContacts(driver, [
    ['Ada Byron', '1 Elm St', '', 'Salem', 'OR', '97301', '', '', ''],
    ['Brook Lane', '2 Oak St', '', 'Salem', 'OR', '97301', '', '', ''],
  ])
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender', address1: '1 Harbor Way', city: 'Salem', state: 'OR', zip: '97301' })
  loanId = await seedEscrowLoan({ name: 'Morgan Ellis', principalCents: 25_000_000, ratePct: 6.5, firstDue: addMonths(today(), -3), payments: 3, escrowCents: 40_000 })
})

const press = (...keys: string[]) => pressKeys(driver, ...keys)
const tabTo = (name: string | RegExp, backwards = false) => tabToKey(driver, name, backwards)

/** The focused element as the test names it: its tag (with its role), its name, and the text of its table row. */
interface Focused {
  control: string
  row: string
}
const focusedNow = () =>
  driver.executeScript<Focused>(`const el = document.activeElement;
    if (!el || el === document.body) return { control: 'body', row: '' };
    const role = el.getAttribute('role');
    const name = (el.getAttribute('aria-label') || (el.labels && el.labels[0] && el.labels[0].innerText) ||
      (role ? '' : el.innerText) || el.placeholder || '').replace(/\\s+/g, ' ').trim();
    const control = [el.tagName.toLowerCase() + (role ? '[' + role + ']' : ''), name].filter(Boolean).join(' · ');
    return { control, row: el.closest('tr')?.innerText.replace(/\\s+/g, ' ').trim() ?? '' };`)

/** Waits until the focus is on `control` (in the row holding `row`, when given); fails with where it is. */
async function expectFocus(control: string, row?: string): Promise<void> {
  const deadline = Date.now() + E2E_WAIT_LIMIT_MS
  let now = await focusedNow()
  while (Date.now() < deadline) {
    now = await focusedNow()
    if (now.control === control && (row === undefined || now.row.includes(row))) return
    await new Promise((r) => setTimeout(r, 50))
  }
  expect(now).toEqual({ control, row: row ?? now.row })
}

/** Tab (forward) until the control of that name in the row holding `row`. */
async function tabToInRow(name: string | RegExp, row: string): Promise<void> {
  for (let i = 0; i < 200; i++) {
    await press(Key.TAB)
    const now = await focusedNow()
    const label = await focusedName(driver)
    if ((typeof name === 'string' ? label === name : name.test(label)) && now.row.includes(row)) return
  }
  throw new Error(`Tab never reached ${name} in the row of ${row}`)
}

const typeInto = async (field: string, text: string) => {
  await tabTo(field)
  await press(text)
}
const statusText = () => driver.executeScript<string>("return document.querySelector('main [role=\"status\"]')?.innerText.trim() ?? ''")
const dialogOpen = () => driver.executeScript<boolean>("return document.activeElement?.closest('[role=\"dialog\"]') !== null")

/** Enter on the focused control opens its dialog, which is answered by its button of that name, or by Escape. */
async function answerDialog(answer: string | typeof Key.ESCAPE): Promise<void> {
  await press(Key.ENTER)
  await page.eventually(dialogOpen, true)
  if (answer === Key.ESCAPE) return press(Key.ESCAPE)
  await tabTo(answer)
  await press(Key.ENTER)
}

interface Step {
  action: string
  /** The page it starts on ("{loan}" for the seeded loan's id), opened first; without, it goes on where the step before left off. */
  route?: [hash: string, title: string]
  keys: () => Promise<void>
  control: string
  row?: string
  /** A screenshot of where it landed, held to WCAG 2.1 A and AA as every screenshot is. */
  look?: string
}

const STEPS: Step[] = [
  // Bank accounts
  { action: 'Add account', route: ['#/accounts', 'Bank Accounts'], keys: () => tabTo('Add account').then(() => press(Key.ENTER)), control: 'input · Account nickname' },
  { action: 'Cancel of the new account', keys: () => tabTo('Cancel').then(() => press(Key.ENTER)), control: 'button · Add account' },
  {
    action: 'Save of an account with no holder',
    keys: async () => {
      await press(Key.ENTER)
      await expectFocus('input · Account nickname')
      await press('Savings', Key.ENTER)
    },
    control: 'input · Name',
  },
  {
    action: 'Save of the new account',
    keys: async () => {
      await press('Ann Lee')
      await typeInto('Bank name', 'First Prairie Bank')
      await typeInto('Routing number', ROUTING)
      await typeInto('Account number', '44172093')
      await typeInto('Confirm account number', '44172093')
      await tabTo('Save')
      await press(Key.ENTER)
    },
    control: 'button · Add account',
  },
  { action: 'Edit of an account', keys: () => tabToInRow('Edit', 'Household').then(() => press(Key.ENTER)), control: 'input · Account nickname' },
  { action: 'Add another account holder', keys: () => tabTo('+ Add another account holder').then(() => press(Key.ENTER)), control: 'input · Additional holder 1' },
  { action: 'Remove of that holder', keys: () => tabTo('Remove').then(() => press(Key.ENTER)), control: 'button · + Add another account holder' },
  { action: 'Save of the edited account', keys: () => tabTo('Save').then(() => press(Key.ENTER)), control: 'button · Edit', row: 'Household' },
  { action: 'Deactivate', keys: () => tabTo('Deactivate').then(() => press(Key.ENTER)), control: 'button · Activate', row: 'Household' },
  { action: 'Activate', keys: () => press(Key.ENTER), control: 'button · Deactivate', row: 'Household' },

  // Register
  {
    action: 'Add of a register entry with no amount',
    route: ['#/transactions', 'Check Register'],
    keys: async () => {
      await typeInto('Description / payee', 'Interest')
      await press(Key.ENTER)
    },
    control: 'input · Amount',
  },
  { action: 'Add of a register entry', keys: () => press('5.25', Key.ENTER), control: 'select · Entry type' },
  { action: 'Mark cleared', keys: () => tabToInRow('Clear', 'Interest').then(() => press(Key.ENTER)), control: 'button · Uncleared', row: 'Interest' },
  {
    action: 'Void, cancelled with Escape',
    keys: async () => {
      await tabToInRow('Void', 'Interest')
      await answerDialog(Key.ESCAPE)
    },
    control: 'button · Void',
    row: 'Interest',
  },
  {
    action: 'Void',
    keys: () => answerDialog('Void'),
    control: 'button · Delete',
    row: 'Interest',
  },
  {
    action: 'Delete, cancelled',
    keys: () => answerDialog('Cancel'),
    control: 'button · Delete',
    row: 'Interest',
  },
  {
    action: 'Delete',
    keys: () => answerDialog('Delete'),
    // The voided row's Delete stood second in its row: the next row's second control.
    control: 'button · Void',
    row: 'Gas Co',
  },
  {
    action: 'Delete selected',
    keys: async () => {
      await tabToInRow(/^Select entry /, 'Refund')
      await press(Key.SPACE)
      await tabTo('Delete selected', true)
      await answerDialog('Delete')
    },
    control: 'input · Select all',
  },

  // Write check
  {
    action: 'Print now with no payee',
    route: ['#/write-check', 'Write Check'],
    keys: () => tabTo('Print now').then(() => press(Key.ENTER)),
    control: 'input[combobox] · Pay to the order of',
  },
  {
    action: 'Print now',
    keys: async () => {
      await press('Lakeview Rentals')
      await typeInto('Amount', '1200')
      await tabTo('Print now')
      await press(Key.ENTER)
      await page.eventually(async () => (await statusText()).includes('printed'), true)
    },
    control: 'input[combobox] · Pay to the order of',
    look: 'focus-after-print-now',
  },
  {
    action: 'Add to queue',
    keys: async () => {
      await press('Water Works')
      await typeInto('Amount', '30')
      await tabTo('Add to queue')
      await press(Key.ENTER)
      await page.eventually(async () => (await statusText()).includes('print queue'), true)
    },
    control: 'input[combobox] · Pay to the order of',
  },

  // A printed check in the register
  {
    action: 'Reprint',
    route: ['#/transactions', 'Check Register'],
    keys: async () => {
      const before = (await waitForOpenedPdfs(app.home, 0)).length
      await tabToInRow('Reprint', 'Lakeview Rentals')
      await press(Key.ENTER)
      // The button keeps its name: the copy opened tells that the work is done.
      await waitForOpenedPdfs(app.home, before + 1)
    },
    control: 'button · Reprint',
    row: 'Lakeview Rentals',
  },
  // Re-queue stood third in its row: the queued check's third control.
  { action: 'Re-queue', keys: () => tabTo('Re-queue').then(() => press(Key.ENTER)), control: 'button · Delete', row: 'Lakeview Rentals' },

  // Print queue
  { action: 'Remove from the queue', route: ['#/queue', 'Print Queue'], keys: () => tabToInRow('Remove', 'City Water').then(() => press(Key.ENTER)), control: 'button · Remove', row: 'Gas Co' },
  { action: 'Print all', keys: () => tabTo('Print all', true).then(() => press(Key.ENTER)), control: 'div[status]' },

  // Contacts
  { action: 'New contact', route: ['#/contacts', 'Contacts'], keys: () => tabTo('New contact').then(() => press(Key.ENTER)), control: 'input · Name' },
  { action: 'Save of a contact with no name', keys: () => tabTo('Save').then(() => press(Key.ENTER)), control: 'input · Name' },
  { action: 'Save of the new contact', keys: () => press('Thomas Wright', Key.ENTER), control: 'button · New contact' },
  { action: 'Edit of a contact', keys: () => tabToInRow('Edit', 'Thomas Wright').then(() => press(Key.ENTER)), control: 'input · Name' },
  { action: 'Cancel of the contact edit', keys: () => tabTo('Cancel').then(() => press(Key.ENTER)), control: 'button · Edit', row: 'Thomas Wright' },
  {
    action: 'Delete of a contact, cancelled with Escape',
    keys: async () => {
      await tabTo('Delete')
      await answerDialog(Key.ESCAPE)
    },
    control: 'button · Delete',
    row: 'Thomas Wright',
  },
  {
    action: 'Delete of a contact',
    keys: () => answerDialog('Delete'),
    control: 'button · Delete',
    row: 'Water Works',
  },

  // A loan
  { action: 'Create loan with nothing filled in', route: ['#/loans/new', 'New loan'], keys: () => tabTo('Create loan').then(() => press(Key.ENTER)), control: 'div[alert]' },
  { action: 'Close loan', route: ['#/loans/{loan}', 'Loans'], keys: () => tabTo('Close loan').then(() => press(Key.ENTER)), control: 'button · Reopen loan' },
  { action: 'Reopen loan', keys: () => press(Key.ENTER), control: 'button · Close loan' },
  {
    action: 'Delete loan, cancelled with Escape',
    keys: async () => {
      await tabTo('Delete loan')
      await answerDialog(Key.ESCAPE)
    },
    control: 'button · Delete loan',
  },
  {
    action: 'Add bill',
    keys: async () => {
      await tabTo('Escrow', true)
      await press(Key.ENTER)
      await tabTo('Add bill')
      await press(Key.ENTER)
    },
    control: 'input · Description',
  },
  { action: 'Cancel of the bill', keys: () => tabTo('Cancel').then(() => press(Key.ENTER)), control: 'button · Add bill' },
  {
    action: 'Save of a new bill',
    keys: async () => {
      await press(Key.ENTER)
      await expectFocus('input · Description')
      await press('County tax')
      await typeInto('Amount', '1200')
      await tabTo('Save')
      await press(Key.ENTER)
    },
    control: 'button · Add bill',
  },
  {
    action: 'Delete of the only bill',
    keys: async () => {
      await tabToInRow('Delete', 'County tax')
      await answerDialog('Delete')
    },
    control: 'button · Add bill',
  },
  {
    action: 'Record of an escrow deposit',
    keys: async () => {
      await tabTo('Type')
      await typeInto('Amount', '250')
      await tabTo('Record')
      await press(Key.ENTER)
    },
    control: 'select · Type',
  },

  { action: 'Turn escrow off', keys: () => tabTo('Turn escrow off', true).then(() => press(Key.ENTER)), control: 'button · Turn on escrow' },
  { action: 'Turn on escrow', keys: () => press(Key.ENTER), control: 'select · Cushion' },

  // A payment and its receipt
  {
    action: 'Record payment',
    route: ['#/loans/payment?loan={loan}', 'Accept payment'],
    keys: async () => {
      await tabTo('Fill scheduled payment')
      await press(Key.ENTER)
      await tabTo(/^Record/)
      await press(Key.ENTER)
    },
    control: 'button · Print receipt',
    look: 'focus-after-record-payment',
  },
  { action: 'Accept another', keys: () => tabTo('Accept another').then(() => press(Key.ENTER)), control: 'select · Type' },
  {
    action: "Save of the lender's details",
    keys: async () => {
      await tabTo('Edit')
      await press(Key.ENTER)
      await expectFocus('input · Name')
      await press(' & Co')
      await tabTo('Save')
      await press(Key.ENTER)
    },
    control: 'button · Edit',
  },

  // Statements
  {
    action: 'Print statement',
    route: ['#/loans/statements', 'Statements'],
    keys: async () => {
      await tabTo('Print statement')
      await press(Key.ENTER)
      await page.eventually(async () => (await statusText()).startsWith('Opened in your PDF viewer'), true)
    },
    control: 'button · Print statement',
  },

  // Settings
  {
    action: 'Save of the paper settings',
    route: ['#/paper-config', 'Paper Config'],
    keys: async () => {
      await tabTo('Save')
      await press(Key.ENTER)
      await page.eventually(statusText, 'Saved')
    },
    control: 'button · Save',
  },

  // Backup and restore
  { action: 'Back up now…', route: ['#/backup', 'Backup & Restore'], keys: () => tabTo('Back up now…').then(() => press(Key.ENTER)), control: 'input · Passphrase' },
  { action: 'Cancel of the backup', keys: () => tabTo('Cancel').then(() => press(Key.ENTER)), control: 'button · Back up now…' },
  {
    action: 'Backup with passphrases that differ',
    keys: async () => {
      await press(Key.ENTER)
      await expectFocus('input · Passphrase')
      await press(PASSPHRASE)
      await typeInto('Type it again', `${PASSPHRASE}!`)
      await press(Key.ENTER)
    },
    control: 'input · Type it again',
  },
  {
    action: 'Backup saved',
    keys: async () => {
      await press(Key.BACK_SPACE)
      scriptDialog(app, join(app.home, 'focus-backup.qlrbak'))
      await press(Key.ENTER)
    },
    control: 'div[status]',
    look: 'focus-after-backup',
  },
  {
    action: 'Choose a backup file…',
    keys: async () => {
      scriptDialog(app, join(app.home, 'focus-backup.qlrbak'))
      await tabTo('Choose a backup file…')
      await press(Key.ENTER)
    },
    control: 'input · Passphrase for this backup',
  },
  { action: 'Restore… with a wrong passphrase', keys: () => press(`${PASSPHRASE}!`, Key.ENTER), control: 'p[alert]' },
  {
    action: 'Restore…, cancelled with Escape',
    keys: async () => {
      await tabTo('Passphrase for this backup', true)
      await press(Key.END, Key.BACK_SPACE)
      await answerDialog(Key.ESCAPE)
    },
    control: 'button · Restore…',
  },

  // Last, as it takes the loan away
  {
    action: 'Delete loan',
    route: ['#/loans/{loan}', 'Loans'],
    keys: async () => {
      await tabTo('Delete loan')
      await answerDialog('Delete loan')
      await page.eventually(() => driver.getCurrentUrl().then((url) => url.endsWith('#/loans')), true)
    },
    control: 'h1 · Loans',
  },
]

describe('the focus after each action, by keyboard', () => {
  it.each(STEPS)('$action', async ({ route, keys, control, row, look }) => {
    if (route) {
      await page.go(route[0].replace('{loan}', String(loanId)), route[1])
      await expectFocus(`h1 · ${route[1]}`)
    }
    await keys()
    await expectFocus(control, row)
    if (look) await page.screenshot(look)
  })
})
