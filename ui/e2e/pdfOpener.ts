// Gives a test home a default PDF viewer that only writes down each file it
// is asked to open, so a test can see what the program handed to the opener.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import type { makeHome } from './harness'

type Home = ReturnType<typeof makeHome>

const openedList = (home: string) => join(home, 'opened.txt')

/** Call before the app starts in `home`. */
export function recordPdfOpens(home: Home): void {
  const recorder = join(home.home, 'record-open.sh')
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedList(home.home)}'\n`)
  chmodSync(recorder, 0o755)
  const applications = join(home.env.XDG_DATA_HOME, 'applications')
  mkdirSync(applications, { recursive: true })
  writeFileSync(
    join(applications, 'quillory-test-viewer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test viewer\nExec=${recorder} %f\nMimeType=application/pdf;\nNoDisplay=true\n`,
  )
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\napplication/pdf=quillory-test-viewer.desktop\n')
}

/** The paths opened so far, in order. */
export function pdfsOpened(home: string): string[] {
  const file = openedList(home)
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((line) => line !== '') : []
}
