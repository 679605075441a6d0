// Writes the sample documents to docs/samples, as PDF and as PNG (pdftoppm), to look at.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { SAMPLES_DIR, sampleDocuments, samplePictures } from './sampleDocuments'

it('writes one sample of each loan document', () => {
  mkdirSync(SAMPLES_DIR, { recursive: true })
  const samples = sampleDocuments()
  const files = new Set(samples.flatMap((s) => [`${s.name}.pdf`, ...samplePictures(s).map(({ stem }) => `${stem}.png`)]))
  // A page that no longer is the last one leaves no picture behind.
  for (const file of readdirSync(SAMPLES_DIR)) if (!files.has(file)) rmSync(join(SAMPLES_DIR, file))
  for (const sample of samples) {
    const pdf = join(SAMPLES_DIR, `${sample.name}.pdf`)
    // The pictures are drawn again only from a changed PDF: pdftoppm draws with the machine's own fonts.
    const unchanged = existsSync(pdf) && Buffer.from(sample.bytes).equals(readFileSync(pdf))
    if (!unchanged) writeFileSync(pdf, sample.bytes)
    for (const { page, stem } of samplePictures(sample)) {
      const picture = join(SAMPLES_DIR, stem)
      if (!unchanged || !existsSync(`${picture}.png`))
        execFileSync('pdftoppm', ['-png', '-r', '100', '-singlefile', '-f', String(page), '-l', String(page), pdf, picture])
    }
  }
  expect(readdirSync(SAMPLES_DIR).sort()).toEqual([...files].sort())
})
