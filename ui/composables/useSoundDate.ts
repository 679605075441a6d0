// A typed date that the page computes with only while it is a sound date: as
// the year is being typed, or with the field emptied, the page keeps the
// figures of the last sound date instead of recomputing for the year 0002.
import { ref, watch, type Ref } from 'vue'
import { isSoundDate } from '../lib/core/dates'

/** Follows `typed` to each sound date; starts at `typed`'s value, or at `fallback` when that is not sound. */
export function useSoundDate(typed: Ref<string>, fallback: string = typed.value): Readonly<Ref<string>> {
  const sound = ref(isSoundDate(typed.value) ? typed.value : fallback)
  watch(
    typed,
    (text) => {
      if (isSoundDate(text)) sound.value = text
    },
    { flush: 'sync' },
  )
  return sound
}
