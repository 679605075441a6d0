// What the end-to-end tests do in the window as a user would: find, click,
// type, wait for what the page shows, and take screenshots of it.
import { By, Key, until, type WebDriver, type WebElement } from 'selenium-webdriver'
import { expect } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { expectAccessible } from './axe'
import { saveScreenshot } from './harness'

export const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`)
export const fieldLabelled = (label: string) =>
  By.xpath(`//label[normalize-space()=${JSON.stringify(label)}]/following-sibling::*[1]`)

export interface Page {
  find(locator: By): Promise<WebElement>
  click(locator: By): Promise<void>
  /** Replaces the field's text by typing, so the page sees input events. */
  typeInto(locator: By, text: string): Promise<void>
  value(element: WebElement): Promise<string>
  /** Waits until `read` gives `expected`; fails with the last value read. */
  eventually<T>(read: () => Promise<T> | T, expected: T): Promise<void>
  /**
   * Waits for the page's fonts and images and two frames first: the snapshot can lag the page by a frame.
   * Every state worth a picture is also held to WCAG 2.1 A and AA.
   */
  screenshot(name: string): Promise<string>
  /** Types a yyyy-mm-dd date into a date input as a user does: month part first, then the digits in US order. */
  typeDate(locator: By, date: string): Promise<void>
  /** Goes to a route and waits for the page's title. */
  go(hash: string, title: string): Promise<void>
}

export function pageOf(driver: WebDriver): Page {
  const find = (locator: By) => driver.wait(until.elementLocated(locator), E2E_WAIT_LIMIT_MS)
  return {
    find,
    async click(locator) {
      await (await find(locator)).click()
    },
    async typeInto(locator, text) {
      const element = await find(locator)
      await element.sendKeys(Key.CONTROL, 'a', Key.NULL)
      await element.sendKeys(text === '' ? Key.BACK_SPACE : text)
    },
    value: (element) => driver.executeScript<string>('return arguments[0].value', element),
    async eventually(read, expected) {
      const deadline = Date.now() + E2E_WAIT_LIMIT_MS
      let last = await read()
      while (Date.now() < deadline) {
        last = await read()
        if (JSON.stringify(last) === JSON.stringify(expected)) return
        await new Promise((r) => setTimeout(r, 50))
      }
      expect(last).toEqual(expected)
    },
    async screenshot(name) {
      await driver.executeAsyncScript(`
        const done = arguments[0];
        const frame = () => new Promise((painted) => requestAnimationFrame(() => painted()));
        document.fonts.ready
          .then(() => Promise.all([...document.images].map((image) => image.decode().catch(() => {}))))
          .then(frame).then(frame).then(() => done());`)
      const path = await saveScreenshot(driver, name)
      await expectAccessible(driver, name)
      return path
    },
    async typeDate(locator, date) {
      const element = await find(locator)
      const { width } = await element.getRect()
      // The web view draws month / day / year parts, and the month part starts at the left edge.
      await driver.actions().move({ origin: element, x: -Math.floor(width / 2) + 6, y: 0 }).click().perform()
      const [year, month, day] = date.split('-')
      await element.sendKeys(`${month}/${day}/${year}`)
    },
    async go(hash, title) {
      await driver.executeScript(`location.hash = ${JSON.stringify(hash)}`)
      await find(byText('h1', title))
    },
  }
}
