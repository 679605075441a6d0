// A generated address book of 10,000 contacts, seeded into the real window,
// and the figures the window benchmarks print.
import type { WebDriver } from 'selenium-webdriver'
import type { Transport } from '../lib/core/host'
import { insertContacts } from '../e2e/seedContacts'
import { HOST_FETCH } from '../e2e/hostFetch'

export const CONTACTS = 10_000

const FIRST = ['James', 'Mary', 'Robert', 'Patricia', 'John', 'Jennifer', 'Michael', 'Linda', 'David', 'Elizabeth',
  'William', 'Barbara', 'Richard', 'Susan', 'Joseph', 'Jessica', 'Thomas', 'Sarah', 'Carlos', 'Mei']
const LAST = ['Smith', 'Johnson', 'Williams', 'Brown', 'Jones', 'Garcia', 'Miller', 'Davis', 'Rodriguez', 'Martinez',
  'Hernandez', 'Lopez', 'Gonzalez', 'Wilson', 'Anderson', 'Thomas', 'Taylor', 'Moore', 'Jackson', 'Martin',
  'Lee', 'Perez', 'Thompson', 'White', 'Harris']
const CITIES = [['Portland', 'OR'], ['Austin', 'TX'], ['Dayton', 'OH'], ['Reno', 'NV'], ['Boise', 'ID'],
  ['Tampa', 'FL'], ['Mesa', 'AZ'], ['Omaha', 'NE'], ['Tulsa', 'OK'], ['Fresno', 'CA']]

/** The i-th contact's columns in the order name, address1, address2, city, state, zip, phone, email, notes. */
function contactRow(i: number): string[] {
  const [city, state] = CITIES[(i * 7) % CITIES.length]
  const phone = String(5550000000 + ((i * 7919) % 10_000_000))
  const formatted = `(${phone.slice(0, 3)}) ${phone.slice(3, 6)}-${phone.slice(6)}`
  const name = `${FIRST[i % FIRST.length]} ${LAST[Math.floor(i / FIRST.length) % LAST.length]}${i >= 500 ? ` ${i}` : ''}`
  return [name, `${100 + (i % 900)} Main St`, '', city, state, String(10000 + i), formatted, '', '']
}

/** Saves the whole book through the window's own bridge. */
export function seedContacts(driver: WebDriver): Promise<void> {
  return insertContacts(driver, Array.from({ length: CONTACTS }, (_, i) => contactRow(i)))
}

/**
 * Carries the interface's bridge calls through the window's own fetch, so the
 * lib modules run here against the window's host; `timed` gets each call's
 * time measured inside the window.
 */
export function windowTransport(driver: WebDriver, timed: (command: string, ms: number) => void = () => {}): Transport {
  return async (command, headers, body) => {
    const answer = await driver.executeAsyncScript<{ ok: boolean; contentType: string; body: string; ms: number }>(
      `${HOST_FETCH}const [command, headers, body64, done] = arguments;
       const body = Uint8Array.from(atob(body64), (c) => c.charCodeAt(0));
       const start = performance.now();
       hostFetch(command, { method: 'POST', headers, body }).then(async (r) => {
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
    timed(command, answer.ms)
    return { ok: answer.ok, contentType: answer.contentType, body: new Uint8Array(Buffer.from(answer.body, 'base64')) }
  }
}

/** "median 4.0 ms, p90 14.0 ms, max 24.0 ms (177 keystrokes)" */
export function stats(times: number[], unit = 'keystrokes'): string {
  const sorted = [...times].sort((a, b) => a - b)
  const at = (p: number) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]
  return `median ${at(50).toFixed(1)} ms, p90 ${at(90).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms (${sorted.length} ${unit})`
}

/** Every prefix of a typed text, as it reads one keystroke at a time. */
export const prefixes = (text: string) => Array.from({ length: text.length }, (_, i) => text.slice(0, i + 1))
