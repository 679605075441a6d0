// Updates in the real window: the test build is pointed at a local HTTPS
// server with a test authority and key; the package is the same build
// stamped with a higher version.
import { existsSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { By, until, type WebDriver } from 'selenium-webdriver'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'
import { expectAccessible } from './axe'
import { makeHome, saveScreenshot, startApp, type AppSession } from './harness'
import { makeUpdateFixture, programVersion, type Site, type UpdateFixture } from './updateFixture'

let fixture: UpdateFixture
beforeAll(async () => {
  fixture = await makeUpdateFixture()
})
afterAll(async () => {
  await fixture?.close()
})

function testEnv(): Record<string, string> {
  return {
    QUILLORY_TEST_UPDATE_FEED: fixture.feedUrl,
    QUILLORY_TEST_UPDATE_CA: fixture.caFile,
    QUILLORY_TEST_UPDATE_PUBKEY: fixture.pubkey,
  }
}

// The application's process: the driver's child running the program.
function appPid(session: AppSession, program: string): number {
  for (const task of readFileSync(`/proc/${session.driverPid}/task/${session.driverPid}/children`, 'utf8').trim().split(/\s+/)) {
    const pid = Number(task)
    try {
      if (readlinkSync(`/proc/${pid}/exe`).startsWith(program)) return pid
    } catch {
      // ended meanwhile
    }
  }
  throw new Error('the application process was not found')
}

const text = async (driver: WebDriver, css: string) => (await driver.findElement(By.css(css))).getText()

async function waitForText(driver: WebDriver, css: string, wanted: RegExp): Promise<string> {
  let last = ''
  await driver.wait(async () => {
    last = await driver
      .findElements(By.css(css))
      .then((found) => (found[0] ? found[0].getText() : ''))
      .catch(() => '')
    return wanted.test(last)
  }, E2E_WAIT_LIMIT_MS, `waiting for ${css} to read ${wanted}`).catch(() => {
    throw new Error(`${css} read "${last}", not ${wanted}`)
  })
  return last
}

async function clickButton(driver: WebDriver, label: string, within = 'body') {
  const button = await driver.wait(
    until.elementLocated(By.xpath(`//${within === 'body' ? '' : within + '//'}button[normalize-space()="${label}"]`)),
    E2E_WAIT_LIMIT_MS,
  )
  await driver.wait(until.elementIsEnabled(button), E2E_WAIT_LIMIT_MS)
  await button.click()
}

// Two frames later the window shows what the page holds.
const painted = (driver: WebDriver) =>
  driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')

async function screenshot(driver: WebDriver, name: string) {
  await painted(driver)
  await saveScreenshot(driver, name)
  await expectAccessible(driver, name)
}

// What lies beside the install tree: the tree alone once nothing is staged.
const beside = (program: string) => readdirSync(dirname(dirname(program))).sort()

// From the timed check's prompt ("Later") to the updates page, where the
// offer is installed from the card after the back-up question.
async function installFromTheCard(driver: WebDriver, version: string) {
  await driver.wait(until.elementLocated(By.css('[aria-label="Update available"]')), E2E_WAIT_LIMIT_MS)
  await clickButton(driver, 'Later')
  await driver.findElement(By.linkText("See what's new and install")).click()
  await waitForText(driver, 'h1', /^Updates$/)
  await waitForText(driver, '#updates', new RegExp(`Version ${version.replaceAll('.', '\\.')} is available`))
  await clickButton(driver, 'Install and restart', '*[@id="updates"]')
  await clickButton(driver, 'Install anyway')
}

function stopProcess(pid: number) {
  try {
    process.kill(pid, 'SIGTERM')
  } catch {
    // already gone
  }
}

describe('updates', () => {
  it('offers the newer version, asks to back up first, installs with progress and restarts into it', async () => {
    fixture.serve('build')
    const releasePackage = fixture.holdPackage()
    const program = fixture.installTree('good')
    const session = await startApp({ binary: program, env: testEnv() })
    let pid = 0
    try {
      const { driver } = session
      pid = appPid(session, program)
      await waitForText(driver, 'aside', /Version 2\.0\.2/)
      // The background check 2 s after start opens the prompt.
      const prompt = await driver.wait(until.elementLocated(By.css('[aria-label="Update available"]')), E2E_WAIT_LIMIT_MS)
      expect(await prompt.getText()).toContain('Quillory 2.0.3 is ready')
      expect(await prompt.getText()).toContain('You have 2.0.2.')
      // Release notes are text: the tag shows as written and makes no element.
      expect(await text(driver, '[aria-label="Update available"] pre')).toBe('Faster statements.\n<b>Not bold</b> & kept as text.')
      expect(await driver.findElements(By.css('[aria-label="Update available"] pre b'))).toHaveLength(0)
      expect(await text(driver, 'main [role="status"]')).toContain('Quillory 2.0.3 is available.')
      await screenshot(driver, 'update-prompt')

      await clickButton(driver, 'Install and restart', '*[@aria-label="Update available"]')
      // No backup was ever made: the question comes first.
      const question = await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"][.//h2[text()="Back up before updating?"]]')), E2E_WAIT_LIMIT_MS)
      expect(await question.getText()).toContain('You have not backed up in the last day.')
      await screenshot(driver, 'update-backup-question')
      await clickButton(driver, 'Install anyway')

      // The download's progress shows on the updates page while the package is held halfway.
      const seen = await waitForText(driver, '[data-testid="install-progress"]', /Downloading… ([1-9]|[1-9][0-9])%/)
      expect(seen).toMatch(/^Downloading… \d+%$/)
      await screenshot(driver, 'update-progress')
      releasePackage()

      // The new tree is swapped in, and the program restarts in place: the same
      // process now runs the new file at the installed path.
      let runs = ''
      await driver.wait(
        async () => {
          try {
            runs = readlinkSync(`/proc/${pid}/exe`)
            return programVersion(program) === '2.0.3' && statSync(`/proc/${pid}/exe`).ino === statSync(program).ino
          } catch {
            return false
          }
        },
        E2E_WAIT_LIMIT_MS,
      ).catch(() => {
        throw new Error(`the process runs ${runs}`)
      })
      // Read again: the exec may have come between this round's readlink and its stat.
      expect(readlinkSync(`/proc/${pid}/exe`)).toBe(program)
      // Once the new program is up, the previous tree kept for its trial goes.
      await driver.wait(() => beside(program).length === 1, E2E_WAIT_LIMIT_MS).catch(() => {
        throw new Error(`beside the tree: ${beside(program).join(', ')}`)
      })
    } finally {
      releasePackage()
      await session.close().catch(() => {})
      if (pid) stopProcess(pid)
    }

    // Started again, the installed program is the new version and is offered nothing.
    const again = await startApp({ binary: program, env: testEnv() })
    try {
      await waitForText(again.driver, 'aside', /Version 2\.0\.3/)
      await again.driver.get('quillory://localhost/index.html#/updates')
      await waitForText(again.driver, '[data-testid="running-version"]', /Quillory 2\.0\.3/)
      await clickButton(again.driver, 'Check for updates')
      await waitForText(again.driver, '#updates', /You have the latest version\./)
    } finally {
      await again.close()
    }
  })

  it('refuses a package signed with another key and the old version still runs', async () => {
    fixture.serve('other')
    const program = fixture.installTree('refused')
    const session = await startApp({ binary: program, env: testEnv() })
    try {
      const { driver } = session
      // "Later" closes the timed check's prompt; the banner stays.
      await driver.wait(until.elementLocated(By.css('[aria-label="Update available"]')), E2E_WAIT_LIMIT_MS)
      await clickButton(driver, 'Later')
      expect(await driver.findElements(By.css('[aria-label="Update available"]'))).toHaveLength(0)
      expect(await text(driver, 'main [role="status"]')).toContain('Quillory 2.0.3 is available.')
      await driver.findElement(By.linkText("See what's new and install")).click()
      await waitForText(driver, 'h1', /^Updates$/)
      expect(await driver.findElements(By.css('main [role="status"]'))).toHaveLength(0)
      await clickButton(driver, 'Check for updates')
      await waitForText(driver, '#updates', /Version 2\.0\.3 is available/)
      await clickButton(driver, 'Install and restart', '*[@id="updates"]')
      await clickButton(driver, 'Install anyway')
      const refusal = await waitForText(driver, '#updates [role="alert"]', /./)
      expect(refusal).toBe('The update could not be verified, so it was not installed. Nothing was changed.')
      await screenshot(driver, 'update-refused')
      expect(programVersion(program)).toBe('2.0.2')
      expect(await text(driver, '[data-testid="running-version"]')).toBe('Quillory 2.0.2')
      expect(await text(driver, 'aside')).toContain('Version 2.0.2')
      // The page still answers: the old version runs on.
      expect(await driver.executeScript('return 1 + 1')).toBe(2)
    } finally {
      await session.close()
    }
  })

  // The feed is not signed: what it offers must be what the signature and the program name.
  it.each<[Site, string, string]>([
    ['rollback', '9.9.9', 'The update could not be verified, so it was not installed. Nothing was changed.'],
    ['random-program', '2.0.3',
      "The update could not be installed. Nothing was changed. (the update's program is not a program for this computer)"],
    ['exit3-program', '2.0.3',
      'The update could not be installed. Nothing was changed. (the new version does not start on this computer: its self-check ended with exit code 3)'],
  ])('refuses the %s offer of %s and the installed version runs on', async (site, version, refusal) => {
    fixture.serve(site)
    const program = fixture.installTree(site)
    const session = await startApp({ binary: program, env: testEnv() })
    try {
      const { driver } = session
      await installFromTheCard(driver, version)
      expect(await waitForText(driver, '#updates [role="alert"]', /./)).toBe(refusal)
      await screenshot(driver, `update-refused-${site}`)
      expect(programVersion(program)).toBe('2.0.2')
      expect(beside(program)).toEqual(['quillory'])
      expect(await text(driver, '[data-testid="running-version"]')).toBe('Quillory 2.0.2')
      expect(await driver.executeScript('return 1 + 1')).toBe(2)
    } finally {
      await session.close()
    }
  })

  it('a download can be cancelled: nothing is left and nothing is shown as a failure', async () => {
    fixture.serve('held')
    const program = fixture.installTree('cancelled')
    const session = await startApp({ binary: program, env: testEnv() })
    try {
      const { driver } = session
      await installFromTheCard(driver, '2.0.3')
      await waitForText(driver, '[data-testid="install-progress"]', /^Downloading… \d+%$/)
      // The install's staging folder beside the tree: its download has begun.
      await driver.wait(() => beside(program).length === 2, E2E_WAIT_LIMIT_MS)
      await screenshot(driver, 'update-cancel')
      await clickButton(driver, 'Cancel', '*[@id="updates"]')
      await driver.wait(until.elementLocated(By.xpath('//*[@id="updates"]//button[normalize-space()="Install and restart"]')), E2E_WAIT_LIMIT_MS)
      expect(await driver.findElements(By.css('#updates [role="alert"]'))).toHaveLength(0)
      expect(beside(program)).toEqual(['quillory'])
      expect(programVersion(program)).toBe('2.0.2')
    } finally {
      await session.close()
    }
  })

  it('what a killed run left is gone before the next window serves its page', async () => {
    fixture.serve('held')
    const program = fixture.installTree('killed')
    const home = makeHome()
    const session = await startApp({ home, binary: program, env: testEnv(), keepHome: true })
    try {
      // Killed while its download is under way: its staging folder stays behind.
      const pid = appPid(session, program)
      await installFromTheCard(session.driver, '2.0.3')
      await waitForText(session.driver, '[data-testid="install-progress"]', /^Downloading… \d+%$/)
      await session.driver.wait(() => beside(program).length === 2, E2E_WAIT_LIMIT_MS)
      const staging = beside(program).filter((name) => name.startsWith('.quillory-update-'))
      expect(staging).toHaveLength(1)
      process.kill(pid, 'SIGKILL')
      await session.close().catch(() => {})
      expect(beside(program)).toEqual(['quillory', ...staging].sort())
      // What a kill during a backup or a restore's write leaves (the host's tests kill it there).
      const copies = ['backup-tmp-1765000000000.db', 'backup-tmp-1765000000000.db-journal', '.restore-staged.db.4242-0.part']
      for (const name of copies) writeFileSync(join(home.configDir, name), 'the whole database in the clear')

      const again = await startApp({ home, binary: program, env: testEnv() })
      try {
        await waitForText(again.driver, 'aside', /Version 2\.0\.2/)
        expect(beside(program)).toEqual(['quillory'])
        for (const name of copies) expect(existsSync(join(home.configDir, name))).toBe(false)
      } finally {
        await again.close()
      }
    } finally {
      rmSync(home.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
    }
  })
})
