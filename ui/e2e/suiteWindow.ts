// The window a test file works in: started before the file's tests, closed
// after them. Each test file has its own copy of this module, so the names
// below are that file's window.
import type { WebDriver } from 'selenium-webdriver'
import { afterAll, beforeAll } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { startApp, type AppSession } from './harness'
import { pageOf, type Page } from './page'

export let app: AppSession
export let driver: WebDriver
export let page: Page

/** With `bridged`, the test's own reads and the seeding go through the window's bridge to its host. */
export function windowForTheseTests(options: { bridged?: boolean } = {}): void {
  beforeAll(async () => {
    app = await startApp()
    driver = app.driver
    page = pageOf(driver)
    if (options.bridged) setTransport(windowTransport(driver))
  })
  afterAll(async () => {
    await app?.close()
  })
}
