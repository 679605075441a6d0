// Contact search over 10,000 contacts in the real window. Goal: under 50 ms
// from a keystroke to the list shown.
//  - the picker's search: `searchContacts` itself, its statements carried
//    through the window's bridge and timed inside the window, per keystroke of
//    names, cities and phone fragments typed letter by letter;
//  - the contacts page's search box: each keystroke's input event to the
//    filtered table painted, measured inside the window.
// Run: bench/window.sh bench/picker.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { By, until } from 'selenium-webdriver'
import { startApp, type AppSession } from '../e2e/harness'
import { setTransport } from '../lib/host'
import { searchContacts } from '../lib/contacts'

const CONTACTS = 10_000
const FIRST = ['James', 'Mary', 'Robert', 'Patricia', 'John', 'Jennifer', 'Michael', 'Linda', 'David', 'Elizabeth',
  'William', 'Barbara', 'Richard', 'Susan', 'Joseph', 'Jessica', 'Thomas', 'Sarah', 'Carlos', 'Mei']
const LAST = ['Smith', 'Johnson', 'Williams', 'Brown', 'Jones', 'Garcia', 'Miller', 'Davis', 'Rodriguez', 'Martinez',
  'Hernandez', 'Lopez', 'Gonzalez', 'Wilson', 'Anderson', 'Thomas', 'Taylor', 'Moore', 'Jackson', 'Martin',
  'Lee', 'Perez', 'Thompson', 'White', 'Harris']
const CITIES = [['Portland', 'OR'], ['Austin', 'TX'], ['Dayton', 'OH'], ['Reno', 'NV'], ['Boise', 'ID'],
  ['Tampa', 'FL'], ['Mesa', 'AZ'], ['Omaha', 'NE'], ['Tulsa', 'OK'], ['Fresno', 'CA']]
const TYPED = ['Martinez', 'jenn', 'Robert Har', 'Tulsa', 'Oma', '555 01', '(555) 23', 'Smith', 'Mei Lee', 'zzz']
const PAGE_TYPED = ['Martinez', 'Tulsa', '555 01', 'Mei Lee']

let app: AppSession
let selectTimes: number[] = []

beforeAll(async () => {
  app = await startApp()
  // The interface's bridge calls go through the window's own fetch, timed there.
  setTransport(async (command, headers, body) => {
    const answer = await app.driver.executeAsyncScript<{ ok: boolean; contentType: string; body: string; ms: number }>(
      `const [command, headers, body64, done] = arguments;
       const body = Uint8Array.from(atob(body64), (c) => c.charCodeAt(0));
       const start = performance.now();
       fetch('/ipc/' + encodeURIComponent(command), { method: 'POST', headers, body }).then(async (r) => {
         const bytes = new Uint8Array(await r.arrayBuffer());
         const ms = performance.now() - start;
         let text = '';
         for (const b of bytes) text += String.fromCharCode(b);
         done({ ok: r.ok, contentType: r.headers.get('Content-Type') || '', body: btoa(text), ms });
       });`,
      command,
      headers,
      Buffer.from(body).toString('base64'),
    )
    if (command === 'plugin:sql|select') selectTimes.push(answer.ms)
    return { ok: answer.ok, contentType: answer.contentType, body: new Uint8Array(Buffer.from(answer.body, 'base64')) }
  })
  await seed()
})
afterAll(async () => {
  await app?.close()
})

function contactRow(i: number): string[] {
  const [city, state] = CITIES[(i * 7) % CITIES.length]
  const phone = String(5550000000 + ((i * 7919) % 10_000_000))
  const formatted = `(${phone.slice(0, 3)}) ${phone.slice(3, 6)}-${phone.slice(6)}`
  const name = `${FIRST[i % FIRST.length]} ${LAST[Math.floor(i / FIRST.length) % LAST.length]}${i >= 500 ? ` ${i}` : ''}`
  return [name, `${100 + (i % 900)} Main St`, '', city, state, String(10000 + i), formatted, '', '']
}

async function seed(): Promise<void> {
  const rows = Array.from({ length: CONTACTS }, (_, i) => contactRow(i))
  await app.driver.executeAsyncScript(
    `const [rows, done] = [arguments[0], arguments[arguments.length - 1]];
     const call = (command, args) => fetch('/ipc/' + encodeURIComponent(command), { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then(async (r) => {
         if (!r.ok) throw new Error(await r.text()); return r.json() });
     (async () => {
       const db = await call('plugin:sql|load', { db: 'sqlite:quillory.db' });
       for (let i = 0; i < rows.length; i += 500) {
         const batch = rows.slice(i, i + 500);
         const tuples = batch.map((_, j) => '(' + Array.from({ length: 9 }, (_, k) => '$' + (j * 9 + k + 1)).join(',') + ')');
         await call('plugin:sql|execute', { db, values: batch.flat(),
           query: 'INSERT INTO contacts(name,address1,address2,city,state,zip,phone,email,notes) VALUES' + tuples.join(',') });
       }
       done();
     })().catch((e) => done(String(e)));`,
    rows,
  )
}

function stats(times: number[]): string {
  const sorted = [...times].sort((a, b) => a - b)
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]
  return `median ${at(50).toFixed(1)} ms, p90 ${at(90).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms (${sorted.length} keystrokes)`
}

// Every prefix of a typed text, as the picker searches them one keystroke at a time.
const prefixes = (text: string) => Array.from({ length: text.length }, (_, i) => text.slice(0, i + 1))

it('picker search', async () => {
  for (const typed of prefixes(TYPED[0])) await searchContacts(typed)
  selectTimes = []
  for (let round = 0; round < 3; round++) for (const text of TYPED) for (const typed of prefixes(text)) await searchContacts(typed)
  const typing = selectTimes
  selectTimes = []
  for (let i = 0; i < 20; i++) await searchContacts('')
  const blank = selectTimes
  const found = []
  for (const text of TYPED) found.push(`${text}: ${(await searchContacts(text)).length}`)
  console.log(
    [
      `picker search over ${CONTACTS} contacts (searchContacts, limit 8, bridge and SQL timed in the window):`,
      `  typing letter by letter: ${stats(typing)}`,
      `  empty text (first eight by name): ${stats(blank)}`,
      `  rows for the whole texts: ${found.join(', ')}`,
    ].join('\n'),
  )
})

it('contacts page search box', async () => {
  const { driver } = app
  const loadStart = Date.now()
  await driver.executeScript('location.hash = "#/contacts"; location.reload()')
  await driver.wait(until.elementLocated(By.xpath(`//header/div/p[starts-with(normalize-space(), '${CONTACTS} saved')]`)), 60_000)
  await driver.wait(async () => (await driver.executeScript<number>('return document.querySelectorAll("tbody tr").length')) === CONTACTS, 60_000)
  const loadMs = Date.now() - loadStart

  // Each keystroke's input event to the table changed and painted, driven and
  // measured in the page. The whole table renders again at every change, slow
  // at this size, so a few texts suffice.
  await driver.manage().setTimeouts({ script: 600_000 })
  const [firstLetter, narrowing, clearing] = await driver.executeAsyncScript<number[][]>(
    `const [texts, done] = [arguments[0], arguments[arguments.length - 1]];
     const input = document.querySelector('input[type=search]');
     const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const type = async (value) => {
       const start = performance.now();
       input.value = value;
       input.dispatchEvent(new Event('input'));
       await painted();
       return performance.now() - start;
     };
     (async () => {
       const first = [], following = [], clearing = [];
       for (const text of texts) {
         for (let i = 1; i <= text.length; i++)
           if (text[i - 1] !== ' ') (i === 1 ? first : following).push(await type(text.slice(0, i)));
         clearing.push(await type(''));
       }
       done([first, following, clearing]);
     })();`,
    PAGE_TYPED,
  )
  console.log(
    [
      `contacts page with ${CONTACTS} contacts: opened and listed in ${loadMs} ms`,
      `  search box, input event to table painted:`,
      `    first letter (from all ${CONTACTS} rows): ${stats(firstLetter)}`,
      `    following letters: ${stats(narrowing)}`,
      `    clearing the search (all ${CONTACTS} rows again): ${stats(clearing)}`,
    ].join('\n'),
  )
})
