import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { pauseNowAndThen } from './pause'

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] }))
afterEach(() => vi.useRealTimers())

describe('pauseNowAndThen', () => {
  it('gives nothing to await until the time has gone by, then the next task, and counts again from there', async () => {
    const pause = pauseNowAndThen(50)
    expect(pause()).toBeNull()
    vi.advanceTimersByTime(49)
    expect(pause()).toBeNull()
    vi.advanceTimersByTime(1)
    const paused = pause()
    expect(paused).toBeInstanceOf(Promise)
    let resumed = false
    void paused!.then(() => (resumed = true))
    await Promise.resolve()
    expect(resumed).toBe(false)
    await vi.runAllTimersAsync()
    expect(resumed).toBe(true)
    expect(pause()).toBeNull()
    vi.advanceTimersByTime(50)
    expect(pause()).not.toBeNull()
  })
})
