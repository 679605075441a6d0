// One action of a form at a time: a second press (a double click, Enter
// after a click) while the first is still being written does nothing, so
// each press stores one entry.
import { readonly, ref, type Ref } from 'vue'
import { failureText } from '../lib/core/failure'

export interface InFlight {
  /** True while an action runs; the form's buttons show it. */
  busy: Readonly<Ref<boolean>>
  /** The action, made to do nothing while any action of this set is running. */
  one<A extends unknown[]>(action: (...args: A) => Promise<unknown> | void): (...args: A) => Promise<void>
}

/** With `shown`, an action's failure is written there, as the page's red box shows it. */
export function useInFlight(shown?: Ref<string>): InFlight {
  const busy = ref(false)
  return {
    busy: readonly(busy),
    one:
      (action) =>
      async (...args) => {
        if (busy.value) return
        busy.value = true
        try {
          await action(...args)
        } catch (failure) {
          if (!shown) throw failure
          shown.value = failureText(failure)
        } finally {
          busy.value = false
        }
      },
  }
}
