// Doing what a user does in the real window, and waiting for what they would see.
import { By, Key, until, type WebDriver, type WebElement } from 'selenium-webdriver'
import { expect } from 'vitest'
import { saveScreenshot } from './harness'

/** Reads until the value is the expected one, then fails with the last value read. */
export async function eventually<T>(read: () => Promise<T>, expected: T, timeout = 10_000): Promise<void> {
  const deadline = Date.now() + timeout
  let last: T = await read()
  while (Date.now() < deadline) {
    last = await read()
    if (JSON.stringify(last) === JSON.stringify(expected)) return
    await new Promise((r) => setTimeout(r, 50))
  }
  expect(last).toEqual(expected)
}

export const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`)
export const byLabel = (label: string) => By.css(`[aria-label=${JSON.stringify(label)}]`)
export const fieldLabelled = (label: string) => By.xpath(`//label[normalize-space()='${label}']/following-sibling::*[1]`)

export function driving(driver: WebDriver) {
  const find = (locator: By): Promise<WebElement> => driver.wait(until.elementLocated(locator), 10_000)
  const text = async (locator: By) => (await find(locator)).getText()
  return {
    find,
    text,
    async click(locator: By): Promise<void> {
      await (await find(locator)).click()
    },
    /** Replaces the field's text by typing, so the page sees input events. */
    async typeInto(locator: By, typed: string): Promise<void> {
      const element = await find(locator)
      await element.click()
      await element.sendKeys(Key.CONTROL, 'a', Key.NULL)
      await element.sendKeys(typed === '' ? Key.BACK_SPACE : typed)
    },
    value: (locator: By) => find(locator).then((e) => driver.executeScript<string>('return arguments[0].value', e)),
    /** The window's snapshot can lag the page by a frame: let it paint first. */
    async screenshot(name: string): Promise<string> {
      await driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)))',
      )
      return saveScreenshot(driver, name)
    },
    async go(hash: string, title: string): Promise<void> {
      await driver.executeScript(`location.hash = ${JSON.stringify(hash)}`)
      await find(byText('h1', title))
    },
  }
}
