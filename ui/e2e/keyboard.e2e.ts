// The window by keyboard alone: every control is reached by Tab (or
// Shift+Tab back to the sidebar) and followed with Enter; nothing is clicked.
import { Key } from 'selenium-webdriver'
import { beforeAll, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { saveLoan } from '../lib/loans/loanRepo'
import { loanInput } from '../test/loanData'
import { driver, page, windowForTheseTests } from './suiteWindow'

windowForTheseTests()

let loanId = 0
beforeAll(async () => {
  setTransport(windowTransport(driver))
  loanId = await saveLoan(loanInput({ borrower_name: 'Margaret Hale' }))
})

// The name a user hears for the focused control: its own label, its label element, its text or placeholder.
const focusedName = () =>
  driver.executeScript<string>(`const el = document.activeElement;
    return (el.getAttribute('aria-label') || (el.labels && el.labels[0] && el.labels[0].innerText) ||
      el.innerText || el.placeholder || '').replace(/\\s+/g, ' ').trim()`)
const focusedTag = () => driver.executeScript<string>('return document.activeElement.tagName.toLowerCase()')
const focused = async () => [await focusedTag(), await focusedName()]

const press = (...keys: string[]) => driver.actions().sendKeys(...keys).perform()

// Presses Tab (or Shift+Tab) until the focus is on the control of that name.
async function tabTo(name: string, backwards = false): Promise<void> {
  const seen: string[] = []
  for (let i = 0; i < 100; i++) {
    if (backwards) await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform()
    else await press(Key.TAB)
    const now = await focusedName()
    if (now === name) return
    seen.push(now)
  }
  throw new Error(`Tab never reached ${name}; it reached: ${seen.join(' | ')}`)
}

const address = () => driver.getCurrentUrl().then((url) => url.split('#')[1] ?? '/')

describe('the window by keyboard alone', () => {
  it('offers "Skip to content" at the first Tab, which goes to the page heading', async () => {
    await page.eventually(focused, ['h1', 'Dashboard'])
    await driver.executeScript('document.activeElement.blur()')
    await press(Key.TAB)
    expect(await focusedName()).toBe('Skip to content')
    await press(Key.ENTER)
    expect(await focused()).toEqual(['h1', 'Dashboard'])
  })

  it('moves the focus to the heading of the page a sidebar link opens', async () => {
    await tabTo('Loans', true)
    await press(Key.ENTER)
    await page.eventually(focused, ['h1', 'Loans'])
  })

  it('opens a loan from the loans dashboard with Tab and Enter', async () => {
    await tabTo('Margaret Hale')
    await press(Key.ENTER)
    await page.eventually(address, `/loans/${loanId}`)
    await page.eventually(focused, ['h1', 'Loans'])
  })
})
