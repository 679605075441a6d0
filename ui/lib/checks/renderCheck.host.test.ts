// The MICR font as the real host core hands it out with micr_font.
import { afterEach, describe, expect, it } from 'vitest'
import { checkAccount, checkData } from '../../test/checkFixtures'
import { freshRun, stopRuns } from '../../test/freshRun'
import { useHostWithoutFont } from '../../test/bareHost'
import { dataUrl, JPEG_4X2, pngBytes } from '../../test/images'
import { docBytes, extractText, find, near, readPdf } from '../../test/readPdf'
import type { CheckEntryRow } from './accountBlock'
import { checkLayout } from './checkLayout'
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

  it('draws a payee and a memo outside WinAnsi in the embedded faces, read back in place and at their widths', async () => {
    await freshRun()
    const { renderChecks } = await import('./renderCheck')
    const { textWidth } = await import('../documents/pdfDraw')
    const check = checkData({ payee: 'Nguyễn Văn An', memo: 'Tiền nhà tháng 3' })
    const { doc } = await renderChecks([check], { ...PAPER_DEFAULTS })
    const bytes = docBytes(doc)
    const [page] = await readPdf(bytes)
    const { left, payLine, memoLine } = checkLayout(PAPER_DEFAULTS, 0)
    const placed = [
      [check.payee, 'LiberationSans-Bold', left + 0.8, payLine + 0.08, 11, 'bold'],
      [check.memo, 'LiberationSans', left + 0.45, memoLine + 0.02, 9, 'normal'],
    ] as const
    for (const [str, font, x, top, size, style] of placed) {
      const text = find(page, str)
      expect(text.font).toMatch(new RegExp(`${font}$`))
      near(text.x, x)
      near(text.top, top)
      near(text.width, textWidth(str, size, style))
    }
    expect((await extractText(bytes))[0]).toEqual(expect.arrayContaining([check.payee, check.memo]))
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
