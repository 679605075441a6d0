// Round trip of a no-op command and a 20 MiB raw write through the real window.
import { afterAll, beforeAll, it } from 'vitest'
import { join } from 'node:path'
import { statSync } from 'node:fs'
import { startApp, type AppSession } from '../e2e/harness'
import { HOST_FETCH } from '../e2e/hostFetch'

let app: AppSession
beforeAll(async () => {
  app = await startApp()
})
afterAll(async () => {
  await app?.close()
})

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]
}

it('bridge round trip', async () => {
  const times = await app.driver.executeAsyncScript<number[]>(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const times = [];
      // As the interface calls: the binding, the answer decoded from its bytes.
      const args = new TextEncoder().encode('{}');
      const call = () => new Promise((resolve) => window.__quilloryHost.call('plugin:app|version', { 'Content-Type': 'application/json' }, args,
        (status, type, body) => resolve(JSON.parse(new TextDecoder().decode(body)))));
      for (let i = 0; i < 50; i++) await call();
      // The page's clock is coarse (1 ms): time batches of ten calls.
      for (let i = 0; i < 200; i++) {
        const t = performance.now();
        for (let j = 0; j < 10; j++) await call();
        times.push((performance.now() - t) / 10);
      }
      done(times);
    })();
  `)
  times.sort((a, b) => a - b)
  const target = join(app.tempDir, 'big.bin')
  const writes = await app.driver.executeAsyncScript<number[]>(
    `${HOST_FETCH}const [path, done] = [arguments[0], arguments[arguments.length - 1]];
     (async () => {
       const body = new Uint8Array(20 * 1024 * 1024);
       for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
       const times = [];
       for (let i = 0; i < 5; i++) {
         const t = performance.now();
         const r = await hostFetch('plugin:fs|write_file', { method: 'POST',
           headers: { 'Content-Type': 'application/octet-stream', 'X-Path': encodeURIComponent(path), 'X-Options': '{}' }, body });
         if (!r.ok) throw new Error(await r.text());
         times.push(performance.now() - t);
       }
       done(times);
     })();`,
    target,
  )
  writes.sort((a, b) => a - b)
  console.log(
    [
      `no-op command (plugin:app|version), 2000 sequential calls in batches of 10:`,
      `  median ${percentile(times, 50).toFixed(2)} ms, p99 ${percentile(times, 99).toFixed(2)} ms`,
      `20 MiB raw write (plugin:fs|write_file), 5 runs: median ${percentile(writes, 50).toFixed(0)} ms` +
        ` (file ${statSync(target).size} bytes)`,
    ].join('\n'),
  )
})
