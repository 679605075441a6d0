// A copy of the test host without its resources folder beside it and kept
// from the system's text faces, so micr_font and text_font find no font file,
// as on a broken install.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { testHostBinary } from './testHost'

/** Points the next test hosts at the copy; the returned function undoes it and deletes the copy. */
export function useHostWithoutFont(): () => void {
  const bare = mkdtempSync(join(tmpdir(), 'quillory-bare-host-'))
  copyFileSync(testHostBinary(), join(bare, 'quillory-testhost'))
  const previous = process.env.QUILLORY_TESTHOST
  process.env.QUILLORY_TESTHOST = join(bare, 'quillory-testhost')
  process.env.QUILLORY_TESTHOST_TEXT_FONT_DIRS = ''
  return () => {
    if (previous === undefined) delete process.env.QUILLORY_TESTHOST
    else process.env.QUILLORY_TESTHOST = previous
    delete process.env.QUILLORY_TESTHOST_TEXT_FONT_DIRS
    rmSync(bare, { recursive: true, force: true })
  }
}
