// Backup and restore of a 50 MiB database in the real window, measured inside
// the window: "Choose where to save…" clicked to "Backup saved to …" shown (the
// file is written just before), and the restore's two parts: "Restore…"
// clicked to its confirmation shown (the file opened), and "Restore and
// restart" clicked to the staged restore's "Restarting…" shown. Goals: 2.5 s and 4 s, the web process
// growing at most three times the database's size above its start, and the
// page's main thread never held for more than 100 ms (a click answered).
// Each hold over 50 ms is listed with the host calls and Web Crypto calls
// that began or ended before and inside it, to tell which step held the page.
// The web process's peak resident memory during each operation is read from
// the kernel (its high-water mark is reset before each one).
// Each restore restarts the program; the next run opens a new session.
// Builds side by side: BENCH_APPS="before=/path/quillory-automation,after=…"
// measures each in turn on the same database. On a busy machine:
// BENCH_BUSY=4,5 taskset -c 4,5 bench/window.sh bench/backup.window.ts
// measures each build quiet and then with a busy loop on each of those
// cores, and gives each time busy as a multiple of the time quiet (goal 3×).
// Run: bench/window.sh bench/backup.window.ts
import { spawn, type ChildProcess } from 'node:child_process'
import { readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { transform } from 'esbuild'
import { By, Key, until, type WebDriver } from 'selenium-webdriver'
import { afterAll, beforeAll, it } from 'vitest'
import { endProcess, makeHome, scriptDialog, startApp, type AppSession } from '../e2e/harness'
import { setTransport } from '../lib/core/host'
import { accountFingerprint, encryptField } from '../lib/core/crypto'
import { exec } from '../lib/core/repo'
import { insertRows, type SeedValue } from '../e2e/seedRows'
import { seedContacts, stats, windowTransport } from './contactBook'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { HOST_FETCH } from '../e2e/hostFetch'

const TARGET_BYTES = 50 * 1024 * 1024
// Fewer rounds on a crowded machine: BENCH_BACKUPS=2 BENCH_RESTORES=1 bench/window.sh …
const BACKUPS = Number(process.env.BENCH_BACKUPS ?? 5)
const RESTORES = Number(process.env.BENCH_RESTORES ?? 3)
const PASS = 'benchmark passphrase here'

interface App {
  name: string
  binary?: string
}

const APPS: App[] = (process.env.BENCH_APPS ?? '')
  .split(',')
  .filter(Boolean)
  .map((pair) => ({ name: pair.slice(0, pair.indexOf('=')), binary: pair.slice(pair.indexOf('=') + 1) }))
if (APPS.length === 0) APPS.push({ name: 'this build' })
const BUSY_CORES = (process.env.BENCH_BUSY ?? '').split(',').filter(Boolean)

const home = makeHome()
let session: AppSession
let driver: WebDriver
let app: App = APPS[0]

async function open(): Promise<void> {
  session = await startApp({ home, keepHome: true, binary: app.binary })
  driver = session.driver
  await driver.manage().setTimeouts({ script: 600_000 })
  setTransport(windowTransport(driver))
}

beforeAll(async () => {
  await open()
  await seed()
}, 600_000)
afterAll(async () => {
  await session?.close()
  rmSync(home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
})

const PAYEES = ['Acme Plumbing', 'City Water Dept', 'Northside Electric', 'Green Lawn Care', 'Harbor Insurance',
  'Maple Street Dental', 'County Tax Collector', 'Blue Sky Internet', 'Riverside Rentals', 'Summit Hardware']

// Sizes on disk include the write-ahead log; close enough to steer the seeding.
const onDisk = () =>
  readdirSync(home.configDir).filter((name) => name.startsWith('quillory.db')).reduce((sum, name) =>
    sum + statSync(join(home.configDir, name)).size, 0)

/** Day `dayOfMonth` of month `month` (1-based, may run past 12) of `year`, as the register stores dates. */
const day = (year: number, month: number, dayOfMonth: number) =>
  new Date(Date.UTC(year, month - 1, dayOfMonth)).toISOString().slice(0, 10)

/** The i-th register entry: checks, deposits and ACH debits over three accounts, 60 a day from 2018-01-01. */
function entry(i: number): SeedValue[] {
  const check = i % 4 < 2
  return [1 + (i % 3), check ? 'check' : i % 4 === 2 ? 'deposit' : 'ach', check ? 1001 + i : null,
    day(2018, 1, 1 + Math.floor(i / 60)), PAYEES[i % 10], `Invoice ${10000 + i} for services rendered`,
    ['Utilities', 'Home', 'Business'][i % 3], 100 + ((i * 7919) % 250000), i % 7 === 0 ? 'cleared' : 'printed']
}

/** Accounts, contacts, loans with payments and a register of checks and deposits with their audit rows. */
async function seed(): Promise<void> {
  const started = Date.now()
  await seedContacts(driver)
  // Sealed under the keyring's own key, as the accounts page seals them: a backup refuses numbers its key cannot open.
  for (let a = 1; a <= 3; a++) {
    const number = `00012345${4000 + a}`
    await exec(
      "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4,account_fingerprint,next_check_number) VALUES($1,'Ann Lee','First Prairie Bank','123456780',$2,$3,$4,1001)",
      [`Account ${a}`, await encryptField(number), number.slice(-4), await accountFingerprint('123456780', number)],
    )
  }
  await exec(`INSERT INTO loans(borrower_name,address1,city,state,zip,principal_cents,annual_rate_pct,origination_date,first_payment_date,term_months,payment_cents)
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 200)
    SELECT 'Borrower ' || i, i || ' Oak Ave', 'Springfield', 'IL', '62701', 1000000 + i * 1000, 6.5, '2020-01-15', '2020-02-15', 360, 63207 FROM n`)
  await insertRows(driver, 'loan_events', ['loan_id', 'date', 'type', 'amount_cents', 'memo'],
    Array.from({ length: 14_400 }, (_, i) => [1 + (i % 200), day(2020, 2 + Math.floor(i / 200), 15), 'payment', 63207, `Check ${2000 + i}`]))
  let next = 0
  const chunk = 20_000
  while (onDisk() < TARGET_BYTES * 1.1) {
    await insertRows(driver, 'transactions',
      ['account_id', 'type', 'check_number', 'date', 'payee', 'memo', 'category', 'amount_cents', 'status'],
      Array.from({ length: chunk }, (_, k) => entry(next + k)))
    await exec(
      `INSERT INTO audit_log(action,account_id,tx_id,detail)
       SELECT CASE type WHEN 'check' THEN 'check_created' ELSE 'entry_created' END, account_id, id,
              type || ' ' || payee || ' ' || amount_cents || 'c' || CASE WHEN check_number IS NULL THEN '' ELSE ' #' || check_number END
       FROM transactions WHERE id > $1`,
      [next],
    )
    next += chunk
    console.log(`seeded ${next} register entries, ${(onDisk() / 1048576).toFixed(1)} MiB on disk, ${((Date.now() - started) / 1000).toFixed(1)} s`)
  }
}

// Descendants of a process, from the kernel's own lists.
function descendants(pid: number): number[] {
  let children: number[] = []
  try {
    children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number)
  } catch {
    return []
  }
  return children.flatMap((child) => [child, ...descendants(child)])
}

function webProcesses(): number[] {
  return session.appPids().flatMap(descendants).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')
    } catch {
      return false
    }
  })
}

const kib = (pid: number, field: 'VmHWM' | 'VmRSS') =>
  Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+) kB`))?.[1] ?? 0)

/** Resets the high-water mark of the web processes; after `work`, their peak and starting RSS in MiB. */
async function peakDuring<T>(work: () => Promise<T>): Promise<{ result: T; peakMiB: number; startMiB: number }> {
  const pids = webProcesses()
  for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, '5')
  const startMiB = pids.reduce((sum, pid) => sum + kib(pid, 'VmRSS'), 0) / 1024
  const result = await work()
  const peakMiB = pids.reduce((sum, pid) => sum + kib(pid, 'VmHWM'), 0) / 1024
  return { result, peakMiB, startMiB }
}

/**
 * Clicks the button with the label inside the window and waits for the green
 * box to contain `want`, or with `dialog`, for the confirm dialog to show.
 * Meanwhile a 10 ms timer on the page's main thread tells how late it ever
 * fired: the longest a click would have waited for an answer.
 */
const clickUntilShown = (label: string, want: string, dialog = false) =>
  driver.executeAsyncScript<{ ms: number; lateMs: number; holds: Hold[] } | { error: string }>(
    `const [label, want, dialog, done] = arguments;
     ${TRACE}
     const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
     let lateMs = 0;
     const holds = [];
     let due = performance.now() + 10;
     const tick = () => {
       const now = performance.now();
       lateMs = Math.max(lateMs, now - due);
       if (now - due > HOLD_SHOWN_MS) holds.push({ from: due, to: now, late: now - due });
       due = now + 10;
       timer = setTimeout(tick, 10);
     };
     let timer = setTimeout(tick, 10);
     const start = performance.now();
     const finish = (answer) => {
       clearTimeout(timer);
       // Each long hold with what the page was doing: the last event before it and those inside it.
       const trace = window.__benchTrace.filter(([t]) => t >= start);
       for (const hold of holds) {
         const before = trace.filter(([t]) => t < hold.from).at(-1);
         hold.during = [before ? 'after ' + before[1] : 'at start', ...trace.filter(([t]) => t >= hold.from && t <= hold.to).map(([t, what]) => what)];
       }
       done({ ...answer, holds });
     };
     button.click();
     (async () => {
       for (;;) {
         await frame();
         const status = dialog ? document.querySelector('[role=dialog] h2')?.textContent ?? ''
           : document.querySelector('[role=status]')?.textContent ?? '';
         const alert = [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent).join('');
         if (status.includes(want)) return finish({ ms: performance.now() - start, lateMs });
         if (alert) return finish({ error: alert.trim() });
       }
     })();`,
    label,
    want,
    dialog,
  ).then((answer) => {
    if ('error' in answer) throw new Error(answer.error)
    return answer
  })

// Main-thread holds longer than this are shown one by one with what was under way.
const HOLD_SHOWN_MS = 50

interface Hold {
  late: number
  during: string[]
}

// Installed once in a page: each host call's sending and answer, and each Web
// Crypto call's start and end, timed, in window.__benchTrace.
const TRACE = `const HOLD_SHOWN_MS = ${HOLD_SHOWN_MS};
  if (!window.__benchTrace) {
    const trace = (window.__benchTrace = []);
    const mark = (what) => trace.push([performance.now(), what]);
    const host = window.__quilloryHost;
    const call = host.call;
    const size = (body) => body instanceof Uint8Array ? body.length : [...body].reduce((sum, part) => sum + part.length, 0);
    const mib = (n) => n >= 1 << 20 ? (n / 1048576).toFixed(1) + ' MiB' : n + ' B';
    Object.defineProperty(host, 'call', { configurable: true, value(command, headers, body, done, ...room) {
      mark('send ' + command + ' ' + mib(size(body)));
      call.call(host, command, headers, body, (status, type, answer) => {
        mark('answer ' + command + ' ' + mib(answer.length));
        done(status, type, answer);
        mark('answered ' + command);
      }, ...room);
      mark('sent ' + command);
    } });
    for (const name of ['encrypt', 'decrypt', 'deriveKey', 'importKey']) {
      const original = crypto.subtle[name].bind(crypto.subtle);
      crypto.subtle[name] = (...args) => {
        const bytes = args.at(-1)?.byteLength;
        const what = name + (bytes > 1024 ? ' ' + mib(bytes) : '');
        mark(what + ' start');
        return original(...args).finally(() => mark(what + ' end'));
      };
    }
  }`

async function type(label: string, text: string): Promise<void> {
  const field = await driver.wait(until.elementLocated(By.xpath(`//label[normalize-space()='${label}']/following-sibling::input[1]`)), E2E_WAIT_LIMIT_MS)
  await field.sendKeys(Key.CONTROL, 'a', Key.NULL)
  await field.sendKeys(text)
}

async function backupPage(): Promise<void> {
  await driver.wait(until.elementLocated(By.css('aside nav')), E2E_WAIT_LIMIT_MS)
  // The router of a page that has only just loaded may still move to its first route: the hash is set until the page shows.
  await driver.wait(async () => {
    await driver.executeScript("if (location.hash !== '#/backup') location.hash = '#/backup'")
    return (await driver.findElements(By.css('[data-test="counts"]'))).length > 0
  }, E2E_WAIT_LIMIT_MS)
}

const button = (label: string) => driver.wait(until.elementLocated(By.xpath(`//button[normalize-space()='${label}']`)), E2E_WAIT_LIMIT_MS)

interface Phases {
  integrity: number
  vacuum: number
  read: number
  derive: number
  seal: number
  write: number
}

/** Each step of a backup on its own, inside the window, to show where the time goes. */
const phases = (file: string, copy: string, scratch: string) =>
  driver.executeAsyncScript<Phases | { error: string }>(
    `${HOST_FETCH}const [file, copy, scratch, done] = arguments;
     const call = async (command, args, init) => {
       const r = await hostFetch(command, init ?? { method: 'POST',
         headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
       if (!r.ok) throw new Error(await r.text());
       return r.headers.get('Content-Type').startsWith('application/json') ? r.json() : new Uint8Array(await r.arrayBuffer());
     };
     const timed = async (work) => { const start = performance.now(); const result = await work(); return [performance.now() - start, result]; };
     (async () => {
       const db = await call('plugin:sql|load', { db: 'sqlite:quillory.db' });
       const [integrity] = await timed(() => call('plugin:sql|select', { db, query: 'PRAGMA integrity_check', values: [] }));
       const [vacuum] = await timed(() => call('plugin:sql|execute', { db, query: "VACUUM INTO '" + scratch + "'", values: [] }));
       await call('plugin:fs|remove', { path: scratch });
       const [read, bytes] = await timed(() => call('plugin:fs|read_file', { path: file }));
       const [derive, key] = await timed(async () => {
         const secret = await crypto.subtle.importKey('raw', new TextEncoder().encode('pass phrase'), 'PBKDF2', false, ['deriveKey']);
         return crypto.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(16), iterations: 600000 },
           secret, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
       });
       const [seal] = await timed(() => crypto.subtle.encrypt({ name: 'AES-GCM', iv: new Uint8Array(12) }, key, bytes));
       const [write] = await timed(() => call('plugin:fs|write_file', null, { method: 'POST',
         headers: { 'Content-Type': 'application/octet-stream', 'X-Path': encodeURIComponent(copy), 'X-Options': '{}' }, body: bytes }));
       done({ integrity, vacuum, read, derive, seal, write });
     })().catch((e) => done({ error: String(e) }));`,
    file,
    copy,
    scratch,
  ).then((answer) => {
    if ('error' in answer) throw new Error(answer.error)
    return answer
  })

/** GHASH of this build over 50 MiB inside the window, in MiB/s. */
async function ghashSpeed(): Promise<number> {
  const source = readFileSync(new URL('../lib/backup/ghash.ts', import.meta.url), 'utf8')
  const { code } = await transform(source, { loader: 'ts', format: 'iife', globalName: 'ghashModule' })
  const answer = await driver.executeAsyncScript<number | { error: string }>(
    `${code}; const done = arguments[0];
     try {
       const bytes = new Uint8Array(50 * 1024 * 1024).map((_, i) => i * 7);
       const ghash = new ghashModule.Ghash(new Uint8Array(16).fill(0x5a));
       const start = performance.now();
       for (let at = 0; at < bytes.length; at += 65536) ghash.update(bytes.subarray(at, at + 65536));
       ghash.finish(0, bytes.length);
       done(50 / ((performance.now() - start) / 1000));
     } catch (e) { done({ error: String(e) }); }`,
  )
  if (typeof answer !== 'number') throw new Error(answer.error)
  return answer
}

interface Measured {
  backupTimes: number[]
  backupPeaks: number[]
  backupLate: number[]
  restoreTimes: number[]
  restorePeaks: number[]
  restoreLate: number[]
}

let dbBytes = 0

const showHolds = (holds: Hold[]) => {
  for (const hold of holds) console.log(`  held ${hold.late.toFixed(0)} ms: ${hold.during.join(', ')}`)
}

/** Backups and restores of the seeded database with the build open now. */
async function measure(label: string): Promise<Measured> {
  const m: Measured = { backupTimes: [], backupPeaks: [], backupLate: [], restoreTimes: [], restorePeaks: [], restoreLate: [] }
  let file = ''
  for (let i = 0; i < BACKUPS; i++) {
    file = join(home.home, 'Documents', `bench-${i}.qlrbak`)
    await (await button('Back up now…')).click()
    await type('Passphrase', PASS)
    await type('Type it again', PASS)
    scriptDialog(session, file)
    const { result, peakMiB, startMiB } = await peakDuring(() => clickUntilShown('Choose where to save…', `Backup saved to ${file}`))
    m.backupTimes.push(result.ms)
    m.backupLate.push(result.lateMs)
    m.backupPeaks.push(peakMiB - startMiB)
    const bytes = readFileSync(file)
    dbBytes = JSON.parse(bytes.subarray(12, 12 + bytes.readUInt32BE(8)).toString()).dbBytes
    console.log(`${label} backup ${i + 1}: ${result.ms.toFixed(0)} ms, main thread late at most ${result.lateMs.toFixed(0)} ms, web process ${startMiB.toFixed(0)} → peak ${peakMiB.toFixed(0)} MiB`)
    showHolds(result.holds)
  }
  for (let i = 0; i < RESTORES; i++) {
    scriptDialog(session, file)
    await (await button('Choose a backup file…')).click()
    await driver.wait(until.elementLocated(By.css('[data-test="header-line"]')), E2E_WAIT_LIMIT_MS)
    await type('Passphrase for this backup', PASS)
    // The file is opened with its passphrase before the user is asked; both parts are the restore's time.
    const { result, peakMiB, startMiB } = await peakDuring(async () => {
      const opening = await clickUntilShown('Restore…', 'Replace all current data?', true)
      const staging = await clickUntilShown('Restore and restart', 'Restarting…')
      return { ms: opening.ms + staging.ms, lateMs: Math.max(opening.lateMs, staging.lateMs), holds: [...opening.holds, ...staging.holds] }
    })
    m.restoreTimes.push(result.ms)
    m.restoreLate.push(result.lateMs)
    m.restorePeaks.push(peakMiB - startMiB)
    console.log(`${label} restore ${i + 1}: ${result.ms.toFixed(0)} ms, main thread late at most ${result.lateMs.toFixed(0)} ms, web process ${startMiB.toFixed(0)} → peak ${peakMiB.toFixed(0)} MiB`)
    showHolds(result.holds)
    await restarted()
  }
  return m
}

// The program restarts on its own after a restore and leaves the driver; end it and open a new session.
async function restarted(): Promise<void> {
  const [pid] = session.appPids()
  const staged = join(home.configDir, 'restore-staged.db')
  for (let wait = 0; wait < 300 && readdirSync(home.configDir).includes('restore-staged.db'); wait++)
    await new Promise((r) => setTimeout(r, 100))
  if (readdirSync(home.configDir).includes('restore-staged.db')) throw new Error(`${staged} was never swapped in`)
  await endProcess(pid)
  await reopen()
}

async function reopen(): Promise<void> {
  await session.close().catch(() => {})
  await open()
  await backupPage()
}

/** A busy loop on each core, until the answer is called. */
function busyLoops(): () => void {
  const loops: ChildProcess[] = BUSY_CORES.map((core) =>
    spawn('taskset', ['-c', core, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }),
  )
  return () => loops.forEach((loop) => loop.kill('SIGKILL'))
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const most = (values: number[]) => Math.max(...values)

it('backup and restore of a 50 MiB database', async () => {
  await backupPage()
  const steps: Phases[] = []
  for (let i = 0; i < 3; i++) {
    const file = join(home.home, 'Documents', 'phase-source.bin')
    if (i === 0) await measureFirstFile(file)
    steps.push(await phases(file, join(home.home, 'Documents', 'phase-copy.bin'), join(home.configDir, 'phase-copy.db')))
  }
  const stepMedian = (key: keyof Phases) => steps.map((s) => s[key]).sort((a, b) => a - b)[1].toFixed(0)
  console.log(`steps alone (median of 3): integrity check ${stepMedian('integrity')} ms, VACUUM INTO ${stepMedian('vacuum')} ms, read ${stepMedian('read')} ms, ` +
    `PBKDF2 600,000 ${stepMedian('derive')} ms, AES-GCM whole ${stepMedian('seal')} ms, write ${stepMedian('write')} ms`)

  const results: { app: string; mode: string; m: Measured }[] = []
  for (const next of APPS) {
    if (next !== app) {
      app = next
      await reopen()
    }
    for (const mode of BUSY_CORES.length ? ['quiet', 'busy'] : ['quiet']) {
      const stop = mode === 'busy' ? busyLoops() : () => {}
      try {
        if (app === APPS.at(-1) && mode === 'quiet') console.log(`${app.name}: GHASH ${(await ghashSpeed()).toFixed(1)} MiB/s in the window`)
        results.push({ app: app.name, mode, m: await measure(`${app.name}, ${mode}:`) })
      } finally {
        stop()
      }
    }
  }

  const mib = dbBytes / 1048576
  const growth = (peaks: number[]) => `growth ${most(peaks).toFixed(0)} MiB = ${(most(peaks) / mib).toFixed(1)}× the database (goal 3×)`
  const late = (delays: number[]) => `main thread late at most ${most(delays).toFixed(0)} ms (goal 100 ms)`
  console.log(`database ${mib.toFixed(1)} MiB; load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`)
  for (const { app: name, mode, m } of results) {
    console.log(`${name}, ${mode}: back up ${stats(m.backupTimes, 'backups')}; ${growth(m.backupPeaks)}; ${late(m.backupLate)}`)
    console.log(`${name}, ${mode}: restore ${stats(m.restoreTimes, 'restores')}; ${growth(m.restorePeaks)}; ${late(m.restoreLate)}`)
  }
  for (const name of BUSY_CORES.length ? APPS.map((a) => a.name) : []) {
    const [quiet, busy] = ['quiet', 'busy'].map((mode) => results.find((r) => r.app === name && r.mode === mode)!.m)
    const ratio = (key: 'backupTimes' | 'restoreTimes') => (median(busy[key]) / median(quiet[key])).toFixed(2)
    console.log(`${name}: busy / quiet, median time: back up ${ratio('backupTimes')}×, restore ${ratio('restoreTimes')}× (goal 3×)`)
  }
})

/** A backup file of the seeded database for the steps measured alone. */
async function measureFirstFile(file: string): Promise<void> {
  await (await button('Back up now…')).click()
  await type('Passphrase', PASS)
  await type('Type it again', PASS)
  scriptDialog(session, file)
  await clickUntilShown('Choose where to save…', `Backup saved to ${file}`)
}
