// The loan pages with a long history in the real window, measured inside the
// window from the action to the frame that shows its result:
//  - a 30-year loan with escrow and 360 recorded payments: opening its page to
//    the ledger table painted (goal under 300 ms), one change of the as-of date
//    (goal under 150 ms) and switching to the projected schedule (under 150 ms);
//  - the statements page with 100 more active loans: "Print all statements"
//    from the click to the document handed to the opener (goal under 3 s).
// Run: bench/window.sh bench/loanDetail.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, waitForOpenedPdfs, type AppSession } from '../e2e/harness'
import { setTransport } from '../lib/core/host'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { addMonths, loanSnapshot } from '../lib/loans/loan'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { shownLines, viewStates } from '../lib/loans/loanDetail'
import { saveEscrowItem } from '../lib/loans/escrowRepo'
import { today } from '../lib/core/today'
import { seedEscrowLoan } from '../e2e/seedLoans'
import { stats, windowTransport } from './contactBook'
import { FRAMES, inWindow } from './inWindow'
import { bothFigures, figures, watchDamage, type DamageLog, type Figures } from './screenDamage'

const RUNS = 7
const STATEMENT_LOANS = 100

let app: AppSession
let damage: DamageLog
let loanId = 0

async function seedLoan(name: string, payments: number, firstDue: string): Promise<number> {
  const id = await seedEscrowLoan({ name, principalCents: 30_000_000, ratePct: 6, firstDue, payments, escrowCents: 45_000 })
  await saveEscrowItem(id, { description: 'County tax', payee: 'County', amountCents: 360_000, firstDueDate: addMonths(today(), 3), frequency: 'annual' })
  return id
}

beforeAll(async () => {
  app = await startApp()
  damage = await watchDamage()
  setTransport(windowTransport(app.driver))
  await app.driver.manage().setTimeouts({ script: 600_000 })
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
  loanId = await seedLoan('Morgan Ellis', 360, addMonths(today(), -359))
  for (let i = 0; i < STATEMENT_LOANS; i++) await seedLoan(`Borrower ${i + 1}`, 12, addMonths(today(), -12))
}, 600_000)
afterAll(async () => {
  damage?.stop()
  await app?.close()
})

// Every line is announced; the first ones are drawn.
const PROBE = `${FRAMES}
  const rows = () => {
    const table = document.querySelector('[data-test="lines"]');
    return table && table.querySelector('tbody:not([aria-hidden]) tr') ? Number(table.getAttribute('aria-rowcount')) - 1 : -1;
  };
  // The first card's figure (its label comes first).
  const card = () => document.querySelector('[data-test="card"] > div:nth-child(2)')?.textContent.trim();
`

// Runs `act` in the page, then waits frame by frame until `shown` holds; gives
// the milliseconds, and leaves the frame's mark for the screen's figure.
function timed(act: string, shown: string, ...args: unknown[]): Promise<number> {
  return inWindow<number>(
    app.driver,
    PROBE,
    `await frame();
     const start = performance.now();
     ${act};
     return paintedSince(start, () => ${shown}, 'the result');`,
    ...args,
  )
}

const money = (cents: number) => '$' + (cents / 100).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })

it('opens the detail page, changes the as-of date and switches to the projected schedule', async () => {
  const bundle = (await loadLoanBundle(loanId))!
  const ledgerRows = shownLines(bundle, 'ledger', viewStates(bundle, loanSnapshot(bundle, today()).state, today())).length
  const middle = addMonths(today(), -180)
  const middleState = loanSnapshot(bundle, middle).state
  const middleRows = shownLines(bundle, 'ledger', viewStates(bundle, middleState, middle)).length
  const projectedRows = shownLines(bundle, 'projected', viewStates(bundle, middleState, middle)).length

  const open = figures()
  const asOf = figures()
  const projected = figures()
  const measure = (into: Figures, run: () => Promise<number>) => damage.measure(app.driver, into, run)
  for (let run = 0; run < RUNS; run++) {
    await damage.unmeasured(app.driver, () => timed(`location.hash = '#/'`, `!document.querySelector('[data-test="lines"]')`))
    await measure(open, () => timed(`location.hash = '#/loans/' + args[0]`, `rows() === args[1]`, loanId, ledgerRows))
    await measure(asOf, () =>
      timed(
        `const input = document.querySelector('#loan-as-of'); input.value = args[0]; input.dispatchEvent(new Event('input'))`,
        `rows() === args[1] && card() === args[2]`,
        middle,
        middleRows,
        money(middleState.principal),
      ),
    )
    await measure(projected, () =>
      timed(
        `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Projected schedule').click()`,
        `rows() === args[0]`,
        projectedRows,
      ),
    )
  }
  console.log(`loan with 360 payments (${ledgerRows} ledger lines):`)
  console.log(`  open to the table: ${bothFigures(open, 'openings')}`)
  console.log(`  as-of date changed (${middleRows} lines): ${bothFigures(asOf, 'changes')}`)
  console.log(`  projected schedule shown (${projectedRows} lines): ${bothFigures(projected, 'switches')}`)
})

it('prints the statements of every active loan into one document', async () => {
  const times: number[] = []
  for (let run = 0; run < 3; run++) {
    await damage.unmeasured(app.driver, () => timed(`location.hash = '#/loans/statements'`, `document.querySelector('h2')?.textContent.startsWith(args[0])`, `${STATEMENT_LOANS + 1} statements`))
    const before = (await waitForOpenedPdfs(app.home, 0)).length
    const start = Date.now()
    await app.driver.executeScript(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Print all statements').click()`)
    await waitForOpenedPdfs(app.home, before + 1, 120_000)
    times.push(Date.now() - start)
    await damage.unmeasured(app.driver, () => timed(`location.hash = '#/'`, `!document.querySelector('h2')`))
  }
  console.log(`statements of ${STATEMENT_LOANS + 1} active loans, click to the document opened: ${stats(times, 'prints')}`)
})
