// After the window's web process ended unexpectedly, the host shows the page
// again with a mark in its address: the page says what happened, once, until
// the user closes the notice.
import { readonly, ref } from 'vue'

// The host's mark: "restarted=crashed" in the query.
const MARK = { name: 'restarted', value: 'crashed' }

export const RESTARTED_TEXT =
  'The window stopped unexpectedly and was restarted. Everything saved is kept; what was being typed was not saved.'

const text = ref('')

/** Reads the mark from `place` and takes it out of the address, so a later reload does not say it again. */
export function readRestartMark(place: Pick<Location, 'search' | 'pathname' | 'hash'> = location): void {
  const query = new URLSearchParams(place.search)
  if (query.get(MARK.name) !== MARK.value) return
  text.value = RESTARTED_TEXT
  query.delete(MARK.name)
  const rest = query.toString()
  history.replaceState(history.state, '', place.pathname + (rest ? `?${rest}` : '') + place.hash)
}

export function useRestartNotice() {
  return { text: readonly(text), dismiss: () => (text.value = '') }
}
