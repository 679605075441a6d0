// The print queue's biggest batch: 300 checks of one account, three to a page
// (100 pages), into one document with the MICR font embedded once, written out as bytes.
// Goal: under 3 s a document. Run: npx vitest bench --run bench/renderChecks.bench.ts
import { bench, describe, vi } from 'vitest'
import { PAPER_DEFAULTS } from '../lib/checks/paper'
import { renderChecks } from '../lib/checks/renderCheck'
import { checkData } from '../test/checkFixtures'

vi.mock('../lib/core/host', async () => {
  const { readFileSync } = await import('node:fs')
  const font = new Uint8Array(readFileSync(new URL('../../host/resources/fonts/micr-e13b.ttf', import.meta.url)))
  return {
    invokeBytes: async (command: string) => {
      if (command !== 'micr_font') throw `no ${command} here`
      return font
    },
  }
})

// A small signature image, the same on every check as the queue prints it.
const SIGNATURE =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAAAAADRSSBWAAAAC0lEQVR4nGNg+A8AAQIBAEK+vGgAAAAASUVORK5CYII='

const checks = Array.from({ length: 300 }, (_, i) =>
  checkData(
    {
      checkNumber: 5001 + i,
      payee: `Payee number ${i + 1} of the monthly run`,
      memo: `Invoice ${10_000 + i}`,
      amountCents: 12_345 + i * 1_001,
    },
    {
      coHolders: [{ joiner: 'and', name: 'Bo Lee' }],
      holderLines: ['12 Elm Street', 'Springfield, IL 62701'],
      bankLines: ['1 Main Street', 'Springfield, IL 62702'],
      bankWebsite: 'firstprairie.example',
      signatureDataUrl: SIGNATURE,
    },
  ),
)

let reported = false

async function renderBatch(): Promise<void> {
  const { doc, micrLoaded } = await renderChecks(checks, { ...PAPER_DEFAULTS })
  const bytes = doc.output('arraybuffer')
  if (reported) return
  reported = true
  const text = new TextDecoder('latin1').decode(bytes)
  const embedded = text.split('/FontFile2').length - 1
  console.log(
    `300 checks: ${doc.getNumberOfPages()} pages, ${(bytes.byteLength / 1024).toFixed(0)} KiB, ` +
      `MICR font loaded ${micrLoaded}, embedded font files ${embedded}`,
  )
}

describe('renderChecks', () => {
  bench('300 checks, 100 pages, to bytes', renderBatch, { iterations: 5, time: 0, warmupIterations: 1 })
})
