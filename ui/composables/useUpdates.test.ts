// @vitest-environment happy-dom
// The update flow over the real host's database with a scripted update service.
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest'
import { eventually } from '../test/eventually'
import { offer, updaterRun, type UpdaterRun } from '../test/fakeUpdater'
import { stopRuns } from '../test/freshRun'
import { rejectionText } from '../test/rejection'

afterAll(stopRuns)
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  localStorage.clear()
})

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)))
  return { promise, resolve, reject }
}

describe('checks', () => {
  it('a manual check offers the update, stores the time and clears an old error', async () => {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0', 'Line one\nLine two')
    const state = run.updates.useUpdates()
    state.error = 'old'
    expect(await run.updates.checkForUpdates()).toBe(true)
    expect(state.available).toEqual({ version: '2.1.0', notes: 'Line one\nLine two', date: '2026-12-01' })
    expect(state.error).toBe('')
    expect(state.checking).toBe(false)
    expect(localStorage.getItem('quillory_last_update_check')).toBe(state.lastChecked)
    expect(Number.isNaN(Date.parse(state.lastChecked ?? ''))).toBe(false)
  })

  it('a failed manual check shows its text and keeps what was offered', async () => {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0')
    await run.updates.checkForUpdates()
    const state = run.updates.useUpdates()
    const checked = state.lastChecked
    run.script.check = async () => Promise.reject('Could not resolve host: updates.example')
    expect(await run.updates.checkForUpdates()).toBe(false)
    expect(state.error).toBe('Could not check for updates. Check your internet connection. (Could not resolve host: updates.example)')
    expect(state.available?.version).toBe('2.1.0')
    expect(state.lastChecked).toBe(checked)
  })

  it('a failed background check shows nothing', async () => {
    const run = await updaterRun()
    run.script.check = async () => Promise.reject('Connection refused')
    await run.updates.backgroundUpdateCheck()
    const state = run.updates.useUpdates()
    expect(state.error).toBe('')
    expect(state.available).toBeNull()
    expect(state.prompt).toBe(false)
  })

  it.each([
    ['2.1.0', false],
    ['2.1.1', true],
  ])('with 2.1.0 skipped, an offer of %s prompts: %s; the banner shows it either way', async (version, prompts) => {
    localStorage.setItem('quillory_skip_version', '2.1.0')
    const run = await updaterRun()
    run.script.check = async () => offer(version)
    await run.updates.backgroundUpdateCheck()
    const state = run.updates.useUpdates()
    expect(state.skipped).toBe('2.1.0')
    expect(state.available?.version).toBe(version)
    expect(state.prompt).toBe(prompts)
  })

  it('skipping stores the version and closes the prompt; later closes it and the next check prompts again', async () => {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0')
    const state = run.updates.useUpdates()
    await run.updates.backgroundUpdateCheck()
    expect(state.prompt).toBe(true)
    run.updates.postponeUpdate()
    expect(state.prompt).toBe(false)
    await run.updates.backgroundUpdateCheck()
    expect(state.prompt).toBe(true)
    run.updates.skipUpdateVersion()
    expect(state.prompt).toBe(false)
    expect(localStorage.getItem('quillory_skip_version')).toBe('2.1.0')
    await run.updates.backgroundUpdateCheck()
    expect(state.prompt).toBe(false)
  })

  it.each([
    ['the manual check', 'manual'],
    ['the background check', 'background'],
  ])('of overlapping checks, the one that ends last decides: %s', async (_, last) => {
    const run = await updaterRun()
    const answers = [deferred<unknown>(), deferred<unknown>()]
    let call = 0
    run.script.check = () => answers[call++].promise
    const state = run.updates.useUpdates()
    const background = run.updates.backgroundUpdateCheck()
    const manual = run.updates.checkForUpdates()
    await eventually(() => expect(call).toBe(2))
    expect(state.checking).toBe(true)
    const [first, second] = last === 'manual' ? [answers[0], answers[1]] : [answers[1], answers[0]]
    first.resolve(offer('2.1.0'))
    await (last === 'manual' ? background : manual)
    expect(state.checking).toBe(false) // each sets it back when it ends
    second.resolve(null)
    await Promise.all([background, manual])
    expect(state.checking).toBe(false)
    expect(state.available).toBeNull()
    // The offer was dropped with it: there is nothing to install.
    expect(await rejectionText(run.updates.installUpdate())).toBe('No update to install')
  })

  it('the timers check 2 s after start and then every 24 hours from start', async () => {
    const run = await updaterRun()
    vi.useFakeTimers()
    const spy = vi.fn(async () => null)
    run.script.check = spy
    run.updates.startUpdateTimers()
    await vi.advanceTimersByTimeAsync(1_999)
    expect(spy).toHaveBeenCalledTimes(0)
    await vi.advanceTimersByTimeAsync(1)
    vi.useRealTimers()
    await eventually(() => expect(spy).toHaveBeenCalledTimes(1))
    vi.useFakeTimers()
    run.updates.startUpdateTimers()
    await vi.advanceTimersByTimeAsync(86_400_000 - 1)
    const before = spy.mock.calls.length
    await vi.advanceTimersByTimeAsync(1)
    vi.useRealTimers()
    await eventually(() => expect(spy.mock.calls.length).toBe(before + 1))
  })
})

describe('installing', () => {
  async function offered(): Promise<UpdaterRun> {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0')
    await run.updates.checkForUpdates()
    return run
  }

  it('progress after 333, 333 and 334 of 1,000 bytes reads 33, 67 and 100; then the app restarts', async () => {
    const run = await offered()
    const state = run.updates.useUpdates()
    const seen: (number | null)[] = []
    run.script.install = async (send) => {
      expect(state.installing).toBe(true)
      expect(state.progress).toBe(0)
      send({ event: 'Started', data: { contentLength: 1000 } })
      for (const chunkLength of [333, 333, 334]) {
        send({ event: 'Progress', data: { chunkLength } })
        seen.push(state.progress)
      }
      send({ event: 'Finished' })
      return null
    }
    void run.updates.installUpdate()
    await eventually(() => expect(run.script.calls).toContain('restart_app'))
    expect(seen).toEqual([33, 67, 100])
    expect(state.installing).toBe(true)
  })

  it('progress without a size is null; malformed events change nothing', async () => {
    const run = await offered()
    const state = run.updates.useUpdates()
    const seen: (number | null)[] = []
    run.script.install = async (send) => {
      send({ event: 'Started', data: {} })
      send({ event: 'Progress', data: { chunkLength: 500 } })
      seen.push(state.progress)
      for (const junk of [null, 'Progress', { event: 7 }, { event: 'Progress', data: { chunkLength: 'x' } }]) send(junk)
      seen.push(state.progress)
      return null
    }
    void run.updates.installUpdate()
    await eventually(() => expect(run.script.calls).toContain('restart_app'))
    expect(seen).toEqual([null, null])
  })

  it('a refused package shows the verification text, ends installing and clears progress', async () => {
    const run = await offered()
    run.script.install = async (send) => {
      send({ event: 'Started', data: { contentLength: 10 } })
      send({ event: 'Progress', data: { chunkLength: 10 } })
      throw { code: 'unverified', message: "the update's signature does not match the package" }
    }
    await run.updates.installUpdate()
    const state = run.updates.useUpdates()
    expect(state.error).toBe('The update could not be verified, so it was not installed. Nothing was changed.')
    expect(state.installing).toBe(false)
    expect(state.progress).toBeNull()
    expect(run.script.calls).not.toContain('restart_app')
  })

  it('a refusal that is no connection problem reads as an install failure', async () => {
    const run = await offered()
    run.script.install = async () => {
      throw 'Quillory is installed in /usr/lib/quillory by the system\'s package manager (package quillory). Install the new version with the package manager.'
    }
    await run.updates.installUpdate()
    expect(run.updates.useUpdates().error).toBe(
      "The update could not be installed. Nothing was changed. (Quillory is installed in /usr/lib/quillory by the system's package manager (package quillory). Install the new version with the package manager.)",
    )
  })

  it('a cancelled download ends the install without a failure and nothing restarts', async () => {
    const run = await offered()
    const state = run.updates.useUpdates()
    const stopped = deferred<unknown>()
    run.script.install = async (send) => {
      send({ event: 'Started', data: { contentLength: 1000 } })
      send({ event: 'Progress', data: { chunkLength: 100 } })
      return stopped.promise
    }
    run.script.cancel = async () => {
      stopped.reject('the download was stopped')
      return null
    }
    const installing = run.updates.installUpdate()
    await vi.waitFor(() => expect(state.progress).toBe(10))
    await run.updates.cancelUpdateDownload()
    await installing
    expect(state.error).toBe('')
    expect(state.installing).toBe(false)
    expect(state.progress).toBeNull()
    expect(run.script.calls).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:updater|cancel'])
  })

  it('without an update found, installing fails and changes nothing', async () => {
    const run = await updaterRun()
    expect(await rejectionText(run.updates.installUpdate())).toBe('No update to install')
    expect(run.updates.useUpdates().installing).toBe(false)
    expect(run.script.calls).toEqual([])
  })

  const day = 86_400_000
  it.each([
    ['exactly a day old', false, (now: number) => new Date(now - day).toISOString()],
    ['a millisecond older than a day', true, (now: number) => new Date(now - day - 1).toISOString()],
    ['an hour old', false, (now: number) => new Date(now - 3_600_000).toISOString()],
    ['made just now', false, (now: number) => new Date(now).toISOString()],
    ['a minute in the future (the clock set back)', true, (now: number) => new Date(now + 60_000).toISOString()],
    ['not a readable time', true, () => 'yesterday'],
    ['never made', true, () => null],
  ])('a last backup %s asks first: %s', async (_, asks, last) => {
    const run = await offered()
    const now = Date.parse('2026-12-16T12:00:00.000Z')
    const stamp = last(now)
    if (stamp !== null) await run.repo.setLastBackup(stamp)
    vi.spyOn(Date, 'now').mockReturnValue(now)
    // An install that goes ahead ends in a restart, which never answers.
    void run.updates.requestUpdateInstall()
    const state = run.updates.useUpdates()
    await eventually(() => expect(state.askBackup || run.script.calls.includes('restart_app')).toBe(true))
    expect(state.askBackup).toBe(asks)
    expect(state.prompt).toBe(false)
    expect(run.script.calls.includes('plugin:updater|download_and_install')).toBe(!asks)
  })
})
