// The register and the dashboard in the real window, measured inside the
// window from the event to the frame that painted it, and on to the X
// screen's first damage report after that frame (the pixels shown).
//  - the register of an account with 10,000 entries: opening the page from
//    another page to its rows painted (goal under 150 ms, and within 1.2× the
//    same page of an account with 60 entries, opened in turn); each keystroke of
//    the search, a letter every 150 ms, to the filtered rows painted (goal
//    under 50 ms); scrolling a screen at a time to its rows painted;
//  - the dashboard with 10 accounts and 100 active 30-year loans of 120
//    recorded payments each: opening it to the last figure painted, the loans
//    receivable and the payments due (goal under 1 s).
// Every figure waits for what the page's own rules expect, computed here by
// the same modules over the same data.
// Run: bench/window.sh bench/register.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, type AppSession } from '../e2e/harness'
import { insertRows, type SeedValue } from '../e2e/seedRows'
import { saveAccount } from '../lib/accounts/accounts'
import { dueCutoff } from '../lib/dashboard/dashboard'
import { setTransport } from '../lib/core/host'
import { buildLedger } from '../lib/loans/loan'
import { listLoanEvents, listLoans, loanTerms, saveLoan } from '../lib/loans/loanRepo'
import { formatMoney } from '../lib/core/money'
import { today } from '../lib/core/today'
import { exec } from '../lib/core/repo'
import type { RegisterRow } from '../lib/register/registerView'
import { accountForm } from '../test/accountFixtures'
import { fullShown } from '../test/fullRegister'
import { loanInput } from '../test/loanData'
import { prefixes, windowTransport } from './contactBook'
import { inWindow, tableProbe } from './inWindow'
import { bothFigures, figures, watchDamage, type DamageLog, type Figures } from './screenDamage'

const ENTRIES = Number(process.env.ENTRIES ?? 10_000)
const FEW = 60
const TYPED = ['Lakeview', 'water', 'Invoice 12']
const CADENCE_MS = 150
const OPENINGS = 7
const SCREENS = 30
const ACCOUNTS = 10
const LOANS = 100
const PAYMENTS = 120

let app: AppSession
let damage: DamageLog
let account: number
let small: number

const PAYEES = ['Lakeview Rentals', 'City Water Dept', 'Northern Electric', 'Metro Phone', 'Corner Grocery', 'Employer Inc',
  'Garden Supply Co', 'Dr. Patel', 'Valley Insurance', 'Main St Hardware', 'Fuel Stop', 'Riverside Dental']
const TYPES = ['check', 'deposit', 'ach', 'withdrawal', 'check', 'transfer', 'check', 'interest']
const STATUSES = ['cleared', 'cleared', 'cleared', 'printed', 'pending']

function entryRow(account: number, i: number): SeedValue[] {
  const type = TYPES[i % TYPES.length]
  const day = new Date(Date.UTC(2016, 0, 1) + Math.floor(i / 3) * 86_400_000).toISOString().slice(0, 10)
  const status = i % 97 === 0 ? 'voided' : STATUSES[i % STATUSES.length]
  return [account, type, type === 'check' ? 1000 + i : null, day, `${PAYEES[(i * 7) % PAYEES.length]}`,
    i % 5 === 0 ? `Invoice ${i}` : '', 1_000 + ((i * 7919) % 250_000), status]
}

beforeAll(async () => {
  app = await startApp()
  damage = await watchDamage()
  await app.driver.manage().setTimeouts({ script: 600_000 })
  setTransport(windowTransport(app.driver))
  const t0 = Date.now()
  account = await saveAccount(accountForm({ name: 'Operating', is_default: 1, opening_balance_cents: 500_000 }))
  const t1 = Date.now()
  await insertRows(app.driver, 'transactions', ['account_id', 'type', 'check_number', 'date', 'payee', 'memo', 'amount_cents', 'status'],
    Array.from({ length: ENTRIES }, (_, i) => entryRow(account, i)))
  small = await saveAccount(accountForm({ name: 'Petty cash', opening_balance_cents: 500_000 }))
  await insertRows(app.driver, 'transactions', ['account_id', 'type', 'check_number', 'date', 'payee', 'memo', 'amount_cents', 'status'],
    Array.from({ length: FEW }, (_, i) => entryRow(small, i)))
  const t2 = Date.now()
  await fullShown(account, '')
  console.log(`seeded: account ${t1 - t0} ms, entries ${t2 - t1} ms, read back ${Date.now() - t2} ms`)
}, 600_000)
afterAll(async () => {
  damage?.stop()
  await app?.close()
})

/** What the table must show: the descriptions of its first rows, the last one and how many rows. */
interface Expected {
  first: string[]
  last: string
  total: number
}

const describeRow = (row: RegisterRow) => row.entry.payee + (row.entry.memo ? ` — ${row.entry.memo}` : '')

async function expected(search: string, of = account): Promise<Expected> {
  const shown = (await fullShown(of, search)).map(describeRow)
  return { first: shown.slice(0, 15), last: shown.at(-1) ?? '', total: shown.length }
}

const PROBE = tableProbe(
  '(tr) => (tr.cells.length > 4 ? tr.cells[4].textContent.trim() : tr.cells[0].textContent.trim())',
  'No transactions yet',
)

const median = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]

const inPage = <T>(script: string, ...args: unknown[]) => inWindow<T>(app.driver, PROBE, script, ...args)

// From another page to the given one, until `ready` holds of what is painted.
const openFrom = (from: string, to: string, ready: string, want: unknown) =>
  inPage<number>(
    `const [from, to, want] = args;
     location.hash = from;
     await frame();
     await frame();
     await new Promise((r) => setTimeout(r, 300));
     const start = performance.now();
     location.hash = to;
     return paintedSince(start, () => ${ready});`,
    from,
    to,
    want,
  )

interface Keystroke {
  value: string
  want: Expected
}

const typeKeys = (keys: Keystroke[]) =>
  inPage<number[]>(
    `const [keys, cadence] = args;
     const input = document.querySelector('input[type=search]');
     const results = [];
     let due = performance.now();
     for (const key of keys) {
       due += cadence;
       const wait = due - performance.now();
       const start = wait > 0 ? due : performance.now();
       if (wait > 0) await new Promise((r) => setTimeout(r, wait));
       input.value = key.value;
       input.dispatchEvent(new Event('input'));
       results.push(await paintedSince(start, () => firstShown(key.want)));
     }
     return results;`,
    keys,
    CADENCE_MS,
  )

const scrollScreens = (want: Expected, screens: number) =>
  inPage<number[]>(
    `const [want, screens] = args;
     const main = document.querySelector('main');
     main.scrollTop = 0;
     await painted(() => firstShown(want));
     const steps = [];
     for (let i = 0; i < screens; i++) {
       const start = performance.now();
       main.scrollTop += main.clientHeight;
       steps.push(await paintedSince(start, covered));
     }
     main.scrollTop = 0;
     return steps;`,
    want,
    screens,
  )

const measure = (into: Figures, run: () => Promise<number | number[]>, drop = 0) => damage.measure(app.driver, into, run, drop)

it('register with 10,000 entries', async () => {
  const everyone = await expected('')
  const few = await expected('', small)
  const openings = figures()
  const fewOpenings = figures()
  // The page opens the default account: the two take turns, so both meet the same machine.
  const makeDefault = (id: number) => exec('UPDATE accounts SET is_default = (id = $1)', [id])
  for (let i = 0; i < OPENINGS; i++) {
    await makeDefault(small)
    await measure(fewOpenings, () => openFrom('#/contacts', '#/transactions', 'firstShown(want)', few))
    await makeDefault(account)
    await measure(openings, () => openFrom('#/contacts', '#/transactions', 'firstShown(want)', everyone))
  }

  const letters = figures()
  for (const text of TYPED) {
    const keys: Keystroke[] = []
    for (const value of prefixes(text)) keys.push({ value, want: await expected(value) })
    keys.push({ value: '', want: everyone })
    await measure(letters, () => typeKeys(keys), 1)
  }
  const screens = figures()
  await measure(screens, () => scrollScreens(everyone, SCREENS))
  const ratio = (key: keyof Figures) => (median(openings[key].slice(1)) / median(fewOpenings[key].slice(1))).toFixed(2)
  console.log(
    [
      `register page with ${ENTRIES} entries of one account, in the real window:`,
      `  opening the page from another page to the first rows: ${bothFigures(openings, 'openings', true)}`,
      `  the same with ${FEW} entries, in turn: ${bothFigures(fewOpenings, 'openings', true)}`,
      `  ratio of the medians, ${ENTRIES} to ${FEW} entries: to the frame ${ratio('frame')}×, to the screen ${ratio('screen')}× (goal: within 1.2×)`,
      `  search keystroke to the filtered rows (a letter every ${CADENCE_MS} ms): ${bothFigures(letters, 'keystrokes')}`,
      `  scrolling a screen down to its rows: ${bothFigures(screens, 'screens')}`,
    ].join('\n'),
  )
})

it('dashboard with 10 accounts and 100 thirty-year loans of 120 payments', async () => {
  // Two accounts are there already: the long register and the short one.
  for (let i = 2; i < ACCOUNTS; i++) await saveAccount(accountForm({ name: `Account ${i}`, opening_balance_cents: i * 10_000 }))
  const events: SeedValue[][] = []
  for (let i = 0; i < LOANS; i++) {
    const loan = await saveLoan(
      loanInput({
        borrower_name: `Borrower ${i}`,
        principal_cents: 20_000_000 + i * 100_000,
        annual_rate_pct: 6,
        origination_date: '2016-01-01',
        first_payment_date: `2016-02-${String(1 + (i % 28)).padStart(2, '0')}`,
        term_months: 360,
        payment_cents: 120_000 + i * 600,
        day_count: '30/360',
      }),
    )
    for (let k = 0; k < PAYMENTS; k++) {
      const date = new Date(Date.UTC(2016, 1 + k, 1 + (i % 28))).toISOString().slice(0, 10)
      events.push([loan, date, 'payment', 120_000 + i * 600, '', 0])
    }
  }
  await insertRows(app.driver, 'loan_events', ['loan_id', 'date', 'type', 'amount_cents', 'memo', 'escrow_cents'], events)

  // The figures the page must end on, from the same engine.
  let receivable = 0
  let due = 0
  const cutoff = dueCutoff(Date.now())
  for (const loan of await listLoans()) {
    const state = buildLedger(loanTerms(loan), await listLoanEvents(loan.id), { asOf: today() })
    receivable += state.principal
    if (state.nextDueDate !== null && state.nextDueDate <= cutoff) due += 1
  }
  const want = { money: formatMoney(receivable), due: `${due} ${due === 1 ? 'payment' : 'payments'} due within 7 days`, accounts: String(ACCOUNTS) }
  const ready = `(() => {
    const cards = [...document.querySelectorAll('main .grid > .card')];
    if (cards.length !== 4) return false;
    return cards[2].querySelectorAll('div')[1].textContent.trim() === want.money &&
      cards[2].querySelector('a').textContent.trim() === want.due &&
      cards[3].querySelectorAll('div')[1].textContent.trim() === want.accounts &&
      document.querySelectorAll('main li').length === ${ACCOUNTS};
  })()`
  const openings = figures()
  for (let i = 0; i < OPENINGS; i++) await measure(openings, () => openFrom('#/contacts', '#/', ready, want))
  console.log(
    [
      `dashboard with ${ACCOUNTS} accounts (one of ${ENTRIES} entries, one of ${FEW}) and ${LOANS} active 30-year loans of ${PAYMENTS} payments, in the real window:`,
      `  opening the page from another page to the last figure (${want.money}, ${want.due}): ${bothFigures(openings, 'openings', true)}`,
    ].join('\n'),
  )
})
