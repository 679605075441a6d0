// The committed sample documents are what the samples command makes: every page
// drawn the same (texts, lines, boxes, images), whatever the files' dates.
import { existsSync, readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { readPdf } from './readPdf'
import { SAMPLES_COMMAND, SAMPLES_DIR, sampleDocuments, samplePictures } from './sampleDocuments'

const samples = sampleDocuments()

describe('docs/samples', () => {
  it.each(samples.map((s) => [s.name, s] as const))('%s.pdf is drawn as the samples command draws it', async (name, sample) => {
    const committed = await readPdf(new Uint8Array(readFileSync(join(SAMPLES_DIR, `${name}.pdf`))))
    const made = await readPdf(sample.bytes)
    const outOfDate = `docs/samples/${name}.pdf is out of date (${SAMPLES_COMMAND})`
    expect(committed.length, `${outOfDate}: its pages`).toBe(made.length)
    made.forEach((page, i) => expect(committed[i], `${outOfDate}: page ${i + 1}`).toEqual(page))
  })

  it('has a picture of each sample page and nothing else', () => {
    const expected = samples.flatMap((s) => [`${s.name}.pdf`, ...samplePictures(s).map(({ stem }) => `${stem}.png`)])
    for (const file of expected) expect(existsSync(join(SAMPLES_DIR, file)), file).toBe(true)
    expect(readdirSync(SAMPLES_DIR).sort()).toEqual(expected.sort())
  })
})
