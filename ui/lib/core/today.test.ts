import { afterEach, describe, expect, it, vi } from 'vitest'
import { today } from './today'

describe('today', () => {
  const zone = process.env.TZ
  afterEach(() => {
    vi.useRealTimers()
    process.env.TZ = zone
  })

  it.each([
    // 23:30 on 31 December in Chicago is already 1 January in UTC.
    ['America/Chicago', '2024-01-01T05:30:00Z', '2023-12-31'],
    // 00:30 on 1 March in Tokyo is still 29 February in UTC.
    ['Asia/Tokyo', '2024-02-29T15:30:00Z', '2024-03-01'],
    ['UTC', '2024-07-04T12:00:00Z', '2024-07-04'],
  ])('in %s at %s is %s', (tz, instant, date) => {
    process.env.TZ = tz
    vi.useFakeTimers()
    vi.setSystemTime(new Date(instant))
    expect(today()).toBe(date)
  })
})
