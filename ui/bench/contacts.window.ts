// The contacts page with 10,000 contacts in the real window, everything
// measured inside the window from the event to the frame that painted it, and
// on to the X screen's first damage report after that frame.
// Goal: under 50 ms from a keystroke in the search box to the list shown.
//  - opening the page from another page: to the first rows painted;
//  - typing into the search box, a letter every 150 ms: each keystroke to its
//    filtered rows painted, split into script (filter, render, patch and the
//    page's own measuring, which lays the page out) and any layout still due;
//  - clearing the search: to the first rows painted;
//  - every row present: the page draws the rows near the viewport, so this is
//    scrolling a screen at a time, and jumping to the end of the list, to the
//    rows under the viewport painted.
// Every figure waits for the rows the page's own filter expects, in order,
// and for the table to announce all of them in its row count.
// Run: bench/window.sh bench/contacts.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, type AppSession } from '../e2e/harness'
import { listContacts, type Contact } from '../lib/contacts/contacts'
import { filterContacts } from '../lib/contacts/contactText'
import { setTransport } from '../lib/core/host'
import { CONTACTS, prefixes, seedContacts, stats, windowTransport } from './contactBook'
import { inWindow, tableProbe } from './inWindow'
import { bothFigures, figures, watchDamage, type DamageLog } from './screenDamage'

const TYPED = ['Martinez', 'Tulsa', '555 01', 'Mei Lee']
const CADENCE_MS = 150
const OPENINGS = 5
const SCREENS = 30

let app: AppSession
let damage: DamageLog
let book: Contact[]
const bookReads: number[] = []

beforeAll(async () => {
  app = await startApp()
  damage = await watchDamage()
  setTransport(
    windowTransport(app.driver, (command, ms) => {
      if (command === 'plugin:sql|select') bookReads.push(ms)
    }),
  )
  await seedContacts(app.driver)
  book = await listContacts()
  await app.driver.manage().setTimeouts({ script: 600_000 })
})
afterAll(async () => {
  damage?.stop()
  await app?.close()
})

/** What the table must show: its first names in order, the last one and how many rows. */
interface Expected {
  first: string[]
  last: string
  total: number
}

function expected(filter: string): Expected {
  const names = filterContacts(book, filter).map((c) => c.name)
  return { first: names.slice(0, 40), last: names.at(-1) ?? '', total: names.length }
}

const PROBE = tableProbe('(tr) => tr.cells[0].textContent.trim()', 'No matches')

const inPage = <T>(script: string, ...args: unknown[]) => inWindow<T>(app.driver, PROBE, script, ...args)

const openPage = (all: Expected) =>
  inPage<number>(
    `const [want] = args;
     location.hash = '#/';
     await frame();
     await frame();
     const start = performance.now();
     location.hash = '#/contacts';
     const saved = () => document.querySelector('header p')?.textContent.startsWith(want.total + ' saved');
     return paintedSince(start, () => saved() && firstShown(want));`,
    all,
  )

interface Scrolled {
  steps: number[]
  end: number
}

// A screen at a time from the top, then straight to the end of the list.
const scrollThrough = (all: Expected, screens: number) =>
  inPage<Scrolled>(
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
     const start = performance.now();
     main.scrollTop = main.scrollHeight;
     const end = (await painted(() => covered() && text(rows()[rows().length - 1]) === want.last)) - start;
     main.scrollTop = 0;
     await painted(() => firstShown(want));
     return { steps, end };`,
    all,
    screens,
  )

interface Keystroke {
  value: string
  want: Expected
}

interface Typed {
  shown: number
  script: number
  layout: number
}

// Each keystroke is due a fixed time after the one before: a timer held up by
// the page's own work counts against the page.
const typeKeys = (keys: Keystroke[]) =>
  inPage<Typed[]>(
    `const [keys, cadence] = args;
     const input = document.querySelector('input[type=search]');
     const results = [];
     let due = performance.now();
     for (const key of keys) {
       due += cadence;
       const wait = due - performance.now();
       const start = wait > 0 ? due : performance.now();
       if (wait > 0) await new Promise((r) => setTimeout(r, wait));
       const dispatched = performance.now();
       input.value = key.value;
       input.dispatchEvent(new Event('input'));
       for (let i = 0; i < 5; i++) await null;
       const flushed = performance.now();
       void document.body.offsetHeight;
       const laidOut = performance.now();
       const toFrame = await paintedSince(start, () => firstShown(key.want));
       results.push({ shown: toFrame, script: flushed - dispatched, layout: laidOut - flushed });
     }
     return results;`,
    keys,
    CADENCE_MS,
  )

it('contacts page', async () => {
  const everyone = expected('')
  const openings = figures()
  for (let i = 0; i < OPENINGS; i++) await damage.measure(app.driver, openings, () => openPage(everyone))

  const letters: Typed[] = []
  const clears: Typed[] = []
  const lettersToScreen: number[] = []
  const clearsToScreen: number[] = []
  for (const text of TYPED) {
    // A blank leaves the trimmed filter as it was: nothing to measure.
    const keys: Keystroke[] = prefixes(text)
      .filter((prefix) => !prefix.endsWith(' '))
      .map((value) => ({ value, want: expected(value) }))
    keys.push({ value: '', want: everyone })
    const results = await typeKeys(keys)
    const toScreen = await damage.toScreen(app.driver)
    clears.push(results.pop()!)
    clearsToScreen.push(toScreen.pop()!)
    letters.push(...results)
    lettersToScreen.push(...toScreen)
  }
  const scrolled = await scrollThrough(everyone, SCREENS)
  const screensToScreen = await damage.toScreen(app.driver)
  for (let i = 0; i < 4; i++) await listContacts()

  console.log(
    [
      `contacts page with ${CONTACTS} contacts, in the real window:`,
      `  the whole book read over the bridge (listContacts, timed in the window): first read ${bookReads[0].toFixed(0)} ms, then ${stats(bookReads.slice(1), 'reads')}`,
      `  opening the page from another page to the first rows: ${bothFigures(openings, 'openings', true)}`,
      `  keystroke to the filtered rows (a letter every ${CADENCE_MS} ms): ${bothFigures({ frame: letters.map((k) => k.shown), screen: lettersToScreen }, 'keystrokes')}`,
      `    of which script (filter, render, patch, measuring): ${stats(letters.map((k) => k.script))}`,
      `    and layout still due after it: ${stats(letters.map((k) => k.layout))}`,
      `  clearing the search to the first rows: ${bothFigures({ frame: clears.map((k) => k.shown), screen: clearsToScreen }, 'clearings')}`,
      `  every row present: scrolling a screen down to its rows: ${bothFigures({ frame: scrolled.steps, screen: screensToScreen }, 'screens')}`,
      `                     jumping to the end to the last rows painted: ${scrolled.end.toFixed(0)} ms`,
    ].join('\n'),
  )
})
