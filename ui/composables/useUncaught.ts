// A failure that no page caught: shown above every page until the user closes it.
import { readonly, ref } from 'vue'
import { failureText } from '../lib/core/failure'

const text = ref('')

/** Shows the failure (the latest one wins) and keeps it in the console. */
export function reportUncaught(failure: unknown): void {
  console.error(failure)
  text.value = failureText(failure) || 'Something went wrong, but the failure gave no text.'
}

export function useUncaught() {
  return { text: readonly(text), dismiss: () => (text.value = '') }
}
