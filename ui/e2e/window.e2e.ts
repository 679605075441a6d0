import { existsSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { saveScreenshot, startApp, type AppSession } from './harness'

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

  it('cannot be made smaller than 960 x 640', async () => {
    await app.driver.manage().window().setRect({ width: 500, height: 300 })
    await new Promise((r) => setTimeout(r, 300))
    const [w, h] = await app.driver.executeScript<[number, number]>('return [window.innerWidth, window.innerHeight]')
    expect(w).toBeGreaterThanOrEqual(960)
    expect(h).toBeGreaterThanOrEqual(640)
    await app.driver.manage().window().setRect({ width: 1200, height: 800 })
  })

  it('refuses to navigate away from the embedded pages', async () => {
    await app.driver.executeScript('location.href = "https://example.com/"')
    await new Promise((r) => setTimeout(r, 300))
    expect(await app.driver.getCurrentUrl()).toBe('quillory://localhost/index.html')
  })

  it('saves a screenshot of the window', async () => {
    const path = await saveScreenshot(app.driver, 'window')
    expect(existsSync(path)).toBe(true)
  })
})
