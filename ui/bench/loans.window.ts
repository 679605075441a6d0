// The three lending pages in the real window, each figure measured inside the
// window from the event to the frame that painted the expected result, and on
// to the X screen's first damage report after that frame.
//  - loans dashboard, 100 active 30-year loans with 120 recorded payments each
//    (escrow on, yearly disbursements): opening the page from another page to
//    every figure painted (goal under 1 s); a change of the as-of date to the
//    figures of the new date painted (goal under 500 ms);
//  - new loan with a 480-month term: a keystroke in the principal to the
//    preview table painted (goal under 50 ms);
//  - accept payment on a loan with 360 recorded payments: a keystroke in the
//    amount to "How this will be applied" painted (goal under 30 ms).
// Each expected text is computed here by the same engine from the same data.
// Run: bench/window.sh bench/loans.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, type AppSession } from '../e2e/harness'
import { entryPreview, judgeEntry, paymentForm, pendingEvent, readEntry, throughDate } from '../lib/loans/acceptPayment'
import { escrowEntries, levelPayment, type LoanBundle } from '../lib/loans/loan'
import { thirtyYearBundle } from '../lib/loans/loan/fixtures/thirtyYear'
import { dashboardCards, loanOverview } from '../lib/loans/loansDashboard'
import { formatCents, formatMoney } from '../lib/core/money'
import { today } from '../lib/core/today'
import { loanTermsOf, newLoanForm, readValues, schedulePreview } from '../lib/loans/newLoan'
import { prefixes, stats } from './contactBook'
import { FRAMES, inWindow } from './inWindow'
import { bothFigures, figures, watchDamage, type DamageLog } from './screenDamage'
import { seedBundles } from './loanBook'

const LOANS = 100
const PAID = 120
const OPENINGS = 6
const DATES = ['2030-06-15', '2026-12-31', '2028-03-01', '2031-01-20', '2024-07-04', '2029-12-10', '2027-05-05', '2030-01-11',
  '2025-02-28', '2032-08-08', '2026-06-01', '2029-01-01']
const PRINCIPALS = ['412345.67', '287500', '1999999.99', '350000.25']
const AMOUNTS = ['1234.56', '2997.15', '5000', '842.07', '15000.5']
const CADENCE_MS = 150

let app: AppSession
let damage: DamageLog
const bundles = Array.from({ length: LOANS }, (_, i) => thirtyYearBundle(i + 1, PAID))

/** Loan 101: forty years, 360 payments recorded; still owing. */
function fortyYearBundle(): LoanBundle {
  const base = thirtyYearBundle(LOANS + 1, 360)
  const paymentCents = levelPayment(base.terms.principalCents, base.terms.annualRatePct, 480)
  const events = base.events.map((e) => ({ ...e, amountCents: paymentCents }))
  return {
    ...base,
    loan: { ...base.loan, borrower_name: 'Forty Year', term_months: 480, payment_cents: paymentCents },
    terms: { ...base.terms, termMonths: 480, paymentCents },
    events,
    escrowEntries: escrowEntries(events, base.escrowEvs),
  }
}

beforeAll(async () => {
  app = await startApp()
  damage = await watchDamage()
  await seedBundles(app.driver, bundles)
  await app.driver.manage().setTimeouts({ script: 600_000 })
})
afterAll(async () => {
  damage?.stop()
  await app?.close()
})

const PROBE = `${FRAMES}
  const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
  const setField = (input, value) => { input.value = value; input.dispatchEvent(new Event('input')); };
  const fieldLabelled = (label) => document.getElementById([...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(label)).htmlFor);
`

const inPage = <T>(script: string, ...args: unknown[]) => inWindow<T>(app.driver, PROBE, script, ...args)

/** What the dashboard shows once every figure of a date is in: a card and the last row's payoff. */
function dashboardWant(date: string) {
  const list = [...bundles].sort((a, b) => (a.loan.borrower_name < b.loan.borrower_name ? -1 : 1)).map((b) => loanOverview(b, date))
  const cards = dashboardCards(list, date)
  return {
    principal: formatMoney(cards.principalCents),
    received: formatMoney(cards.receivedCents),
    lastPayoff: formatMoney(list[list.length - 1].snapshot.state.payoffCents),
    rows: list.length,
  }
}

const DASHBOARD_SHOWS = `
  const shows = (want) => {
    const rows = document.querySelectorAll('section[aria-labelledby="all-loans"] tbody tr[data-loan]');
    return rows.length === want.rows && text('[data-card="principal"] > div:nth-child(2)') === want.principal &&
      text('[data-card="received"] > div:nth-child(2)') === want.received &&
      rows[rows.length - 1].cells[3].textContent.trim() === want.lastPayoff;
  };`

const openDashboard = (want: ReturnType<typeof dashboardWant>) =>
  inPage<number>(
    `${DASHBOARD_SHOWS}
     const [want] = args;
     location.hash = '#/contacts';
     await frame(); await frame();
     const start = performance.now();
     location.hash = '#/loans';
     return paintedSince(start, () => shows(want));`,
    want,
  )

const changeDate = (date: string, want: ReturnType<typeof dashboardWant>) =>
  inPage<number>(
    `${DASHBOARD_SHOWS}
     const [date, want] = args;
     const start = performance.now();
     setField(document.getElementById('loans-as-of'), date);
     return paintedSince(start, () => shows(want));`,
    date,
    want,
  )

interface Keystroke {
  value: string
  want: Record<string, string>
}

// Each keystroke is due a fixed time after the one before; a timer held up
// by the page's own work counts against the page.
interface Typed {
  shown: number
  script: number
}

const typeKeys = (field: string, keys: Keystroke[], shows: string) =>
  inPage<Typed[]>(
    `const [field, keys, cadence] = args;
     ${shows}
     const input = fieldLabelled(field);
     const times = [];
     let due = performance.now();
     for (const key of keys) {
       due += cadence;
       const wait = due - performance.now();
       const start = wait > 0 ? due : performance.now();
       if (wait > 0) await new Promise((r) => setTimeout(r, wait));
       const dispatched = performance.now();
       setField(input, key.value);
       for (let i = 0; i < 5; i++) await null;
       const script = performance.now() - dispatched;
       times.push({ shown: await paintedSince(start, () => shows(key.want)), script });
     }
     return times;`,
    field,
    keys,
    CADENCE_MS,
  )

/** The three slowest keystrokes with the text they made: "1999 (341 ms), …". */
function slowest(keys: Keystroke[], typed: Typed[]): string {
  return typed
    .map((t, i) => ({ value: keys[i].value, ms: t.shown }))
    .sort((a, b) => b.ms - a.ms)
    .slice(0, 3)
    .map((k) => `${k.value} (${k.ms.toFixed(0)} ms)`)
    .join(', ')
}

// A frame with nothing to do: the floor under every figure here.
const idleFrames = () =>
  inPage<number[]>(`const times = [];
    for (let i = 0; i < 30; i++) { const start = performance.now(); await frame(); times.push(performance.now() - start); }
    return times;`)

it('lending pages', async () => {
  const idle = await idleFrames()
  const openWant = dashboardWant(today())
  const openings = figures()
  for (let i = 0; i < OPENINGS; i++) await damage.measure(app.driver, openings, () => openDashboard(openWant))
  const changes = figures()
  for (const date of DATES) await damage.measure(app.driver, changes, () => changeDate(date, dashboardWant(date)))

  // New loan: 480 months at 6 %, a payment of 2,500.00, the principal typed.
  await inPage(`location.hash = '#/loans/new'; await painted(() => text('h1') === 'New loan');
    setField(fieldLabelled('Rate'), '6'); setField(fieldLabelled('Term'), '480'); setField(fieldLabelled('Monthly payment'), '2500');`)
  const form = { ...newLoanForm(today()), term_months: 480 }
  const previewKeys: Keystroke[] = PRINCIPALS.flatMap((principal) =>
    prefixes(principal)
      .filter((p) => !p.endsWith('.'))
      .map((value) => {
        const terms = loanTermsOf(form, readValues({ principal: value, rate: '6', payment: '2500' }))!
        const { payments } = schedulePreview(terms)
        return { value, want: { balance: formatCents(payments[0].principalBalance), final: payments.at(-1)!.date, count: `${payments.length} payments` } }
      }),
  )
  const previews = await typeKeys(
    'Principal',
    previewKeys,
    `const shows = (want) => {
       const row = document.querySelector('section[aria-label="Schedule preview"] tbody tr');
       return row !== null && row.cells[5].textContent.trim() === want.balance &&
         text('[data-card="final"] > div:nth-child(2)') === want.final && text('[data-card="final"] > div:nth-child(3)') === want.count;
     };`,
  )

  const previewsToScreen = await damage.toScreen(app.driver)

  // Accept payment on the forty-year loan.
  const forty = fortyYearBundle()
  await seedBundles(app.driver, [forty])
  await inPage(`location.hash = '#/loans/payment?loan=${forty.loan.id}';
    await painted(() => [...document.querySelectorAll('label')].some((l) => l.textContent.trim() === 'Principal & interest'));`)
  const entryForm = paymentForm(today())
  const amountKeys: Keystroke[] = AMOUNTS.flatMap((amount) =>
    prefixes(amount)
      .filter((p) => !p.endsWith('.'))
      .map((value) => {
        const f = { ...entryForm, pi: value }
        const preview = entryPreview(judgeEntry(forty, pendingEvent(f, forty, readEntry(f, forty))!, throughDate(f)))
        return { value, want: { interest: formatMoney(preview.toInterest), principal: formatMoney(preview.toPrincipal), after: formatMoney(preview.principalAfter) } }
      }),
  )
  const applied = await typeKeys(
    'Principal & interest',
    amountKeys,
    `const shows = (want) => {
       const rows = [...document.querySelectorAll('aside[aria-labelledby="applied-heading"] dl > div')].map((d) => d.textContent.trim());
       return rows.includes('To interest' + want.interest) && rows.includes('To principal' + want.principal) && rows.includes('Principal after' + want.after);
     };`,
  )
  const appliedToScreen = await damage.toScreen(app.driver)

  console.log(
    [
      `lending pages in the real window:`,
      `  an idle frame (requestAnimationFrame and a task after it): ${stats(idle, 'frames')}`,
      `  dashboard, ${LOANS} active 30-year loans with ${PAID} payments each: opening to every figure: ${bothFigures(openings, 'openings', true)}`,
      `  dashboard: a change of the as-of date to its figures: ${bothFigures(changes, 'changes')}`,
      `  new loan, 480 months: keystroke in the principal to the preview (a key every ${CADENCE_MS} ms): ${bothFigures({ frame: previews.map((k) => k.shown), screen: previewsToScreen }, 'keystrokes')}`,
      `    of which script (schedule, render, patch): ${stats(previews.map((k) => k.script))}`,
      `    slowest: ${slowest(previewKeys, previews)}`,
      `  accept payment, 360 payments recorded: keystroke in the amount to "How this will be applied": ${bothFigures({ frame: applied.map((k) => k.shown), screen: appliedToScreen }, 'keystrokes')}`,
      `    of which script (preview, render, patch): ${stats(applied.map((k) => k.script))}`,
      `    slowest: ${slowest(amountKeys, applied)}`,
    ].join('\n'),
  )
})
