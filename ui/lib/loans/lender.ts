// The one lender record of the database (settings key "lender"): its fields,
// defaults and the way a stored value is read back and written.
import { readSetting, writeSetting } from '../core/repo'

export interface LenderSettings {
  name: string
  address1: string
  address2: string
  city: string
  state: string
  zip: string
  phone: string
  message: string
}

export const LENDER_SETTINGS_KEY = 'lender'

export const LENDER_DEFAULTS: Readonly<LenderSettings> = Object.freeze({
  name: '',
  address1: '',
  address2: '',
  city: '',
  state: '',
  zip: '',
  phone: '',
  message: '',
})

/** A fresh, editable copy of the defaults. */
export function lenderDefaults(): LenderSettings {
  return { ...LENDER_DEFAULTS }
}

/**
 * The record stored as `value`, laid over the defaults: missing fields read as
 * empty text, unknown keys are kept so the next save writes them back.
 * Invalid JSON fails with the parser's error.
 */
export function lenderFromStored(value: string): LenderSettings {
  const parsed: unknown = JSON.parse(value)
  const stored = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}
  return { ...LENDER_DEFAULTS, ...stored }
}

/** The stored text: the whole record as the page holds it, name untrimmed. */
export function lenderToStored(lender: LenderSettings): string {
  return JSON.stringify(lender)
}

/** Refusal to print without a lender name, on pages whose lender box stands above or beside the list. */
export const LENDER_NAME_MISSING = 'Set your name under "From" first'
/** The same refusal on the accept-payment page, whose lender box stands below the payment form. */
export const LENDER_NAME_MISSING_BELOW = 'Set your name under "From" below first'

/** Documents carrying the lender block print only for a lender with a name. */
export function lenderHasName(lender: LenderSettings): boolean {
  return lender.name.trim() !== ''
}

/** The stored record over the defaults; the defaults when none was saved. */
export async function loadLenderSettings(): Promise<LenderSettings> {
  const value = await readSetting(LENDER_SETTINGS_KEY)
  return value === null ? lenderDefaults() : lenderFromStored(value)
}

/** Replaces the stored record whole; settings writes leave no audit row. */
export async function saveLenderSettings(lender: LenderSettings): Promise<void> {
  await writeSetting(LENDER_SETTINGS_KEY, lenderToStored(lender))
}
