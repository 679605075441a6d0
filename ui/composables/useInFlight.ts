// One action of a form at a time: a second press (a double click, Enter
// after a click) while the first is still being written does nothing, so
// each press stores one entry.
import { readonly, ref, type Ref } from 'vue'

export interface InFlight {
  /** True while an action runs; the form's buttons show it. */
  busy: Readonly<Ref<boolean>>
  /** The action, made to do nothing while any action of this set is running. */
  one<A extends unknown[]>(action: (...args: A) => Promise<unknown> | void): (...args: A) => Promise<void>
}

export function useInFlight(): InFlight {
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
        } finally {
          busy.value = false
        }
      },
  }
}
