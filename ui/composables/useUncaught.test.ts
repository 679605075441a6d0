import { afterEach, describe, expect, it, vi } from 'vitest'
import { reportUncaught, useUncaught } from './useUncaught'

afterEach(() => {
  useUncaught().dismiss()
  vi.restoreAllMocks()
})

describe('useUncaught', () => {
  it('shows the text of what reached the handler, an error by its message, and still logs it', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { text, dismiss } = useUncaught()
    expect(text.value).toBe('')
    reportUncaught('database or disk is full')
    expect(text.value).toBe('database or disk is full')
    const failure = new TypeError('x is undefined')
    reportUncaught(failure)
    expect(text.value).toBe('x is undefined')
    expect(logged).toHaveBeenLastCalledWith(failure)
    dismiss()
    expect(text.value).toBe('')
  })

  it('shows something for a failure without text', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    reportUncaught(new Error(''))
    expect(useUncaught().text.value).toBe('Something went wrong, but the failure gave no text.')
  })
})
