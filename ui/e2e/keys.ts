// The keyboard in the window: keys pressed, Tab until a control, and the
// control that has the focus as a user hears it.
import { Key, type WebDriver } from 'selenium-webdriver'

/** The name a user hears for the focused control: its own label, its label element, its text or placeholder. */
export const focusedName = (driver: WebDriver) =>
  driver.executeScript<string>(`const el = document.activeElement;
    return (el.getAttribute('aria-label') || (el.labels && el.labels[0] && el.labels[0].innerText) ||
      el.innerText || el.placeholder || '').replace(/\\s+/g, ' ').trim()`)

export const press = (driver: WebDriver, ...keys: string[]) => driver.actions().sendKeys(...keys).perform()

/** Presses Tab (or Shift+Tab) until the focus is on the control of that name (or a name it matches). */
export async function tabTo(driver: WebDriver, name: string | RegExp, backwards = false): Promise<void> {
  const seen: string[] = []
  for (let i = 0; i < 100; i++) {
    if (backwards) await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform()
    else await press(driver, Key.TAB)
    const now = await focusedName(driver)
    if (typeof name === 'string' ? now === name : name.test(now)) return
    seen.push(now)
  }
  throw new Error(`Tab never reached ${name}; it reached: ${seen.join(' | ')}`)
}
