import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { dialogsShown, scriptDialog, startApp, type AppSession } from './harness'

// Calls the bridge from the page as the interface does: POST /ipc/{command}.
const CALL = `
  const [command, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  fetch('/ipc/' + encodeURIComponent(command), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) })
    .then(async (r) => done({ ok: r.ok, type: r.headers.get('Content-Type'), text: r.ok && !r.headers.get('Content-Type').startsWith('application/json') ? String((await r.arrayBuffer()).byteLength) : await r.text() }))
    .catch((e) => done({ ok: false, type: 'exception', text: String(e) }));
`

interface Answer {
  ok: boolean
  type: string
  text: string
}

describe('command bridge in the window', () => {
  let app: AppSession
  const call = (command: string, args: object = {}) => app.driver.executeAsyncScript<Answer>(CALL, command, args)

  beforeAll(async () => {
    app = await startApp()
  })
  afterAll(async () => {
    await app?.close()
  })

  it('answers a host command', async () => {
    const answer = await call('micr_font')
    expect(answer.ok).toBe(true)
    expect(answer.type).toBe('application/octet-stream')
    expect(Number(answer.text)).toBeGreaterThan(1000)
  })

  it('answers a granted service command', async () => {
    expect(await call('plugin:app|version')).toEqual({ ok: true, type: 'application/json', text: '"2.0.2"' })
    const temp = await call('plugin:path|resolve_directory', { directory: 'Temp' })
    expect(JSON.parse(temp.text)).toBe(app.tempDir)
  })

  it('writes a raw body inside the scopes', async () => {
    const target = join(app.tempDir, 'e2e check.pdf')
    const answer = await app.driver.executeAsyncScript<Answer>(
      `const [path, done] = [arguments[0], arguments[arguments.length - 1]];
       fetch('/ipc/' + encodeURIComponent('plugin:fs|write_file'), { method: 'POST',
         headers: { 'Content-Type': 'application/octet-stream', 'X-Path': encodeURIComponent(path), 'X-Options': '{}' },
         body: new Uint8Array([37, 80, 68, 70]) }).then(async (r) => done({ ok: r.ok, type: '', text: await r.text() }));`,
      target,
    )
    expect(answer).toEqual({ ok: true, type: '', text: 'null' })
    expect(existsSync(target)).toBe(true)
    expect(readFileSync(target, 'latin1')).toBe('%PDF')
  })

  it('refuses a command outside the grants and a path outside the scopes', async () => {
    expect(await call('plugin:shell|execute', { program: 'sh' })).toEqual({
      ok: false,
      type: 'text/plain; charset=utf-8',
      text: 'Command plugin:shell|execute not allowed by ACL',
    })
    const outside = join(app.home, 'outside.txt')
    const refused = await call('plugin:fs|read_file', { path: outside })
    expect(refused.ok).toBe(false)
    expect(refused.text).toBe(`forbidden path: ${outside}`)
    expect((await call('plugin:fs|read_file', { path: join(app.configDir, '..', '..', '.bashrc') })).text).toMatch(
      /^forbidden path: /,
    )
  })

  it('answers file choosers from the test and opens the picked file to the page', async () => {
    const picked = join(app.home, 'outside-picked.txt')
    writeFileSync(picked, 'picked')
    scriptDialog(app, picked)
    scriptDialog(app, null)
    const filters = [{ name: 'Text', extensions: ['txt'] }]
    const open = await call('plugin:dialog|open', { options: { title: 'Pick', filters, multiple: false, directory: false } })
    expect(JSON.parse(open.text)).toBe(picked)
    expect((await call('plugin:fs|read_file', { path: picked })).ok).toBe(true)
    expect(await call('plugin:dialog|save', { options: { defaultPath: 'x.csv' } })).toEqual({
      ok: true,
      type: 'application/json',
      text: 'null',
    })
    expect(dialogsShown(app)).toEqual([
      { kind: 'open', title: 'Pick', filters, defaultPath: null, multiple: false, directory: false },
      { kind: 'save', title: null, filters: [], defaultPath: 'x.csv', multiple: false, directory: false },
    ])
  })
})
