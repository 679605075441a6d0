// The contact picker's search over 10,000 contacts in the real window. Goal:
// under 50 ms from a keystroke to the list shown. `searchContacts` itself runs
// here, its statements carried through the window's bridge and timed inside
// the window, per keystroke of names, cities and phone fragments typed letter
// by letter. The contacts page has its own benchmark, contacts.window.ts.
// Run: bench/window.sh bench/picker.window.ts
import { afterAll, beforeAll, it } from 'vitest'
import { startApp, type AppSession } from '../e2e/harness'
import { setTransport } from '../lib/core/host'
import { searchContacts } from '../lib/contacts/contacts'
import { CONTACTS, prefixes, seedContacts, stats, windowTransport } from './contactBook'

const TYPED = ['Martinez', 'jenn', 'Robert Har', 'Tulsa', 'Oma', '555 01', '(555) 23', 'Smith', 'Mei Lee', 'zzz']

let app: AppSession
let selectTimes: number[] = []

beforeAll(async () => {
  app = await startApp()
  setTransport(
    windowTransport(app.driver, (command, ms) => {
      if (command === 'plugin:sql|select') selectTimes.push(ms)
    }),
  )
  await seedContacts(app.driver)
})
afterAll(async () => {
  await app?.close()
})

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
