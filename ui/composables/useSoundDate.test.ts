import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useSoundDate } from './useSoundDate'

describe('useSoundDate', () => {
  it('keeps the last sound date while a year is being typed or the field is empty', () => {
    const typed = ref('2026-01-10')
    const sound = useSoundDate(typed)
    const seen: string[] = []
    for (const text of ['', '0002-03-15', '0020-03-15', '0202-03-15', '2026-03-15', '2026-02-30']) {
      typed.value = text
      seen.push(sound.value)
    }
    expect(seen).toEqual(['2026-01-10', '2026-01-10', '2026-01-10', '2026-01-10', '2026-03-15', '2026-03-15'])
  })

  it('starts at the fallback when the field does not start sound', () => {
    expect(useSoundDate(ref(''), '2026-01-10').value).toBe('2026-01-10')
  })
})
