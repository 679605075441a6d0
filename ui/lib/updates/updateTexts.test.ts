// The texts a failed check or install shows: by the updater's code where it
// gives one, else with the failure's own text.
import { describe, expect, it } from 'vitest'
import { installErrorText, updateErrorText } from './updateTexts'

const VERIFY = 'The update could not be verified, so it was not installed. Nothing was changed.'
const NO_FILE = 'The update server did not have an update file. Try again later.'

describe('updateErrorText', () => {
  it.each([
    [{ code: 'unverified', message: 'the update feed gives no signature for the linux-x86_64 package' }, VERIFY],
    [{ code: 'not_on_server', message: 'the update server answered with status 404' }, NO_FILE],
    // No connection problem: the server answered with something this version cannot read.
    [
      { code: 'unreadable_feed', message: "the update feed's version v3.0.0 is not a version" },
      "The update server offers an update this program cannot read, so nothing was installed. Try again later. What the system reported: the update feed's version v3.0.0 is not a version",
    ],
    // The words come from the code alone: a text that only reads like one is shown as it is.
    ["the update's Signature does not match the package", "Could not check for updates. Check your internet connection. (the update's Signature does not match the package)"],
    ['HTTP 404', 'Could not check for updates. Check your internet connection. (HTTP 404)'],
    [{ code: 'later_code', message: 'a code this page does not know' }, 'Could not check for updates. Check your internet connection. (a code this page does not know)'],
    ['Connection refused', 'Could not check for updates. Check your internet connection. (Connection refused)'],
    [new Error('Timeout was reached'), 'Could not check for updates. Check your internet connection. (Timeout was reached)'],
    [42, 'Could not check for updates. Check your internet connection. (42)'],
  ])('%s', (err, text) => {
    expect(updateErrorText(err)).toBe(text)
  })
})

describe('installErrorText', () => {
  it.each([
    [{ code: 'unverified', message: "the update's signature is for \"quillory 2.0.1 linux-x86_64\"" }, VERIFY],
    [{ code: 'not_on_server', message: 'the update server answered with status 404' }, NO_FILE],
    ['could not write /opt/.quillory-update-x/package: No space left on device',
      'The update could not be installed. Nothing was changed. (could not write /opt/.quillory-update-x/package: No space left on device)'],
    [new Error("the update's program is version 2.0.1, not the offered 9.9.9"),
      "The update could not be installed. Nothing was changed. (the update's program is version 2.0.1, not the offered 9.9.9)"],
  ])('%s', (err, text) => {
    expect(installErrorText(err)).toBe(text)
  })
})
