import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { By, until } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { dialogsShown, scriptDialog, startApp, type AppSession } from './harness'
import { HOST_FETCH } from './hostFetch'

// Calls the bridge from the page as the interface does: through the binding of
// the web process extension.
const CALL = `${HOST_FETCH}
  const [command, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  hostFetch(command, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) })
    .then(async (r) => done({ ok: r.ok, type: r.headers.get('Content-Type'), text: r.ok && !r.headers.get('Content-Type').startsWith('application/json') ? String((await r.arrayBuffer()).byteLength) : await r.text() }))
    .catch((e) => done({ ok: false, type: 'exception', text: String(e) }));
`

interface Answer {
  ok: boolean
  type: string
  text: string
}

describe('command bridge in the window', () => {
  let app: AppSession
  const call = (command: string, args: object = {}) => app.driver.executeAsyncScript<Answer>(CALL, command, args)

  beforeAll(async () => {
    app = await startApp()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('answers a host command', async () => {
    const answer = await call('micr_font')
    expect(answer.ok).toBe(true)
    expect(answer.type).toBe('application/octet-stream')
    expect(Number(answer.text)).toBeGreaterThan(1000)
  })

  it('answers a granted service command', async () => {
    expect(await call('plugin:app|version')).toEqual({ ok: true, type: 'application/json', text: '"2.0.2"' })
    const temp = await call('plugin:path|resolve_directory', { directory: 'Temp' })
    expect(JSON.parse(temp.text)).toBe(app.tempDir)
  })

  it('writes a raw body inside the scopes', async () => {
    const target = join(app.tempDir, 'e2e check.pdf')
    const answer = await app.driver.executeAsyncScript<Answer>(
      `${HOST_FETCH}const [path, done] = [arguments[0], arguments[arguments.length - 1]];
       hostFetch('plugin:fs|write_file', { method: 'POST',
         headers: { 'Content-Type': 'application/octet-stream', 'X-Path': encodeURIComponent(path), 'X-Options': '{}' },
         body: new Uint8Array([37, 80, 68, 70]) }).then(async (r) => done({ ok: r.ok, type: '', text: await r.text() }));`,
      target,
    )
    expect(answer).toEqual({ ok: true, type: '', text: 'null' })
    expect(existsSync(target)).toBe(true)
    expect(readFileSync(target, 'latin1')).toBe('%PDF')
  })

  it('carries a body the size of a large backup whole, both ways', async () => {
    mkdirSync(app.configDir, { recursive: true })
    const target = join(app.configDir, 'large.bin')
    const length = 40 * 1024 * 1024 + 3
    // Every byte differs from its neighbours, so a piece lost, repeated or moved shows.
    const pattern = (i: number) => (Math.imul(i, 2654435761) >>> 24) ^ (i & 0xff)
    const answer = await app.driver.executeAsyncScript<{ written: string; announced: string | null; length: number; equal: boolean } | { error: string }>(
      // The pattern travels as part of the script: the page's policy allows no eval.
      `${HOST_FETCH}const [path, length, done] = arguments;
       const at = ${pattern.toString()};
       const bytes = new Uint8Array(length);
       for (let i = 0; i < length; i++) bytes[i] = at(i);
       (async () => {
         const w = await hostFetch('plugin:fs|write_file', { method: 'POST',
           headers: { 'Content-Type': 'application/octet-stream', 'X-Path': encodeURIComponent(path), 'X-Options': '{}' }, body: bytes });
         const written = await w.text();
         const r = await hostFetch('plugin:fs|read_file', { method: 'POST',
           headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path }) });
         const back = new Uint8Array(await r.arrayBuffer());
         let equal = back.length === length;
         for (let i = 0; equal && i < length; i++) equal = back[i] === bytes[i];
         done({ written, announced: r.headers.get('Content-Length'), length: back.length, equal });
       })().catch((e) => done({ error: String(e) }));`,
      target,
      length,
    )
    // The length is announced, so the interface can read the answer into one buffer.
    expect(answer).toEqual({ written: 'null', announced: String(length), length, equal: true })
    const file = readFileSync(target)
    expect(file.length).toBe(length)
    let same = true
    for (let i = 0; same && i < length; i++) same = file[i] === pattern(i)
    expect(same).toBe(true)
  })

  it('writes a body given in parts as one, a large one whole though let go while it is copied, and leaves the room asked for before an answer', async () => {
    mkdirSync(app.configDir, { recursive: true })
    const target = join(app.configDir, 'parts.bin')
    const answer = await app.driver.executeAsyncScript<Record<string, unknown>>(
      `const [path, done] = arguments;
       const filled = (length, seed) => Uint8Array.from({ length }, (_, i) => (i * 31 + seed) & 0xff);
       // One part past the inline size, so the body travels as a file; an empty part and a view inside a larger buffer.
       const parts = [filled(70000, 1), new Uint8Array(0), filled(300, 2).subarray(100, 200)];
       const raw = (command, headers, body, room) => new Promise((resolve) => {
         const args = [command, headers, body, (status, type, bytes) => resolve({ status, type, bytes })];
         if (room !== undefined) args.push(room);
         window.__quilloryHost.call(...args);
       });
       const json = (args) => new TextEncoder().encode(JSON.stringify(args));
       (async () => {
         const written = await raw('plugin:fs|write_file', { 'Content-Type': 'application/octet-stream',
           'X-Path': encodeURIComponent(path), 'X-Options': '{}' }, parts);
         const read = await raw('plugin:fs|read_file', { 'Content-Type': 'application/json' }, json({ path }), 68);
         const expected = [...parts[0], ...parts[2]];
         const small = await raw('plugin:app|version', { 'Content-Type': 'application/json' }, json({}), 12);
         const refusals = [];
         for (const room of [-1, 4097, 1.5, 'x']) {
           const r = await raw('plugin:app|version', {}, json({}), room);
           refusals.push(r.status + ' ' + new TextDecoder().decode(r.bytes));
         }
         const mixed = await raw('plugin:fs|write_file', { 'X-Path': encodeURIComponent(path) }, [parts[0], 'text']);
         // A large body is copied over several turns; the engine pins a body handed to the
         // binding, so letting it go meanwhile leaves its bytes in place and it is sent whole.
         const big = filled(6 * 1024 * 1024, 3);
         const sending = raw('plugin:fs|write_file', { 'Content-Type': 'application/octet-stream',
           'X-Path': encodeURIComponent(path + '.gone'), 'X-Options': '{}' }, [big]);
         big.buffer.transfer(0);
         const gone = await sending;
         done({
           written: written.status,
           offset: read.bytes.byteOffset, whole: read.bytes.buffer.byteLength, length: read.bytes.length,
           same: read.bytes.length === expected.length && read.bytes.every((b, i) => b === expected[i]),
           smallOffset: small.bytes.byteOffset, smallText: new TextDecoder().decode(small.bytes),
           refusals, mixed: mixed.status + ' ' + new TextDecoder().decode(mixed.bytes),
           gone: gone.status + ' ' + new TextDecoder().decode(gone.bytes),
         });
       })().catch((e) => done({ error: String(e) }));`,
      target,
    )
    expect(answer).toEqual({
      written: 200,
      offset: 68,
      whole: 68 + 70100,
      length: 70100,
      same: true,
      smallOffset: 12,
      smallText: '"2.0.2"',
      refusals: Array(4).fill('0 the room before an answer is a whole number of bytes, at most 4096'),
      mixed: '0 a call is (command, headers, Uint8Array body or an array of them, done)',
      gone: '200 null',
    })
    expect(readFileSync(target).length).toBe(70100)
    const sent = readFileSync(`${target}.gone`)
    expect(sent.length).toBe(6 * 1024 * 1024)
    expect(sent.every((b, i) => b === ((i * 31 + 3) & 0xff))).toBe(true)
  })

  it('gives the binding to the main frame of its own page only, and the interface calls through it', async () => {
    const frames = await app.driver.executeAsyncScript<{ main: string; inner: string; misused: string }>(
      `const done = arguments[arguments.length - 1];
       let misused = 'answered';
       try { window.__quilloryHost.call('plugin:app|version'); } catch (e) { misused = String(e); }
       const frame = document.createElement('iframe');
       frame.onload = () => { done({ main: typeof window.__quilloryHost?.call, inner: typeof frame.contentWindow.__quilloryHost, misused }); frame.remove(); };
       document.body.appendChild(frame);`,
    )
    expect(frames).toEqual({
      main: 'function',
      inner: 'undefined',
      misused: 'Error: __quilloryHost.call takes (command, headers, body, done[, room])',
    })
    // The scheme serves the interface's files only: no command goes that way.
    const status = await app.driver.executeAsyncScript<number>(
      `const done = arguments[arguments.length - 1];
       fetch('/ipc/' + encodeURIComponent('plugin:app|version'), { method: 'POST', body: '{}' }).then((r) => done(r.status), (e) => done(String(e)));`,
    )
    expect(status).toBe(404)
    // With fetch gone, the backup page still reads its counts from the host.
    await app.driver.executeScript(
      "window.fetch = () => Promise.reject(new Error('fetch called')); location.hash = '#/backup'",
    )
    await app.driver.wait(until.elementLocated(By.css('[data-test="counts"]')), E2E_WAIT_LIMIT_MS)
    const counts = await app.driver.findElement(By.css('[data-test="counts"]')).getText()
    expect(counts).toMatch(/\d/)
    expect(await app.driver.executeScript('return document.body.innerText')).not.toContain('fetch called')
  })

  it('refuses a command outside the grants and a path outside the scopes', async () => {
    expect(await call('plugin:shell|execute', { program: 'sh' })).toEqual({
      ok: false,
      type: 'text/plain; charset=utf-8',
      text: 'Command plugin:shell|execute not allowed by ACL',
    })
    const outside = join(app.home, 'outside.txt')
    const refused = await call('plugin:fs|read_file', { path: outside })
    expect(refused.ok).toBe(false)
    expect(refused.text).toBe(`forbidden path: ${outside}`)
    expect((await call('plugin:fs|read_file', { path: join(app.configDir, '..', '..', '.bashrc') })).text).toMatch(
      /^forbidden path: /,
    )
  })

  it('answers file choosers from the test and opens the picked file to the page', async () => {
    const picked = join(app.home, 'outside-picked.txt')
    writeFileSync(picked, 'picked')
    scriptDialog(app, picked)
    scriptDialog(app, null)
    const filters = [{ name: 'Text', extensions: ['txt'] }]
    const open = await call('plugin:dialog|open', { options: { title: 'Pick', filters, multiple: false, directory: false } })
    expect(JSON.parse(open.text)).toBe(picked)
    expect((await call('plugin:fs|read_file', { path: picked })).ok).toBe(true)
    expect(await call('plugin:dialog|save', { options: { defaultPath: 'x.csv' } })).toEqual({
      ok: true,
      type: 'application/json',
      text: 'null',
    })
    expect(dialogsShown(app)).toEqual([
      { kind: 'open', title: 'Pick', filters, defaultPath: null, multiple: false, directory: false },
      { kind: 'save', title: null, filters: [], defaultPath: 'x.csv', multiple: false, directory: false },
    ])
  })
})

// The processes (the window's and its web processes) started over `home`.
function processesOver(home: string): number[] {
  const pids: number[] = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) pids.push(Number(entry))
    } catch {
      // gone, or not ours to read
    }
  }
  return pids
}

// What the kernel says of a process: its peak resident memory in MiB and the CPU seconds it used.
function peakMib(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'))
  return Number(line?.replace(/\D+/g, '')) / 1024
}
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')
  return (Number(fields[11]) + Number(fields[12])) / 100
}

describe('the window under hostile requests', () => {
  // Options of 32 MiB once took the program to 987 MiB and its main thread for 12.7 s.
  it('refuses headers past their bound before the host holds or parses them', async () => {
    const app = await startApp()
    try {
      const [host] = app.appPids()
      const send = (size: number) =>
        app.driver.executeAsyncScript<Answer>(
          `${HOST_FETCH}const [size, done] = [arguments[0], arguments[arguments.length - 1]];
           let options = '{"a":[{}';
           while (options.length + 4 < size) options += ',{}';
           options += ']}';
           hostFetch('plugin:fs|write_file', { headers: { 'x-path': 'nowhere', 'x-options': options }, body: 'x' })
             .then(async (r) => done({ ok: r.ok, type: '', text: await r.text() }))
             .catch((e) => done({ ok: false, type: 'exception', text: e.message }));`,
          size,
        )
      const before = { peak: peakMib(host), cpu: cpuSeconds(host) }
      for (const size of [32 * 1024 * 1024, 64 * 1024 + 1])
        expect(await send(size)).toEqual({ ok: false, type: 'exception', text: 'a call carries 64 KiB of headers at most' })
      // Within the bound the call reaches the host, which judges the path.
      expect(await send(60 * 1024)).toEqual({ ok: false, type: '', text: 'forbidden path: nowhere' })
      const after = { peak: peakMib(host), cpu: cpuSeconds(host) }
      console.log(`headers of 32 MiB: the program's peak ${before.peak.toFixed(0)} -> ${after.peak.toFixed(0)} MiB, ${(after.cpu - before.cpu).toFixed(2)} s of its CPU`)
      expect(after.peak - before.peak).toBeLessThan(32)
      expect(await app.driver.executeAsyncScript<Answer>(CALL, 'plugin:app|version', {})).toEqual({ ok: true, type: 'application/json', text: '"2.0.2"' })
    } finally {
      await app.close()
    }
  })


  it('refuses deep nesting and oversized bodies, and ends while a statement runs', async () => {
    const app = await startApp()
    const send = (body: string) =>
      app.driver.executeAsyncScript<Answer>(
        `${HOST_FETCH}const [body, done] = [arguments[0], arguments[arguments.length - 1]];
         const text = body === 'deep' ? '{"a":' + '['.repeat(200000) + ']'.repeat(200000) + '}'
           : '{"a":"' + 'x'.repeat(16 * 1024 * 1024 - 7) + '"}';
         hostFetch('plugin:app|version', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text })
           .then(async (r) => done({ ok: r.ok, type: '', text: await r.text() }))
           .catch((e) => done({ ok: false, type: 'exception', text: String(e) }));`,
        body,
      )
    let pids: number[] = []
    try {
      expect(await send('deep')).toEqual({ ok: false, type: '', text: 'the command arguments are nested deeper than 32 levels' })
      expect(await send('large')).toEqual({ ok: false, type: '', text: 'request body too large' })
      const load = await app.driver.executeAsyncScript<Answer>(CALL, 'plugin:sql|load', { db: 'sqlite:quillory.db' })
      expect(load.ok).toBe(true)
      // Sent and left running: closing the window must not wait for it.
      await app.driver.executeScript(
        `${HOST_FETCH}hostFetch('plugin:sql|select', { method: 'POST', headers: { 'Content-Type': 'application/json' },
           body: JSON.stringify({ db: 'sqlite:quillory.db', values: [],
             query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c' }) })`,
      )
      pids = processesOver(app.home)
      expect(pids.length).toBeGreaterThan(0)
    } finally {
      await app.close()
    }
    // The statement stops within a few thousand SQLite steps of the window closing.
    const deadline = Date.now() + E2E_WAIT_LIMIT_MS
    while (pids.some((pid) => existsSync(`/proc/${pid}`)) && Date.now() < deadline)
      await new Promise((done) => setTimeout(done, 100))
    expect(pids.filter((pid) => existsSync(`/proc/${pid}`))).toEqual([])
  })
})
