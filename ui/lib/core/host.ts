// The interface's only way to the machine: named commands sent to the host.
// A failing command rejects with a plain text, or with a HostFailure where
// the host gives the failure a code; never with an Error object.
import { joinBytes } from './joinBytes'
import { pinnedByTheBinding } from './pinnedBuffers'

export interface HostAnswer {
  ok: boolean
  contentType: string
  body: Uint8Array
}

// Carries one request to the host; the window uses the binding of its web
// process extension, tests use a pipe to the host's test front end.
export type Transport = (command: string, headers: Record<string, string>, body: Uint8Array) => Promise<HostAnswer>

const encoder = new TextEncoder()
const decoder = new TextDecoder()

// A body in parts travels as their bytes one after another.
type Body = Uint8Array | readonly Uint8Array[]

// The web process extension's binding, present only in the program's own
// page: the call and its answer travel as messages, large bodies as sealed
// memory files (a body in parts written one after another into one), the
// answer arriving as one buffer of the page's own, with `room` free bytes
// before it when asked.
interface HostBinding {
  call(
    command: string,
    headers: Record<string, string>,
    body: Body,
    done: (status: number, contentType: string, body: Uint8Array) => void,
    room?: number,
  ): void
}

const binding = (globalThis as { __quilloryHost?: HostBinding }).__quilloryHost

const messageTransport = (command: string, headers: Record<string, string>, body: Body, room = 0) =>
  new Promise<HostAnswer>((resolve, reject) => {
    for (const part of body instanceof Uint8Array ? [body] : body) pinnedByTheBinding(part)
    binding!.call(
      command,
      headers,
      body,
      (status, contentType, answer) => {
        pinnedByTheBinding(answer)
        // Status 0: the call never reached the host.
        if (status === 0) reject(new Error(decoder.decode(answer)))
        else resolve({ ok: status === 200, contentType, body: answer })
      },
      room,
    )
  })

// Without the binding (the page opened outside the program, or the program's
// web-extensions folder missing) no call can reach the host.
const missingTransport: Transport = () =>
  Promise.reject(new Error('the window cannot reach the host: its web process extension is not loaded'))

let transport: Transport = binding ? messageTransport : missingTransport

export function setTransport(next: Transport): void {
  transport = next
}

/** A failure the host gave a code, for the interface to choose its words by. */
export interface HostFailure {
  code: string
  message: string
}

export function isHostFailure(failure: unknown): failure is HostFailure {
  if (failure === null || typeof failure !== 'object') return false
  const { code, message } = failure as Partial<HostFailure>
  return typeof code === 'string' && typeof message === 'string'
}

// A coded failure comes as JSON, {"code", "message"}; any other as its text.
function rejectionOf(answer: HostAnswer): string | HostFailure {
  const text = decoder.decode(answer.body)
  if (!answer.contentType.startsWith('application/json')) return text
  try {
    const parsed: unknown = JSON.parse(text)
    if (isHostFailure(parsed)) return { code: parsed.code, message: parsed.message }
  } catch {
    // shown as it came
  }
  return text
}

// The window's binding takes a body in parts and leaves room before an
// answer itself; any other transport is given the parts joined, and its
// answer is copied into a buffer with the room.
function carry(command: string, headers: Record<string, string>, body: Body, room: number): Promise<HostAnswer> {
  if (transport === messageTransport) return messageTransport(command, headers, body, room)
  const whole = body instanceof Uint8Array ? body : joinBytes(body)
  return transport(command, headers, whole).then((answer) => {
    // The answer's buffer may be shared with other bytes: only a fresh one has room of the caller's.
    if (room === 0) return answer
    const roomy = new Uint8Array(room + answer.body.length).subarray(room)
    roomy.set(answer.body)
    return { ...answer, body: roomy }
  })
}

async function send(command: string, headers: Record<string, string>, body: Body, room = 0): Promise<HostAnswer> {
  let answer: HostAnswer
  try {
    answer = await carry(command, headers, body, room)
  } catch (err) {
    throw err instanceof Error ? err.message : String(err)
  }
  if (!answer.ok) throw rejectionOf(answer)
  return answer
}

export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await send(command, { 'Content-Type': 'application/json' }, encoder.encode(JSON.stringify(args)))
  if (answer.contentType.startsWith('application/json')) return JSON.parse(decoder.decode(answer.body)) as T
  return answer.body as unknown as T
}

// Commands whose answer is raw bytes (file reads, the MICR font); with
// `room`, the answer's buffer has that many free bytes before it.
export async function invokeBytes(command: string, args: Record<string, unknown> = {}, room = 0): Promise<Uint8Array> {
  const answer = await send(command, { 'Content-Type': 'application/json' }, encoder.encode(JSON.stringify(args)), room)
  if (answer.contentType.startsWith('application/json')) throw `${command} answered JSON where bytes were expected`
  return answer.body
}

// --- host services ---------------------------------------------------------

export type BaseDirectory =
  | 'AppConfig' | 'AppData' | 'AppLocalData' | 'AppCache' | 'AppLog'
  | 'Temp' | 'Download' | 'Document' | 'Desktop' | 'Resource'

export interface DialogFilter {
  name: string
  extensions: string[]
}

/**
 * The file's bytes; with `length`, only its first `length` bytes. With
 * `room`, their buffer has that many free bytes before them (at most 4096),
 * for a caller to put a prefix there instead of copying the bytes behind one.
 */
export function readFile(path: string, options: { length?: number; room?: number } = {}): Promise<Uint8Array> {
  const { room = 0, length } = options
  return invokeBytes('plugin:fs|read_file', length === undefined ? { path } : { path, options: { length } }, room)
}

export interface PathInfo {
  isFile: boolean
  isDirectory: boolean
  size: number
}

/** What the path names and its size, without opening it. */
export function statPath(path: string): Promise<PathInfo> {
  return invoke('plugin:fs|stat', { path })
}

// The bytes travel as the raw body; the path and options ride in headers.
export async function writeFile(path: string, bytes: Uint8Array, options: { append?: boolean } = {}): Promise<void> {
  await writeBody(path, bytes, options)
}

/** Writes the parts one after another as the file's bytes, without joining them first. */
export async function writeFileInParts(path: string, parts: readonly Uint8Array[]): Promise<void> {
  await writeBody(path, parts, {})
}

async function writeBody(path: string, body: Body, options: { append?: boolean }): Promise<void> {
  await send(
    'plugin:fs|write_file',
    {
      'Content-Type': 'application/octet-stream',
      'X-Path': encodeURIComponent(path),
      'X-Options': JSON.stringify(options),
    },
    body,
  )
}

export function removeFile(path: string, options: { recursive?: boolean } = {}): Promise<null> {
  return invoke('plugin:fs|remove', { path, options })
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<null> {
  return invoke('plugin:fs|mkdir', { path, options })
}

export function exists(path: string): Promise<boolean> {
  return invoke('plugin:fs|exists', { path })
}

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke('plugin:path|resolve_directory', { directory })
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke('plugin:path|join', { paths })
}

export function openPath(path: string): Promise<null> {
  return invoke('plugin:opener|open_path', { path })
}

export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url })
}

export function openDialog(options: { title?: string; filters?: DialogFilter[]; defaultPath?: string } = {}): Promise<string | null> {
  return invoke('plugin:dialog|open', { options: { ...options, multiple: false, directory: false } })
}

export function saveDialog(options: { title?: string; filters?: DialogFilter[]; defaultPath?: string } = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { options })
}

export function appVersion(): Promise<string> {
  return invoke('plugin:app|version')
}

// --- the database ------------------------------------------------------------

export type SqlValue = string | number | null

// A select's answer: the column names once (each distinct), then each row's
// values in column order.
export interface SelectAnswer {
  columns: string[]
  rows: unknown[][]
}

/** Opens the named database for the run; answers the handle the statements name. */
export function sqlLoad(db: string): Promise<string> {
  return invoke('plugin:sql|load', { db })
}

export function sqlSelect(db: string, query: string, values: SqlValue[]): Promise<SelectAnswer> {
  return invoke('plugin:sql|select', { db, query, values })
}

/** Answers the rows changed and the last inserted row id. */
export function sqlExecute(db: string, query: string, values: SqlValue[]): Promise<[number, number]> {
  return invoke('plugin:sql|execute', { db, query, values })
}

/** One statement of a batch; a value that is an object stands for a row an earlier statement returned. */
export interface BatchStatement {
  query: string
  values: unknown[]
}

/** Runs the statements in one transaction; one answer per statement. */
export function sqlBatch(db: string, statements: BatchStatement[]): Promise<(SelectAnswer & { rowsAffected: number; lastInsertId: number })[]> {
  return invoke('plugin:sql|batch', { db, statements })
}

// --- the program's own commands ---------------------------------------------

/** The MICR E-13B font file. */
export function micrFont(): Promise<Uint8Array> {
  return invokeBytes('micr_font')
}

export type TextFontStyle = 'normal' | 'bold' | 'italic'

/** One face of the text font the host ships. */
export function textFont(style: TextFontStyle): Promise<Uint8Array> {
  return invokeBytes('text_font', { style })
}

/**
 * The account-number master key from the credential store, as the host holds
 * it. The host makes one only while no account number is sealed, or, with
 * `replaceLost`, when the user chose a new key for one the store lost.
 */
export function masterKey(options: { replaceLost?: boolean } = {}): Promise<string> {
  return invoke<string>('master_key', options.replaceLost ? { replaceLost: true } : {})
}

/** Hands the host the key of the staged restore, to be stored when it swaps the database in. */
export async function stageRestoreKey(keyHex: string): Promise<void> {
  await invoke('stage_restore_key', { keyHex })
}

export async function cancelRestore(): Promise<void> {
  await invoke('cancel_restore')
}

/** Restarts the program; on success the call never completes. */
export function restartApp(): Promise<never> {
  return invoke<never>('restart_app')
}

// --- updates -------------------------------------------------------------------

/** The updater's answer when it offers an update. */
export interface OfferedUpdate {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson: unknown
}

/** Reads the feed; null when nothing newer is offered. */
export function checkUpdate(): Promise<OfferedUpdate | null> {
  return invoke('plugin:updater|check', {})
}

/** Downloads, verifies and installs the offered update, reporting progress on the channel. */
export async function downloadAndInstallUpdate(rid: number, channel: Channel): Promise<void> {
  await invoke('plugin:updater|download_and_install', { onEvent: channel.id, rid })
}

/** Stops a running download. */
export async function cancelUpdate(): Promise<void> {
  await invoke('plugin:updater|cancel')
}

// --- channels ----------------------------------------------------------------
// A long host call (an update's download) reports on a channel: the page opens
// one, passes its id, and the host delivers each message by calling
// window.__quilloryChannel(id, message). Messages for ids not open are dropped.

export interface Channel {
  id: number
  close(): void
}

const channels = new Map<number, (message: unknown) => void>()
let nextChannel = 1

export function openChannel(onMessage: (message: unknown) => void): Channel {
  const id = nextChannel++
  channels.set(id, onMessage)
  return { id, close: () => channels.delete(id) }
}

export function deliverChannelMessage(id: unknown, message: unknown): void {
  if (typeof id !== 'number') return
  channels.get(id)?.(message)
}

;(globalThis as { __quilloryChannel?: typeof deliverChannelMessage }).__quilloryChannel = deliverChannelMessage
