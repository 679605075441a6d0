// Writing and printing checks in the real window, timed inside the window and
// on to the X screen's first damage report after the frame that showed it.
//  - "Print all" of a queue of 300 checks of one account: from the click to
//    the green box painted, which the page shows once the document has been
//    handed to the opener and every check is marked printed (goal: under 3 s);
//    each round puts the same 300 checks back in the queue first;
//  - typing an amount on the write-check page, a key every 120 ms: from the
//    keystroke to the frame that paints its words and the MICR line (goal:
//    under 30 ms).
// Run: bench/window.sh bench/checks.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, openedPdfs, type AppSession } from '../e2e/harness'
import { saveAccount } from '../lib/accounts/accounts'
import { checkLayout } from '../lib/checks/checkLayout'
import { PAPER_DEFAULTS } from '../lib/checks/paper'
import { wordsOnLine } from '../lib/checks/renderCheck'
import { setTransport } from '../lib/core/host'
import { micrDisplayLine } from '../lib/checks/micr'
import { QUEUE_PRINTED } from '../lib/checks/printQueue'
import { parseCents } from '../lib/core/money'
import { exec, query } from '../lib/core/repo'
import { accountForm, ROUTING } from '../test/accountFixtures'
import { prefixes, windowTransport } from './contactBook'
import { FRAMES, inWindow } from './inWindow'
import { bothFigures, figures, watchDamage, type DamageLog } from './screenDamage'

const QUEUED = 300
const PRINT_ROUNDS = 5
const TYPED = ['1234.56', '98765432.10', '5', '100000', '999999999.99', '42.42']
const TYPING_ROUNDS = 3
const CADENCE_MS = 120
const ACCOUNT_NUMBER = '12-345 67'

let app: AppSession
let damage: DamageLog
let accountId: number

beforeAll(async () => {
  app = await startApp()
  damage = await watchDamage()
  setTransport(windowTransport(app.driver))
  accountId = await saveAccount(accountForm({ name: 'Household', accountNumber: ACCOUNT_NUMBER, is_default: 1 }))
  const rows = Array.from({ length: QUEUED }, (_, i) => i)
  const tuples = rows.map((i) => `($1,'check',${1001 + i},'2026-03-05',$${i + 2},'Bench','',${100 + i},'queued')`)
  await exec(
    `INSERT INTO transactions(account_id,type,check_number,date,payee,memo,category,amount_cents,status) VALUES${tuples.join(',')}`,
    [accountId, ...rows.map((i) => `Payee ${i}`)],
  )
  await exec('UPDATE accounts SET next_check_number=$1 WHERE id=$2', [1001 + QUEUED, accountId])
  await app.driver.manage().setTimeouts({ script: 600_000 })
})
afterAll(async () => {
  damage?.stop()
  await app?.close()
})

const inPage = <T>(script: string, ...args: unknown[]) => inWindow<T>(app.driver, FRAMES, script, ...args)


const printQueue = () =>
  inPage<number>(
    `const [queued, printed] = args;
     location.hash = '#/';
     await frame();
     location.hash = '#/queue';
     await painted(() => document.querySelectorAll('tbody tr').length === queued, 'the queue');
     const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Print all');
     const start = performance.now();
     button.click();
     return paintedSince(start, () => document.querySelector('[role=status]')?.textContent.trim() === printed, 'the green box');`,
    QUEUED,
    QUEUE_PRINTED,
  )

interface Keystroke {
  value: string
  words: string
}

// Each keystroke is due a fixed time after the one before.
const typeAmounts = (keys: Keystroke[], micr: string) =>
  inPage<number[]>(
    `const [keys, micr, cadence] = args;
     location.hash = '#/';
     await frame();
     location.hash = '#/write-check';
     const shown = (selector) => document.querySelector(selector)?.textContent.trim() ?? '';
     await painted(() => shown('[data-micr]') === micr, 'the MICR line');
     const input = document.querySelector('[aria-label=Amount]');
     const times = [];
     let due = performance.now();
     for (const key of keys) {
       due += cadence;
       const wait = due - performance.now();
       const start = wait > 0 ? due : performance.now();
       if (wait > 0) await new Promise((r) => setTimeout(r, wait));
       input.value = key.value;
       input.dispatchEvent(new Event('input'));
       times.push(await paintedSince(start, () => shown('[data-words]') === key.words && shown('[data-micr]') === micr, key.value));
     }
     return times;`,
    keys,
    micr,
    CADENCE_MS,
  )

/** The words and stars the print sets on the default paper's line, trimmed as the page's text is read. */
function wordsFor(typed: string): string {
  const cents = parseCents(typed) ?? 0
  // Words too long for stars end in a blank.
  return cents > 0 ? wordsOnLine(cents, checkLayout(PAPER_DEFAULTS).wordsWidth).text.trim() : ''
}

it('checks', async () => {
  const prints = figures()
  for (let round = 0; round < PRINT_ROUNDS; round++) {
    await exec("UPDATE transactions SET status='queued' WHERE account_id=$1", [accountId])
    await damage.measure(app.driver, prints, printQueue)
  }
  const [{ printed }] = await query<{ printed: number }>(
    "SELECT count(*) AS printed FROM transactions WHERE status='printed' AND account_id=$1",
    [accountId],
  )

  const keys = TYPED.flatMap((text) => prefixes(text).map((value) => ({ value, words: wordsFor(value) })))
  const micr = micrDisplayLine(ROUTING, ACCOUNT_NUMBER, 1001 + QUEUED)
  await damage.unmeasured(app.driver, () => typeAmounts(keys.slice(0, 10), micr))
  const typing = figures()
  for (let round = 0; round < TYPING_ROUNDS; round++) await damage.measure(app.driver, typing, () => typeAmounts(keys, micr))

  console.log(
    [
      `checks in the real window (${QUEUED} queued checks of one account):`,
      `  "Print all", click to the document opened and every check marked printed: ${bothFigures(prints, 'runs')}`,
      `  documents handed to the opener: ${openedPdfs(app.home).length}, checks printed after the last run: ${printed}`,
      `  typing an amount, keystroke to its words and the MICR line: ${bothFigures(typing, 'keystrokes')}`,
    ].join('\n'),
  )
})
