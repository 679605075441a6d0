// The MICR font as the real host core hands it out with micr_font.
import { afterEach, describe, expect, it } from 'vitest'
import { checkAccount } from '../../test/checkFixtures'
import { freshRun, stopRuns } from '../../test/freshRun'
import { useHostWithoutFont } from '../../test/bareHost'
import { dataUrl, JPEG_4X2, pngBytes } from '../../test/images'
import type { CheckEntryRow } from './accountBlock'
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

  it.each([
    ['draws a stored JPEG signature', JPEG_4X2, 1, false],
    ['reports a stored signature that cannot be drawn, and draws the check without it', dataUrl(pngBytes(100_000, 100_000, new Uint8Array(10))), 0, true],
  ])('%s', async (_case, signature, images, reported) => {
    const { repo } = await freshRun()
    const { saveAccount, getAccount } = await import('../accounts/accounts')
    const { createTransaction } = await import('../register/register')
    const { buildCheckData } = await import('./checkData')
    const { renderChecks, SIGNATURE_NOT_DRAWN } = await import('./renderCheck')
    const { accountForm } = await import('../../test/accountFixtures')
    const accountId = await saveAccount(accountForm({ signature_data_url: signature }))
    const { id } = await createTransaction({ accountId, type: 'check', date: '2026-03-05', payee: 'Acme', memo: '', category: '', amountCents: 1250 })
    const [entry] = await repo.query<CheckEntryRow>('SELECT * FROM transactions WHERE id=$1', [id])
    const account = await getAccount(accountId)
    if (!account) throw new Error('account missing')
    const { doc, warnings } = await renderChecks([await buildCheckData(entry, account)], { ...PAPER_DEFAULTS })
    const pdf = new TextDecoder('latin1').decode(doc.output('arraybuffer'))
    expect(pdf.split('/Subtype /Image').length - 1).toBe(images)
    expect(warnings).toEqual(reported ? [SIGNATURE_NOT_DRAWN] : [])
  })
})
