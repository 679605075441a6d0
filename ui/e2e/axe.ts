// The accessibility rules of WCAG 2.1 A and AA, run by axe-core inside the
// window on what it shows at that moment.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import type { WebDriver } from 'selenium-webdriver'
import { expect } from 'vitest'

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

export const WCAG_21_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']

/** One line per failing element: rule, target and what axe says is wrong. */
export async function accessibilityViolations(driver: WebDriver): Promise<string[]> {
  const loaded = await driver.executeScript<boolean>('return typeof window.axe === "object"')
  if (!loaded) await driver.executeScript(axeSource)
  // Colours read halfway through a transition are neither the old nor the new ones.
  const result = await driver.executeAsyncScript<string[] | string>(
    `const [tags, done] = [arguments[0], arguments[arguments.length - 1]];
     const fading = document.getAnimations().filter((a) => typeof CSSTransition === "function" && a instanceof CSSTransition).map((a) => a.finished.catch(() => {}));
     Promise.all(fading).then(() => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] })
       .then((r) => done(r.violations.flatMap((v) => v.nodes.map((n) =>
         v.id + ' ' + n.target.join(' ') + ': ' + (n.failureSummary || v.help).replace(/\\s+/g, ' ')))))
       .catch((e) => done(String(e))));`,
    WCAG_21_AA,
  )
  if (typeof result === 'string') throw new Error(`axe-core failed: ${result}`)
  return result
}

/** Fails the test with every violation of the state shown, named `state`. */
export async function expectAccessible(driver: WebDriver, state: string): Promise<void> {
  expect({ state, violations: await accessibilityViolations(driver) }).toEqual({ state, violations: [] })
}
