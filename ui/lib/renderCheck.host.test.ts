// The MICR font as the real host core hands it out with micr_font.
import { afterEach, describe, expect, it } from 'vitest'
import { checkAccount } from '../test/checkFixtures'
import { freshRun, stopRuns } from '../test/freshRun'
import { useHostWithoutFont } from '../test/bareHost'
import { PAPER_DEFAULTS } from './paper'

const cleanups: Array<() => void> = []
afterEach(async () => {
  await stopRuns()
  cleanups.splice(0).forEach((cleanup) => cleanup())
})

async function renderThroughHost() {
  await freshRun()
  const { renderChecks, testCheckData } = await import('./renderCheck')
  const { doc, micrLoaded } = await renderChecks([testCheckData(checkAccount()), testCheckData(checkAccount())], { ...PAPER_DEFAULTS })
  return { micrLoaded, pdf: new TextDecoder('latin1').decode(doc.output('arraybuffer')) }
}

describe('renderChecks with the host', () => {
  it('embeds the font file the host ships, once', async () => {
    const { micrLoaded, pdf } = await renderThroughHost()
    expect(micrLoaded).toBe(true)
    expect(pdf.split('/FontFile2').length - 1).toBe(1)
    expect(pdf).toMatch(/\/BaseFont \/GnuMICR/)
  })

  it('draws in Courier when the host has no font file beside it', async () => {
    cleanups.push(useHostWithoutFont())
    const { micrLoaded, pdf } = await renderThroughHost()
    expect(micrLoaded).toBe(false)
    expect(pdf).not.toContain('/FontFile2')
  })
})
