// The update flow's reactive state: the timed and manual checks, the
// prompt's choices, the back-up-first rule and the install with its progress.
import { reactive } from 'vue'
import {
  appVersion,
  cancelUpdate,
  checkUpdate,
  downloadAndInstallUpdate,
  openChannel,
  restartApp,
  type OfferedUpdate,
} from '../lib/core/host'
import { installErrorText, updateErrorText } from '../lib/updates/updateTexts'
import {
  BACKGROUND_CHECK_EVERY_MS,
  BACKGROUND_FIRST_CHECK_MS,
  LAST_CHECK_KEY,
  SKIP_VERSION_KEY,
  backupIsFresh,
  downloadProgress,
  store,
  stored,
} from '../lib/updates/updateRules'

export interface AvailableUpdate {
  version: string
  notes: string
  date: string
}

export interface UpdateState {
  current: string
  available: AvailableUpdate | null
  checking: boolean
  installing: boolean
  progress: number | null
  error: string
  lastChecked: string | null
  prompt: boolean
  askBackup: boolean
  skipped: string | null
}

const state = reactive<UpdateState>({
  current: '',
  available: null,
  checking: false,
  installing: false,
  progress: null,
  error: '',
  lastChecked: stored(LAST_CHECK_KEY),
  prompt: false,
  askBackup: false,
  skipped: stored(SKIP_VERSION_KEY),
})

let pendingUpdate: OfferedUpdate | null = null

export function useUpdates(): UpdateState {
  return state
}

export async function loadAppVersion(): Promise<void> {
  try {
    state.current = await appVersion()
  } catch {
    // the sidebar and the card then show no version
  }
}

export async function checkForUpdates(): Promise<boolean> {
  state.checking = true
  state.error = ''
  try {
    const answer = await checkUpdate()
    pendingUpdate = answer
    state.available = answer ? { version: answer.version, notes: answer.body ?? '', date: answer.date ?? '' } : null
    state.lastChecked = new Date().toISOString()
    store(LAST_CHECK_KEY, state.lastChecked)
    return answer !== null
  } catch (err) {
    state.error = updateErrorText(err)
    return false
  } finally {
    state.checking = false
  }
}

export async function backgroundUpdateCheck(): Promise<void> {
  const found = await checkForUpdates()
  state.error = ''
  if (found && state.available && state.available.version !== state.skipped) state.prompt = true
}

export function postponeUpdate(): void {
  state.prompt = false
}

export function skipUpdateVersion(): void {
  if (state.available) {
    state.skipped = state.available.version
    store(SKIP_VERSION_KEY, state.skipped)
  }
  state.prompt = false
}

export async function requestUpdateInstall(): Promise<void> {
  state.prompt = false
  if (!(await backupIsFresh())) {
    state.askBackup = true
    return
  }
  await installUpdate()
}

// Set while the user's cancel is on its way, so the stopped download shows no failure.
let cancelling = false

/** Stops a running download; the install then ends as it was before. */
export async function cancelUpdateDownload(): Promise<void> {
  if (!state.installing) return
  cancelling = true
  try {
    await cancelUpdate()
  } catch (err) {
    cancelling = false
    throw err
  }
}

export async function installUpdate(): Promise<void> {
  const update = pendingUpdate
  if (!update) throw new Error('No update to install')
  cancelling = false
  state.installing = true
  state.progress = 0
  state.error = ''
  const progress = downloadProgress()
  const channel = openChannel((message) => {
    const percent = progress(message)
    if (percent !== undefined) state.progress = percent
  })
  try {
    await downloadAndInstallUpdate(update.rid, channel)
    await restartApp()
  } catch (err) {
    state.error = cancelling ? '' : installErrorText(err)
    state.installing = false
    state.progress = null
  } finally {
    cancelling = false
    channel.close()
  }
}

// Started once the running version is known: one check shortly after, then daily.
export function startUpdateTimers(): void {
  const check = () => void backgroundUpdateCheck().catch(() => {})
  setTimeout(check, BACKGROUND_FIRST_CHECK_MS)
  setInterval(check, BACKGROUND_CHECK_EVERY_MS)
}
