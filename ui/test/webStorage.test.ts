// @vitest-environment happy-dom
// The tests' web storage works under every Node.js, as the window's does.
import { describe, expect, it } from 'vitest'

describe.each(['localStorage', 'sessionStorage'] as const)('%s', (name) => {
  const storage = () => globalThis[name]

  it('keeps texts by key until removed or cleared, and is the window\'s own', () => {
    expect(window[name]).toBe(storage())
    storage().clear()
    expect(storage().getItem('a')).toBeNull()
    storage().setItem('a', '1')
    storage().setItem('b', 2 as unknown as string)
    expect([storage().length, storage().getItem('a'), storage().getItem('b'), storage().key(1), storage().key(2)]).toEqual([2, '1', '2', 'b', null])
    storage().removeItem('a')
    expect([storage().length, storage().getItem('a'), storage().key(0)]).toEqual([1, null, 'b'])
    storage().clear()
    expect(storage().length).toBe(0)
  })
})

it('keeps the two storages apart', () => {
  localStorage.setItem('k', 'local')
  expect(sessionStorage.getItem('k')).toBeNull()
  localStorage.clear()
})
