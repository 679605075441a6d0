// The register page's rows, read a screen at a time: a load reads the
// account's summary, how many rows the search shows and the screens in view;
// the other positions hold a pending row until scrolling brings them near.
import { shallowRef, type ShallowRef } from 'vue'
import { newestOnly } from '../lib/core/newest'
import { countShown, EMPTY_SUMMARY, registerScreen, registerSummary, SCREEN_ROWS, shownIds, type RegisterSummary } from '../lib/register/registerScreens'
import { sameEntries, type RegisterRow } from '../lib/register/registerView'

/** A position whose screen has not been read yet. */
export interface PendingRow {
  entry: null
  index: number
}
export type ShownRow = RegisterRow | PendingRow

export interface RegisterView {
  accountId: number
  search: string
  summary: RegisterSummary
  /** Every shown position, newest first. */
  rows: readonly ShownRow[]
}

const pending: PendingRow[] = []
const pendingAt = (index: number) => (pending[index] ??= { entry: null, index })

const screenOf = (index: number) => Math.floor(index / SCREEN_ROWS)
// Screens are read while the drawn rows are still this far from them, so a
// row is read before scrolling or the focus gets to it.
const READ_AHEAD = SCREEN_ROWS / 2

function placed(count: number, screens: ReadonlyMap<number, readonly RegisterRow[]>): ShownRow[] {
  const rows = new Array<ShownRow>(count)
  for (let i = 0; i < count; i++) rows[i] = pendingAt(i)
  for (const [screen, found] of screens) {
    const start = screen * SCREEN_ROWS
    for (let i = 0; i < found.length && start + i < count; i++) rows[start + i] = found[i]
  }
  return rows
}

function sameView(a: RegisterView, b: RegisterView): boolean {
  if (a.accountId !== b.accountId || a.search !== b.search || a.rows.length !== b.rows.length) return false
  if (JSON.stringify(a.summary) !== JSON.stringify(b.summary)) return false
  for (let i = 0; i < a.rows.length; i++) {
    const x = a.rows[i]
    const y = b.rows[i]
    if (x.entry === null || y.entry === null) {
      if (x.entry !== y.entry) return false
    } else if (x.balanceCents !== y.balanceCents || !sameEntries([x.entry], [y.entry])) return false
  }
  return true
}

export interface RegisterScreens {
  view: ShallowRef<RegisterView>
  /**
   * Reads the register of the account as the search shows it, with the
   * screens of the `near` positions when the account and search are the ones
   * shown, and which of `selected` it no longer shows. Null when a later load
   * started before this one's answers came in.
   */
  load(accountId: number, search: string, near: readonly number[], selected: ReadonlySet<number>): Promise<Set<number> | null>
  /**
   * Reads the screens of the positions, and of those half a screen either
   * side, that are still pending. A screen whose read fails stays pending and
   * is read again when it is next wanted.
   */
  want(indexes: readonly number[]): void
}

/** `failed` is told of every screen read by `want` that failed while its load is shown. */
export function useRegisterScreens(failed: (failure: unknown) => void): RegisterScreens {
  const view = shallowRef<RegisterView>({ accountId: 0, search: '', summary: EMPTY_SUMMARY, rows: [] })
  const loads = newestOnly()
  // The load whose view is shown, and the screens it is reading on demand.
  let shownLoad = () => true
  let reading = new Set<number>()

  async function load(accountId: number, search: string, near: readonly number[], selected: ReadonlySet<number>) {
    const isNewest = loads()
    const before = view.value
    const same = before.accountId === accountId && before.search === search
    const screens = [...new Set([0, ...(same ? near.map(screenOf) : [])])]
    const [summary, searched, found, kept] = await Promise.all([
      accountId ? registerSummary(accountId) : EMPTY_SUMMARY,
      // Without a search every entry is shown, and the summary counts them.
      accountId && search !== '' ? countShown(accountId, search) : null,
      Promise.all(screens.map((screen) => (accountId ? registerScreen(accountId, search, screen * SCREEN_ROWS) : []))),
      accountId && selected.size > 0 ? shownIds(accountId, search, [...selected]) : [],
    ])
    if (!isNewest()) return null
    const count = searched ?? summary.entries
    const next: RegisterView = { accountId, search, summary, rows: placed(count, new Map(screens.map((screen, i) => [screen, found[i]]))) }
    shownLoad = isNewest
    reading = new Set()
    if (!sameView(before, next)) view.value = next
    const still = new Set(kept)
    return new Set([...selected].filter((id) => !still.has(id)))
  }

  function want(indexes: readonly number[]) {
    const { accountId, search, rows } = view.value
    const isShown = shownLoad
    const near = indexes.flatMap((i) => [i - READ_AHEAD, i, i + READ_AHEAD])
    const screens = new Set(near.filter((i) => rows[i]?.entry === null).map(screenOf))
    for (const screen of screens) {
      if (reading.has(screen)) continue
      reading.add(screen)
      const readingNow = reading
      // The answer of a load no longer shown, found or failed, is of no view.
      const current = () => isShown() && reading === readingNow
      void registerScreen(accountId, search, screen * SCREEN_ROWS).then(
        (found) => {
          if (!current()) return
          const shown = view.value
          const rows = [...shown.rows]
          const start = screen * SCREEN_ROWS
          for (let i = 0; i < found.length && start + i < rows.length; i++) rows[start + i] = found[i]
          view.value = { ...shown, rows }
        },
        (failure: unknown) => {
          if (!current()) return
          reading.delete(screen)
          failed(failure)
        },
      )
    }
  }

  return { view, load, want }
}
