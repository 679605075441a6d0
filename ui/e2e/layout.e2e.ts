// Every page and dialog on small, large and high-density screens and with
// larger text: nothing drawn over anything else, no field squeezed to
// nothing, no sideways scroll, every control in reach.
import { By } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { windowTransport } from '../bench/contactBook'
import { setTransport } from '../lib/core/host'
import { startApp, saveScreenshot, type AppSession } from './harness'
import { EVERY_PAGE, openPage, seedEveryPage, type PageCase } from './everyPage'
import { layoutFaults } from './layoutFaults'
import { byText, pageOf, type Page } from './page'
import { startScreen, type Screen } from './screen'

interface ScreenCase {
  name: string
  width: number
  height: number
  env: Record<string, string>
}

// The window fills each screen, as a maximised one does; sizes are the X server's pixels.
const SCREENS: ScreenCase[] = [
  { name: '960x540', width: 960, height: 540, env: {} },
  { name: '1366x768', width: 1366, height: 768, env: {} },
  { name: '1920x1080', width: 1920, height: 1080, env: {} },
  { name: '1920x1080 at scale 2', width: 1920, height: 1080, env: { GDK_SCALE: '2' } },
  { name: '1366x768 with text at 1.25', width: 1366, height: 768, env: { GDK_DPI_SCALE: '1.25' } },
  { name: '1366x768 with text at 1.5', width: 1366, height: 768, env: { GDK_DPI_SCALE: '1.5' } },
  { name: '1920x1080 with text at 2', width: 1920, height: 1080, env: { GDK_DPI_SCALE: '2' } },
]

// A loan's ledger, eleven columns with escrow, is made to fit a window of 960 pixels and more.
const ledgerFits = ({ width, env }: ScreenCase) => width / Number(env.GDK_SCALE ?? 1) / Number(env.GDK_DPI_SCALE ?? 1) >= 960

const button = (label: string) => By.xpath(`//button[normalize-space()=${JSON.stringify(label)}]`)
// Clicked by script: under a zoom for larger text the driver's pointer misses the element it aims at.
const press = async (p: Page, locator: By) => {
  const element = await p.find(locator)
  await element.getDriver().executeScript('arguments[0].click()', element)
}
const showing = (text: string) => EVERY_PAGE.find(([, , loaded]) => loaded === text)!

// Views and dialogs reached from a page, beyond what it shows first.
const STATES: [name: string, on: PageCase, reach: (page: Page) => Promise<void>][] = [
  ['the projected schedule', showing('Principal bal.'), async (p) => {
    await press(p, button('Projected schedule'))
    await p.find(By.xpath("//button[@aria-pressed='true'][normalize-space()='Projected schedule']"))
  }],
  ['the escrow view', showing('Principal bal.'), async (p) => {
    await press(p, button('Escrow'))
    await p.find(byText('h3', 'Next 12 months'))
  }],
  ['the void dialog', showing('Bolt Electric'), async (p) => {
    await press(p, By.xpath("//tr[contains(., 'City Water')]//button[normalize-space()='Void']"))
    await p.find(byText('h2', 'Void this entry?'))
  }],
  ['the delete loan dialog', showing('Principal bal.'), async (p) => {
    await press(p, button('Delete loan'))
    await p.find(By.css('[role=dialog]'))
  }],
]

const slug = (text: string) => text.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase()

async function expectLaidOut(app: AppSession, state: string, within?: string): Promise<void> {
  await app.driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => done()))')
  await saveScreenshot(app.driver, `layout-${slug(state)}`)
  const faults = await layoutFaults(app.driver, within)
  expect({ state, faults }).toEqual({ state, faults: [] })
}

async function startOn(screenCase: ScreenCase): Promise<[Screen, AppSession, number]> {
  const screen = await startScreen(screenCase.width, screenCase.height)
  const app = await startApp({ env: { DISPLAY: screen.display, ...screenCase.env } })
  setTransport(windowTransport(app.driver))
  return [screen, app, await seedEveryPage(app.driver)]
}

describe.each(SCREENS)('on $name', (screenCase) => {
  let screen: Screen
  let app: AppSession
  let p: Page
  let loanId = 0

  beforeAll(async () => {
    ;[screen, app, loanId] = await startOn(screenCase)
    p = pageOf(app.driver)
    const scale = Number(screenCase.env.GDK_SCALE ?? 1)
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: screenCase.width / scale, height: screenCase.height / scale })
    await p.eventually(
      () => app.driver.executeScript<number[]>('return [outerWidth, outerHeight]'),
      [screenCase.width / scale, screenCase.height / scale],
    )
  })
  afterAll(async () => {
    await app?.close()
    await screen?.stop()
  })

  const expectSound = (state: string) => expectLaidOut(app, `${screenCase.name} ${state}`)

  const ledger = (loaded: string) => loaded === 'Principal bal.' || loaded === 'the projected schedule'
  const pages = EVERY_PAGE.filter(([, , loaded]) => ledgerFits(screenCase) || !ledger(loaded))
  const states = STATES.filter(([state]) => ledgerFits(screenCase) || !ledger(state))

  it.each(pages)('lays out %s', async (...shown) => {
    await openPage(app.driver, p, shown, loanId)
    await expectSound(shown[0](loanId))
  })

  it.each(states)('lays out %s', async (state, on, reach) => {
    await openPage(app.driver, p, on, loanId)
    await reach(p)
    await expectSound(state)
  })
})

// The window at its own size, 1200 x 800, as it first opens: the check face
// and the register's form hold at every text size.
describe.each(['1.25', '1.5', '2'])('in the first window with text at %s', (scale) => {
  let screen: Screen
  let app: AppSession
  let p: Page
  let loanId = 0

  beforeAll(async () => {
    ;[screen, app, loanId] = await startOn({ name: '', width: 1920, height: 1080, env: { GDK_DPI_SCALE: scale } })
    p = pageOf(app.driver)
  })
  afterAll(async () => {
    await app?.close()
    await screen?.stop()
  })

  it.each([
    ['the check face', showing('PAY TO THE'), '[data-check]'],
    ['the new entry form', showing('Bolt Electric'), 'form:has([aria-label="Description / payee"])'],
  ] as const)('lays out %s', async (part, on, within) => {
    await openPage(app.driver, p, on, loanId)
    await expectLaidOut(app, `first window with text at ${scale} ${part}`, within)
  })
})
