// The texts a failed check or install shows.
import { describe, expect, it } from 'vitest'
import { installErrorText, updateErrorText } from './updateTexts'

describe('updateErrorText', () => {
  it.each([
    ["the update's Signature does not match the package", 'The update could not be verified, so it was not installed. Nothing was changed.'],
    [new Error('SIGNATURE missing'), 'The update could not be verified, so it was not installed. Nothing was changed.'],
    ['the update server answered with status 404', 'The update server did not have an update file. Try again later.'],
    ['HTTP 404', 'The update server did not have an update file. Try again later.'],
    ['File NOT FOUND', 'The update server did not have an update file. Try again later.'],
    ['bad STATUS', 'The update server did not have an update file. Try again later.'],
    ['Connection refused', 'Could not check for updates. Check your internet connection. (Connection refused)'],
    [{ message: 'Timeout was reached' }, 'Could not check for updates. Check your internet connection. (Timeout was reached)'],
    [42, 'Could not check for updates. Check your internet connection. (42)'],
  ])('%s', (err, text) => {
    expect(updateErrorText(err)).toBe(text)
  })
})

describe('installErrorText', () => {
  it.each([
    ["the update's signature is for \"quillory 2.0.1 linux-x86_64\"", 'The update could not be verified, so it was not installed. Nothing was changed.'],
    ['the update server answered with status 404', 'The update server did not have an update file. Try again later.'],
    ['could not write /opt/.quillory-update-x/package: No space left on device',
      'The update could not be installed. Nothing was changed. (could not write /opt/.quillory-update-x/package: No space left on device)'],
    [new Error("the update's program is version 2.0.1, not the offered 9.9.9"),
      "The update could not be installed. Nothing was changed. (the update's program is version 2.0.1, not the offered 9.9.9)"],
  ])('%s', (err, text) => {
    expect(installErrorText(err)).toBe(text)
  })
})
