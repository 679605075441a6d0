// The update flow: the timed and manual checks, the prompt's choices, the
// back-up-first rule and the install with its progress.
import { reactive } from 'vue'
import { invoke, openChannel } from '../lib/core/host'
import { backupAgeMs } from '../lib/backup/backupText'
import { lastBackupAt } from '../lib/core/repo'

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

// The answer of "plugin:updater|check" when it offers an update.
interface OfferedUpdate {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson: unknown
}

export const LAST_CHECK_KEY = 'quillory_last_update_check'
export const SKIP_VERSION_KEY = 'quillory_skip_version'
export const BACKGROUND_FIRST_CHECK_MS = 2_000
export const BACKGROUND_CHECK_EVERY_MS = 86_400_000
const BACKUP_FRESH_MS = 86_400_000

// Local storage can be switched off; the values then live for this run only.
function stored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    // kept in the state only
  }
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
    state.current = await invoke<string>('plugin:app|version')
  } catch {
    // the sidebar and the card then show no version
  }
}

function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string')
    return (err as { message: string }).message
  return String(err)
}

// The texts a check and an install share: a signature refused, a file the server lacks.
function serverOrSignatureText(message: string): string | null {
  const lower = message.toLowerCase()
  if (lower.includes('signature')) return 'The update could not be verified, so it was not installed. Nothing was changed.'
  if (lower.includes('404') || lower.includes('not found') || lower.includes('status'))
    return 'The update server did not have an update file. Try again later.'
  return null
}

export function updateErrorText(err: unknown): string {
  const message = errorMessage(err)
  return serverOrSignatureText(message) ?? `Could not check for updates. Check your internet connection. (${message})`
}

/** An install's failure: a refused package, a full disk or a system install is no connection problem. */
export function installErrorText(err: unknown): string {
  const message = errorMessage(err)
  return serverOrSignatureText(message) ?? `The update could not be installed. Nothing was changed. (${message})`
}

export async function checkForUpdates(): Promise<boolean> {
  state.checking = true
  state.error = ''
  try {
    const answer = await invoke<OfferedUpdate | null>('plugin:updater|check', {})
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

// Only a backup known to be at most a day old lets an update go in without asking.
async function backupIsFresh(): Promise<boolean> {
  let last: string | null
  try {
    last = await lastBackupAt()
  } catch {
    return false
  }
  const age = backupAgeMs(last)
  return age !== null && age <= BACKUP_FRESH_MS
}

export async function requestUpdateInstall(): Promise<void> {
  state.prompt = false
  if (!(await backupIsFresh())) {
    state.askBackup = true
    return
  }
  await installUpdate()
}

// Progress in percent after `received` of `total` bytes; null without a size.
export function progressPercent(received: number, total: number): number | null {
  if (total <= 0) return null
  return Math.min(100, Math.round((received * 100) / total))
}

function eventData(message: unknown): { event: string; data: Record<string, unknown> } | null {
  if (message === null || typeof message !== 'object') return null
  const { event, data } = message as { event?: unknown; data?: unknown }
  if (typeof event !== 'string') return null
  return { event, data: data !== null && typeof data === 'object' ? (data as Record<string, unknown>) : {} }
}

function byteCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0
}

// Set while the user's cancel is on its way, so the stopped download shows no failure.
let cancelling = false

/** Stops a running download; the install then ends as it was before. */
export async function cancelUpdateDownload(): Promise<void> {
  if (!state.installing) return
  cancelling = true
  try {
    await invoke('plugin:updater|cancel')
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
  let total = 0
  let received = 0
  const channel = openChannel((message) => {
    const parsed = eventData(message)
    if (parsed?.event === 'Started') {
      total = byteCount(parsed.data.contentLength)
    } else if (parsed?.event === 'Progress') {
      received += byteCount(parsed.data.chunkLength)
      state.progress = progressPercent(received, total)
    }
  })
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: channel.id, rid: update.rid })
    await invoke('restart_app')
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
