// The paper settings through the real host core's SQL bridge.
import { afterEach, describe, expect, it } from 'vitest'
import { freshRun, stopRuns } from '../../test/freshRun'
import { PAPER_DEFAULTS } from './paper'

afterEach(stopRuns)

async function run() {
  const started = await freshRun()
  const store = await import('./paperStore')
  const stored = async () => (await started.repo.query<{ value: string }>("SELECT value FROM settings WHERE key='paper'"))[0]?.value
  return { ...started, ...store, stored }
}

describe('loadPaperSettings and savePaperSettings', () => {
  it('reads the defaults when nothing is stored, as a copy', async () => {
    const { loadPaperSettings } = await run()
    const settings = await loadPaperSettings()
    expect(settings).toEqual(PAPER_DEFAULTS)
    settings.offsetX = 0.3
    expect((await loadPaperSettings()).offsetX).toBe(0)
  })

  it.each([
    ['{"offsetX":0.1}', { offsetX: 0.1 }],
    ['{"checksPerPage":"3","marginTop":-2}', { checksPerPage: '3', marginTop: -2 }],
  ])('lays the stored %s over the defaults, values as stored', async (text, fields) => {
    const { loadPaperSettings, repo } = await run()
    await repo.writeSetting('paper', text)
    expect(await loadPaperSettings()).toEqual({ ...PAPER_DEFAULTS, ...fields })
  })

  it('keeps a stored unknown key through a load and the next save, all keys in record order', async () => {
    const { loadPaperSettings, savePaperSettings, repo, stored } = await run()
    await repo.writeSetting('paper', '{"trayHint":"manual","checksPerPage":1}')
    await savePaperSettings({ ...(await loadPaperSettings()), offsetY: -0.05 })
    expect(await stored()).toBe(JSON.stringify({ ...PAPER_DEFAULTS, checksPerPage: 1, offsetY: -0.05, trayHint: 'manual' }))
    expect(await repo.query('SELECT count(*) n FROM settings')).toEqual([{ n: 1 }])
    expect(await repo.query('SELECT count(*) n FROM audit_log')).toEqual([{ n: 0 }])
  })

  // Stored before the MICR line stood on the banks' grid: the top of the characters, 0.5 in up.
  it('prints settings stored with the old MICR height on the standard baseline', async () => {
    const { loadPaperSettings, repo } = await run()
    await repo.writeSetting('paper', '{"micrBottomMargin":0.5,"offsetY":0.02}')
    const settings = await loadPaperSettings()
    expect(settings.micrBaseline).toBe(3 / 16)
    expect(settings.offsetY).toBe(0.02)
  })

  it('fails on a stored value that is not JSON', async () => {
    const { loadPaperSettings, repo } = await run()
    await repo.writeSetting('paper', '{"offsetX":')
    await expect(loadPaperSettings()).rejects.toThrow(SyntaxError)
  })
})
