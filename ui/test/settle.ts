// Page tests over the real host: the bridge answers over a pipe, so wait for
// real time between the microtask flushes.
import { flushPromises } from '@vue/test-utils'

export async function settle(rounds = 8): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await new Promise((r) => setTimeout(r, 15))
    await flushPromises()
  }
}
