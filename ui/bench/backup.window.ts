// Backup and restore of a 50 MiB database in the real window, measured inside
// the window: "Choose where to save…" clicked to "Backup saved to …" shown (the
// file is written just before), and the restore's two parts: "Restore…"
// clicked to its confirmation shown (the file opened), and "Restore and
// restart" clicked to the staged restore's "Restarting…" shown. Goals: 2.5 s and 4 s, the web process
// growing at most three times the database's size above its start, and the
// page's main thread never held for more than 100 ms (a click answered).
// The web process's peak resident memory during each operation is read from
// the kernel (its high-water mark is reset before each one).
// Each restore restarts the program; the next run opens a new session.
// Run: bench/window.sh bench/backup.window.ts
import { readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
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

const home = makeHome()
let session: AppSession
let driver: WebDriver

async function open(): Promise<void> {
  session = await startApp({ home, keepHome: true })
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
  driver.executeAsyncScript<{ ms: number; lateMs: number } | { error: string }>(
    `const [label, want, dialog, done] = arguments;
     const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
     let lateMs = 0;
     let due = performance.now() + 10;
     const tick = () => {
       lateMs = Math.max(lateMs, performance.now() - due);
       due = performance.now() + 10;
       timer = setTimeout(tick, 10);
     };
     let timer = setTimeout(tick, 10);
     const finish = (answer) => { clearTimeout(timer); done(answer); };
     const start = performance.now();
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

async function type(label: string, text: string): Promise<void> {
  const field = await driver.wait(until.elementLocated(By.xpath(`//label[normalize-space()='${label}']/following-sibling::input[1]`)), E2E_WAIT_LIMIT_MS)
  await field.sendKeys(Key.CONTROL, 'a', Key.NULL)
  await field.sendKeys(text)
}

async function backupPage(): Promise<void> {
  // A hash set before the restarted program's page has loaded would be lost with the page it was set on.
  await driver.wait(until.elementLocated(By.css('aside nav')), E2E_WAIT_LIMIT_MS)
  await driver.executeScript("location.hash = '#/backup'")
  await driver.wait(until.elementLocated(By.css('[data-test="counts"]')), E2E_WAIT_LIMIT_MS)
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

it('backup and restore of a 50 MiB database', async () => {
  await backupPage()
  const backupTimes: number[] = []
  const backupPeaks: number[] = []
  const backupLate: number[] = []
  let dbBytes = 0
  let file = ''
  for (let i = 0; i < BACKUPS; i++) {
    file = join(home.home, 'Documents', `bench-${i}.qlrbak`)
    await (await button('Back up now…')).click()
    await type('Passphrase', PASS)
    await type('Type it again', PASS)
    scriptDialog(session, file)
    const { result, peakMiB, startMiB } = await peakDuring(() => clickUntilShown('Choose where to save…', `Backup saved to ${file}`))
    backupTimes.push(result.ms)
    backupLate.push(result.lateMs)
    backupPeaks.push(peakMiB - startMiB)
    const bytes = readFileSync(file)
    dbBytes = JSON.parse(bytes.subarray(12, 12 + bytes.readUInt32BE(8)).toString()).dbBytes
    console.log(`backup ${i + 1}: ${result.ms.toFixed(0)} ms, main thread late at most ${result.lateMs.toFixed(0)} ms, web process ${startMiB.toFixed(0)} → peak ${peakMiB.toFixed(0)} MiB`)
  }
  console.log(`database ${(dbBytes / 1048576).toFixed(1)} MiB, backup file ${(statSync(file).size / 1048576).toFixed(1)} MiB`)
  const steps: Phases[] = []
  for (let i = 0; i < 3; i++)
    steps.push(await phases(file, join(home.home, 'Documents', 'phase-copy.bin'), join(home.configDir, 'phase-copy.db')))
  const median = (key: keyof Phases) => steps.map((s) => s[key]).sort((a, b) => a - b)[1].toFixed(0)
  console.log(`steps alone (median of 3): integrity check ${median('integrity')} ms, VACUUM INTO ${median('vacuum')} ms, read ${median('read')} ms, ` +
    `PBKDF2 600,000 ${median('derive')} ms, AES-GCM ${median('seal')} ms, write ${median('write')} ms`)

  const restoreTimes: number[] = []
  const restorePeaks: number[] = []
  const restoreLate: number[] = []
  for (let i = 0; i < RESTORES; i++) {
    scriptDialog(session, file)
    await (await button('Choose a backup file…')).click()
    await driver.wait(until.elementLocated(By.css('[data-test="header-line"]')), E2E_WAIT_LIMIT_MS)
    await type('Passphrase for this backup', PASS)
    // The file is opened with its passphrase before the user is asked; both parts are the restore's time.
    const { result, peakMiB, startMiB } = await peakDuring(async () => {
      const opening = await clickUntilShown('Restore…', 'Replace all current data?', true)
      const staging = await clickUntilShown('Restore and restart', 'Restarting…')
      return { ms: opening.ms + staging.ms, lateMs: Math.max(opening.lateMs, staging.lateMs) }
    })
    restoreTimes.push(result.ms)
    restoreLate.push(result.lateMs)
    restorePeaks.push(peakMiB - startMiB)
    console.log(`restore ${i + 1}: ${result.ms.toFixed(0)} ms, main thread late at most ${result.lateMs.toFixed(0)} ms, web process ${startMiB.toFixed(0)} → peak ${peakMiB.toFixed(0)} MiB`)
    // The program restarts on its own and leaves the driver; end it and open a new session.
    const [app] = session.appPids()
    const staged = join(home.configDir, 'restore-staged.db')
    for (let wait = 0; wait < 300 && readdirSync(home.configDir).includes('restore-staged.db'); wait++)
      await new Promise((r) => setTimeout(r, 100))
    if (readdirSync(home.configDir).includes('restore-staged.db')) throw new Error(`${staged} was never swapped in`)
    await endProcess(app)
    await session.close().catch(() => {})
    await open()
    await backupPage()
  }

  const growth = (peaks: number[]) => {
    const most = Math.max(...peaks)
    return `web process growth up to ${most.toFixed(0)} MiB, ${(most / (dbBytes / 1048576)).toFixed(1)}× the database (goal 3×)`
  }
  const late = (delays: number[]) => `main thread late at most ${Math.max(...delays).toFixed(0)} ms (goal 100 ms)`
  console.log(`Back up, click to file written: ${stats(backupTimes, 'backups')}; ${growth(backupPeaks)}; ${late(backupLate)} (goal 2.5 s)`)
  console.log(`Restore, open and confirm to staged: ${stats(restoreTimes, 'restores')}; ${growth(restorePeaks)}; ${late(restoreLate)} (goal 4 s)`)
})
