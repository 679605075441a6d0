// The paper settings as stored under the settings key "paper", always read over the defaults.

import { PAPER_DEFAULTS, type PaperSettings } from './paper'
import { loadJsonSetting, saveJsonSetting } from '../core/repo'

export function loadPaperSettings(): Promise<PaperSettings> {
  return loadJsonSetting('paper', PAPER_DEFAULTS)
}

/** Writes the whole record, keys it does not know included; no audit row. */
export function savePaperSettings(settings: PaperSettings): Promise<void> {
  return saveJsonSetting('paper', settings)
}
