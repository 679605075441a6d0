// A page's own working copy of the lender record, with its load and save.
import { ref, type Ref } from 'vue'
import { lenderDefaults, loadLenderSettings, saveLenderSettings, type LenderSettings } from '../lib/loans/lender'

export interface UseLender {
  lender: Ref<LenderSettings>
  load(): Promise<void>
  save(): Promise<void>
}

/** A new, independent instance on every call; errors reach the page. */
export function useLender(): UseLender {
  const lender = ref<LenderSettings>(lenderDefaults())
  return {
    lender,
    async load() {
      lender.value = await loadLenderSettings()
    },
    async save() {
      await saveLenderSettings(lender.value)
    },
  }
}
