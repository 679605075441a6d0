// The window's web process ended from outside (a crash, an out-of-memory
// kill), in the real window: the page comes back where it was, says what
// happened, and the data is there; a loop of ends closes the program with a
// message window instead of reloading for ever.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { By } from 'selenium-webdriver'
import { afterEach, describe, expect, it } from 'vitest'
import { makeHome, startApp, type AppSession } from './harness'
import { byText, fieldLabelled, pageOf } from './page'
import { state, webProcesses } from './processes'

const RESTARTED =
  'The window stopped unexpectedly and was restarted. Everything saved is kept; what was being typed was not saved.'

let session: AppSession | undefined
afterEach(async () => {
  await session?.close().catch(() => {})
  session = undefined
})

/** Kills the window's one web process and waits for the one that takes its place. */
async function killWebProcess(app: number): Promise<void> {
  const page = pageOf(session!.driver)
  await page.eventually(() => webProcesses(app).length, 1)
  const [before] = webProcesses(app)
  process.kill(before, 'SIGKILL')
  await page.eventually(() => webProcesses(app).some((pid) => pid !== before), true)
}

const messageLog = (home: ReturnType<typeof makeHome>) => join(home.home, 'messages.log')

describe('the web process ended from outside', () => {
  it('the page comes back where it was, says so, and the saved data is there', async () => {
    const home = makeHome()
    session = await startApp({ home, env: { QUILLORY_TEST_MESSAGES: messageLog(home) } })
    const page = pageOf(session.driver)
    await page.click(By.xpath("//nav//a[normalize-space()='Contacts']"))
    await page.click(byText('button', 'New contact'))
    await page.typeInto(fieldLabelled('Name'), 'Saved Before')
    await page.click(byText('button', 'Save'))
    await page.find(By.xpath("//*[normalize-space()='Saved Before']"))
    const [app] = session.appPids()

    await killWebProcess(app)
    const notice = await page.find(By.css('[data-restarted]'))
    expect(await notice.getText()).toContain(RESTARTED)
    expect(await page.find(By.xpath("//*[normalize-space()='Saved Before']"))).toBeTruthy()
    expect(await session.driver.executeScript('return location.hash')).toBe('#/contacts')
    expect(await session.driver.executeScript('return location.search')).toBe('')
    expect(state(app)).not.toBe('gone')
    expect(existsSync(messageLog(home))).toBe(false)
  })

  it('three ends within a minute close the program with a message window', async () => {
    const home = makeHome()
    session = await startApp({ home, env: { QUILLORY_TEST_MESSAGES: messageLog(home) } })
    const page = pageOf(session.driver)
    const [app] = session.appPids()
    await killWebProcess(app)
    await killWebProcess(app)
    const [last] = webProcesses(app)
    process.kill(last, 'SIGKILL')
    await page.eventually(() => ['gone', 'Z', 'X'].includes(state(app)), true)
    expect(readFileSync(messageLog(home), 'utf8')).toContain('The Quillory window stopped unexpectedly 3 times within a minute')
  })
})
