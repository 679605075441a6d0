import { existsSync } from 'node:fs'
import { createServer } from 'node:http'
import { createSocket } from 'node:dgram'
import type { AddressInfo } from 'node:net'
import { createServer as createNetServer } from 'node:net'
import { By } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { makeHome, saveScreenshot, startApp, type AppSession } from './harness'
import { HOST_FETCH } from './hostFetch'
import { byText, pageOf } from './page'
import { namespace, webProcesses } from './processes'
import { startScreen, type Screen } from './screen'
import { REFUSED, refusingBubblewrap, sandboxRefusal } from './webSandbox'

// Run as root, bubblewrap needs no user namespace of its own and makes none.
const SANDBOX_KINDS = ['mnt', 'pid', 'net', ...(process.getuid?.() === 0 ? [] : ['user'])]

function expectConfined(app: AppSession): void {
  const [host] = app.appPids()
  const web = webProcesses(host)
  expect(web.length).toBeGreaterThan(0)
  for (const pid of web) {
    for (const kind of SANDBOX_KINDS) expect(namespace(pid, kind), `${kind} of ${pid}`).not.toBe(namespace(host, kind))
    // The files it sees are its own view of the system; the test's home is not among them.
    expect(existsSync(`/proc/${pid}/root${app.home}/Documents`)).toBe(false)
    expect(existsSync(`${app.home}/Documents`)).toBe(true)
  }
}

// The program said why, in its own line, and its web processes share its namespaces.
async function expectUnconfined(app: AppSession, refusal: string): Promise<void> {
  await vi.waitFor(() => expect(app.stderr().split('\n')).toContain(refusal), { timeout: E2E_WAIT_LIMIT_MS, interval: 50 })
  const [host] = app.appPids()
  const web = webProcesses(host)
  expect(web.length).toBeGreaterThan(0)
  for (const pid of web)
    for (const kind of ['mnt', 'pid', 'net', 'user']) expect(namespace(pid, kind), `${kind} of ${pid}`).toBe(namespace(host, kind))
}

describe('main window', () => {
  let app: AppSession

  beforeAll(async () => {
    app = await startApp()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('is titled Quillory and opens at 1200 x 800', async () => {
    expect(await app.driver.getTitle()).toBe('Quillory')
    const size = await app.driver.executeScript<[number, number]>('return [window.innerWidth, window.innerHeight]')
    expect(size).toEqual([1200, 800])
  })

  it('serves index.html from the executable and answers 404 for an unknown path', async () => {
    const url = await app.driver.getCurrentUrl()
    expect(url).toBe('quillory://localhost/index.html')
    const statuses = await app.driver.executeAsyncScript<[number, string, number]>(`
      const done = arguments[arguments.length - 1];
      Promise.all([fetch('/index.html'), fetch('/no/such/file.js')])
        .then(async ([a, b]) => done([a.status, a.headers.get('Content-Type'), b.status]));
    `)
    expect(statuses).toEqual([200, 'text/html', 404])
  })

  it('lets the page reach no server: a fetch, an image and a beacon to a loopback server are refused', async () => {
    const hits: string[] = []
    const server = createServer((request, response) => {
      hits.push(`${request.method} ${request.url}`)
      response.end('ok')
    })
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done))
    const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
    try {
      // Each attempt is refused by the page's policy, which reports it; the script ends once all three are.
      const outcome = await app.driver.executeAsyncScript<{ violated: string[]; fetch: string; image: string }>(
        `const [base, done] = [arguments[0], arguments[arguments.length - 1]];
         const violated = [];
         const result = { violated, fetch: '', image: '' };
         let pending = 3;
         const settle = () => { if (--pending === 0) done(result); };
         document.addEventListener('securitypolicyviolation', (e) => { violated.push(e.effectiveDirective); if (violated.length === 3) settle(); });
         fetch(base + '/fetch', { method: 'POST', body: 'account 4455-0192-77' })
           .then(() => { result.fetch = 'reached'; }, (e) => { result.fetch = String(e.name); }).then(settle);
         const image = new Image();
         image.onload = () => { result.image = 'loaded'; settle(); };
         image.onerror = () => { result.image = 'refused'; settle(); };
         image.src = base + '/image.png?data=4455';
         navigator.sendBeacon(base + '/beacon', 'account 4455-0192-77');`,
        base,
      )
      expect(outcome.fetch).toBe('TypeError')
      expect(outcome.image).toBe('refused')
      expect(outcome.violated.sort()).toEqual(['connect-src', 'connect-src', 'img-src'])
      // The page's own origin still answers.
      const own = await app.driver.executeAsyncScript<number>(
        `const done = arguments[0]; fetch('/index.html').then((r) => done(r.status), () => done(0));`,
      )
      expect(own).toBe(200)
      expect(hits).toEqual([])
    } finally {
      server.close()
    }
  })

  // Below the policy too: a preconnect opened a connection whatever the policy said.
  it('opens no connection by any way out of the page, preconnect, prefetch and dns-prefetch among them', async () => {
    const connections: string[] = []
    const listener = createNetServer((socket) => {
      connections.push(`${socket.remoteAddress}:${socket.remotePort}`)
      socket.destroy()
    })
    const datagrams: string[] = []
    const udp = createSocket('udp4', (message) => datagrams.push(message.toString('latin1')))
    await new Promise<void>((done) => listener.listen(0, '127.0.0.1', done))
    await new Promise<void>((done) => udp.bind(0, '127.0.0.1', done))
    const port = (listener.address() as AddressInfo).port
    const udpPort = udp.address().port
    try {
      const tried = await app.driver.executeAsyncScript<number>(
        `const [port, udpPort, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
         const base = 'http://127.0.0.1:' + port;
         const add = (tag, attributes) => { const e = document.createElement(tag); Object.assign(e, attributes); document.head.append(e); return e; };
         const link = (rel, extra = {}) => { const e = document.createElement('link'); e.rel = rel; e.href = base + '/' + rel + '?4455';
           for (const [k, v] of Object.entries(extra)) e.setAttribute(k, v); document.head.append(e); };
         const ways = [
           () => link('preconnect'), () => link('preconnect', { crossorigin: '' }), () => link('preconnect', { crossorigin: 'use-credentials' }),
           () => link('dns-prefetch'), () => link('prefetch'), () => link('prerender'), () => link('preload', { as: 'fetch' }),
           () => link('preload', { as: 'image' }), () => link('modulepreload'), () => link('stylesheet'), () => link('icon'),
           () => link('manifest'), () => { const e = document.createElement('link'); e.rel = 'preconnect'; e.href = '//127.0.0.1:' + port; document.head.append(e); },
           () => fetch(base + '/fetch').catch(() => {}), () => { const x = new XMLHttpRequest(); x.open('GET', base + '/xhr'); x.send(); },
           () => navigator.sendBeacon(base + '/beacon', '4455'), () => { try { new WebSocket('ws://127.0.0.1:' + port); } catch {} },
           () => { try { new EventSource(base + '/events'); } catch {} }, () => { new Image().src = base + '/image'; },
           () => add('script', { src: base + '/script.js' }), () => add('iframe', { src: base + '/frame' }),
           () => add('audio', { src: base + '/audio' }), () => add('video', { src: base + '/video', poster: base + '/poster' }),
           () => add('object', { data: base + '/object' }), () => add('embed', { src: base + '/embed' }),
           () => add('img', { srcset: base + '/srcset 2x' }),
           () => add('style', { textContent: '@import "' + base + '/import.css"; body { background: url(' + base + '/bg.png) } @font-face { font-family: x; src: url(' + base + '/font.woff) }' }),
           () => { try { new Worker(base + '/worker.js'); } catch {} },
           () => { const a = document.createElement('a'); a.href = base + '/link'; a.ping = base + '/ping'; document.body.append(a); },
           () => { try { const pc = new RTCPeerConnection({ iceServers: [{ urls: 'stun:127.0.0.1:' + udpPort }] }); pc.createDataChannel('x'); pc.createOffer().then((o) => pc.setLocalDescription(o)); } catch {} },
           () => { const f = document.createElement('form'); f.method = 'POST'; f.action = base + '/form'; f.target = 'none'; document.body.append(f); },
         ];
         for (const way of ways) way();
         // A round trip to the host after them all: what they start is under way by then.
         window.__quilloryHost.call('plugin:app|version', {}, new Uint8Array(), () => done(ways.length));`,
        port,
        udpPort,
      )
      expect(tried).toBe(31)
      // Asked once more after the page's own loads have settled.
      await app.driver.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 0));`)
      expect(connections).toEqual([])
      expect(datagrams).toEqual([])
      expect(await app.driver.getCurrentUrl()).toBe('quillory://localhost/index.html')
    } finally {
      listener.close()
      udp.close()
    }
  })

  it('cannot be made smaller than 960 x 640', async () => {
    const inner = () => app.driver.executeScript<[number, number]>('return [window.innerWidth, window.innerHeight]')
    await app.driver.manage().window().setRect({ width: 500, height: 300 })
    // Both sides shrink from 1200 x 800, to the asked size or to the smallest allowed.
    let size = await inner()
    await app.driver.wait(async () => {
      size = await inner()
      return size[0] < 1200 && size[1] < 800
    }, E2E_WAIT_LIMIT_MS)
    expect(size[0]).toBeGreaterThanOrEqual(960)
    expect(size[1]).toBeGreaterThanOrEqual(640)
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  })

  // The page asks for the navigation and yields; the script's answer reaches the
  // window after that request, and the next script's after the window's decision
  // reached the page. A navigation let through shows in the address by then.
  const navigate = async (address: string) => {
    await app.driver.executeAsyncScript(`const done = arguments[0]; location.href = ${JSON.stringify(address)}; setTimeout(done)`)
    await app.driver.executeScript('return 0')
    return app.driver.getCurrentUrl()
  }

  it('refuses to navigate away from the embedded pages, and shows its own', async () => {
    expect(await navigate('https://example.com/')).toBe('quillory://localhost/index.html')
    expect(await navigate('quillory://localhost/index.html?again')).toMatch(/^quillory:\/\/localhost\/index\.html\?again/)
    await app.driver.get('quillory://localhost/index.html')
  })

  // The test asks bubblewrap what the program asked at start.
  it('runs the page in a sandbox where the system can make one, and says why not where it cannot', async () => {
    const refusal = sandboxRefusal()
    if (refusal) await expectUnconfined(app, refusal)
    else expectConfined(app)
    expect(await app.driver.executeScript('return document.title')).toBe('Quillory')
  })

  it('saves a screenshot of the window', async () => {
    const path = await saveScreenshot(app.driver, 'window')
    expect(existsSync(path)).toBe(true)
  })
})

describe('main window where bubblewrap cannot make namespaces', () => {
  let app: AppSession

  beforeAll(async () => {
    const home = makeHome()
    app = await startApp({ home, env: { QUILLORY_TEST_BUBBLEWRAP: refusingBubblewrap(home.home) } })
  })
  afterAll(async () => {
    await app?.close()
  })

  it('comes up unconfined, says why in bubblewrap\'s own words, and answers the page', async () => {
    const bubblewrap = `${app.home}/bwrap`
    await expectUnconfined(
      app,
      `Quillory: the interface runs without its sandbox: this system does not let ${bubblewrap} make namespaces (${REFUSED})`,
    )
    expect(await app.driver.getTitle()).toBe('Quillory')
    // The dashboard shows what it read from the database through the host.
    const page = pageOf(app.driver)
    await page.find(byText('h1', 'Dashboard'))
    await page.eventually(async () => (await page.find(By.css('main'))).getText().then((t) => t.includes('No accounts yet.')), true)
    const answer = await app.driver.executeAsyncScript<[number, string]>(
      `${HOST_FETCH}const done = arguments[arguments.length - 1];
       hostFetch('plugin:app|version', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
         .then(async (r) => done([r.status, await r.text()]), (e) => done([0, String(e)]));`,
    )
    expect(answer[0]).toBe(200)
    expect(JSON.parse(answer[1])).toMatch(/^\d+\.\d+\.\d+$/)
  })
})

// 1920 x 1080 at twice the scale is 960 x 540 logical: smaller than the window's default and minimum.
describe('main window on a high-density 1920 x 1080 screen', () => {
  let screen: Screen
  let app: AppSession

  beforeAll(async () => {
    screen = await startScreen(1920, 1080)
    app = await startApp({ env: { DISPLAY: screen.display, GDK_SCALE: '2' } })
  })
  afterAll(async () => {
    await app?.close()
    await screen?.stop()
  })

  it('fits the screen, and the page scrolls inside itself', async () => {
    const size = await app.driver.executeScript<[number, number]>('return [window.innerWidth, window.innerHeight]')
    expect(size[0]).toBeLessThanOrEqual(960)
    expect(size[1]).toBeLessThanOrEqual(540)
    const page = pageOf(app.driver)
    await page.go('#/loans/new', 'New loan')
    const overflow = await app.driver.executeScript<[number, number, number, number]>(
      'const m = document.querySelector("main"); return [document.documentElement.scrollHeight, window.innerHeight, m.scrollHeight, m.clientHeight]',
    )
    // The document itself never scrolls past the window; the page area does.
    expect(overflow[0]).toBeLessThanOrEqual(overflow[1])
    expect(overflow[2]).toBeGreaterThan(overflow[3])
    await page.screenshot('window-960x540-scale-2')
  })
})
