import { describe, expect, it } from 'vitest'
import { newestOnly } from './newest'

describe('newestOnly', () => {
  it('lets only the load started last show, whatever order the answers come in', async () => {
    const loads = newestOnly()
    const shown: string[] = []
    let answerFirst!: () => void
    const firstAnswer = new Promise<void>((r) => (answerFirst = r))
    async function load(name: string, answer: Promise<void>) {
      const isNewest = loads()
      await answer
      if (isNewest()) shown.push(name)
    }
    const first = load('first', firstAnswer)
    const second = load('second', Promise.resolve())
    await second
    answerFirst()
    await first
    expect(shown).toEqual(['second'])
  })

  it('keeps the tickets of two sources apart', () => {
    const a = newestOnly()
    const b = newestOnly()
    const ticket = a()
    b()
    expect(ticket()).toBe(true)
    a()
    expect(ticket()).toBe(false)
  })
})
