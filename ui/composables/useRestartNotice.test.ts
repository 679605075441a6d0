// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { RESTARTED_TEXT, readRestartMark, useRestartNotice } from './useRestartNotice'

afterEach(() => useRestartNotice().dismiss())

describe('the notice after the window was restarted', () => {
  it('shows the text once, keeps the page and takes the mark out of the address', () => {
    history.replaceState(null, '', '/index.html?restarted=crashed#/register')
    readRestartMark()
    expect(useRestartNotice().text.value).toBe(RESTARTED_TEXT)
    expect(location.pathname + location.search + location.hash).toBe('/index.html#/register')
    useRestartNotice().dismiss()
    readRestartMark()
    expect(useRestartNotice().text.value).toBe('')
  })

  it('says nothing on an ordinary start, and keeps any other query', () => {
    history.replaceState(null, '', '/index.html?other=1&restarted=no#/')
    readRestartMark()
    expect(useRestartNotice().text.value).toBe('')
    expect(location.search).toBe('?other=1&restarted=no')
  })
})
