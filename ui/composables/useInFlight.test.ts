import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useInFlight } from './useInFlight'

describe('useInFlight', () => {
  it('runs one action of the set at a time: presses in one tick make one call', async () => {
    const { busy, one } = useInFlight()
    let release!: () => void
    const calls: string[] = []
    const record = one(async (what: string) => {
      calls.push(what)
      await new Promise<void>((r) => (release = r))
    })
    const remove = one(async () => void calls.push('delete'))
    const first = record('first')
    const second = record('second')
    const third = remove()
    expect(busy.value).toBe(true)
    await Promise.all([second, third])
    release()
    await first
    expect(calls).toEqual(['first'])
    expect(busy.value).toBe(false)
    const later = record('later')
    release()
    await later
    expect(calls).toEqual(['first', 'later'])
  })

  it('is free again after a failing action, and passes its failure on', async () => {
    const { busy, one } = useInFlight()
    const fail = one(async () => {
      throw new Error('no')
    })
    await expect(fail()).rejects.toThrow('no')
    expect(busy.value).toBe(false)
  })

  it('writes a failure where the page shows it, when given the place', async () => {
    const shown = ref('')
    const { busy, one } = useInFlight(shown)
    await one(async () => {
      throw 'database or disk is full'
    })()
    expect(shown.value).toBe('database or disk is full')
    await one(async () => {
      throw new Error('FOREIGN KEY constraint failed')
    })()
    expect(shown.value).toBe('FOREIGN KEY constraint failed')
    expect(busy.value).toBe(false)
  })
})
