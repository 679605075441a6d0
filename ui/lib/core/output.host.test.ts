// openPdf through the real host core: path service, file-system scopes and the opener.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { jsPDF } from 'jspdf'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { freshRun, stopRuns } from '../../test/freshRun'
import { failureText, rejection } from '../../test/rejection'

afterEach(async () => {
  vi.restoreAllMocks()
  await stopRuns()
})

async function run() {
  const started = await freshRun()
  const { openPdf } = await import('./output')
  const bridge = await import('./host')
  const opened = () => started.invoke<string[]>('test:opened')
  return { ...started, openPdf, bridge, opened }
}

function sampleDoc(): jsPDF {
  const doc = new jsPDF({ unit: 'in', format: 'letter' })
  doc.text('Check 1042', 1, 1)
  return doc
}

describe('openPdf through the host', () => {
  it('writes check-1042-{ms}.pdf into the temporary folder and opens it', async () => {
    const { openPdf, opened, host } = await run()
    const ms = 1773500000123
    vi.spyOn(Date, 'now').mockReturnValue(ms)
    const doc = sampleDoc()
    await openPdf(doc, 'check-1042')
    const path = join(host.tempDir, `check-1042-${ms}.pdf`)
    expect(readdirSync(host.tempDir)).toEqual([`check-1042-${ms}.pdf`])
    expect(new Uint8Array(readFileSync(path))).toEqual(new Uint8Array(doc.output('arraybuffer')))
    expect(await opened()).toEqual([path])
  })

  it('keeps a queue batch for an account named with a slash or a colon directly in the temporary folder', async () => {
    const { openPdf, opened, host } = await run()
    await openPdf(sampleDoc(), 'checks-Rent/Utilities: 2026')
    const files = readdirSync(host.tempDir)
    expect(files).toHaveLength(1)
    expect(files[0]).toMatch(/^checks-Rent_Utilities_ 2026-\d+\.pdf$/)
    expect(await opened()).toEqual([join(host.tempDir, files[0])])
  })

  it('is refused by the host outside the granted folders, as any write there would be', async () => {
    const { bridge, host } = await run()
    const outside = join(host.home, 'elsewhere.pdf')
    const refused = await rejection(bridge.writeFile(outside, new Uint8Array([37, 80, 68, 70])))
    expect(failureText(refused)).toBe(`forbidden path: ${outside}`)
  })
})
