// Where the keyboard focus goes when the page under it changes, so that it
// never falls to the document body unannounced: to the new page's heading
// after a navigation; after an action, to the control the user goes on with
// (named by the action's page), else to the page's message, else its heading.
import { isRef, nextTick, onBeforeUnmount, onMounted, type Ref } from 'vue'

/** A control to take the focus (or the ref that holds it), or a way to find it once the page has drawn an action's outcome. */
export type FocusTarget = HTMLElement | null | undefined | Readonly<Ref<HTMLElement | null | undefined>> | (() => FocusTarget)

// The page area the keeper watches, and how many actions are still drawing
// their outcome: meanwhile the keeper leaves the focus to them.
let pageArea: HTMLElement | undefined
let landing = 0
// The control that last took the focus, and where it stood (see placeOf):
// a row removed hands the focus on to the next row.
let last: HTMLElement | null = null
let lastPlace: FocusTarget = null

function focusQuietly(element: HTMLElement): void {
  if (!element.hasAttribute('tabindex') && element.tabIndex < 0) element.setAttribute('tabindex', '-1')
  element.focus()
}

/** Moves the focus to the page's first heading. */
export function focusPageHeading(area: HTMLElement | undefined): void {
  const heading = area?.querySelector<HTMLElement>('h1')
  if (heading) focusQuietly(heading)
}

// Where the focus goes when it was lost and nothing better is named: back to
// its control's place (see placeOf), else to what the action leaves to be
// read first (its failure, then its success), else to the heading.
function fallback(): HTMLElement | null {
  return resolved(lastPlace) ?? pageArea?.querySelector<HTMLElement>('[role="alert"], [role="status"]') ?? pageArea?.querySelector<HTMLElement>('h1') ?? null
}

// A control the keyboard can be on: still on the page, enabled, not hidden.
function usable(element: HTMLElement): boolean {
  return (
    element.isConnected &&
    !(element as HTMLButtonElement).disabled &&
    element.closest('[inert], [hidden], [aria-hidden="true"]') === null
  )
}

function resolved(target: FocusTarget): HTMLElement | null {
  while (typeof target === 'function' || isRef(target)) target = isRef(target) ? target.value : target()
  return target ?? null
}

const lost = () => document.activeElement === null || document.activeElement === document.body

/** The page's message (its failure before its success), for an outcome with nothing left to go on with. */
export const pageMessage: FocusTarget = () => pageArea?.querySelector<HTMLElement>('[role="alert"], [role="status"]')

/**
 * Focuses the first usable target. With none, the focus stays where it is
 * unless it was lost: then it goes back to where it was (see placeInRow),
 * else to the page's message, else to its heading.
 */
export function focusFirst(...targets: FocusTarget[]): HTMLElement | null {
  for (const target of targets) {
    const element = resolved(target)
    if (element && usable(element)) {
      focusQuietly(element)
      return element
    }
  }
  if (!lost()) return null
  const landed = fallback()
  if (landed) focusQuietly(landed)
  return landed
}

/**
 * Runs an action, then, once the page has drawn its outcome, focuses the
 * first usable target (see focusFirst). Targets that are functions are read
 * only then, so they can look at the outcome: a target for success gives
 * null after a failure that has already focused its field.
 */
export async function landFocus<T>(action: () => Promise<T> | T, ...targets: FocusTarget[]): Promise<T> {
  landing++
  try {
    return await action()
  } finally {
    await nextTick()
    landing--
    focusFirst(...targets)
  }
}

/** The control that has the focus now (the one that opens a form or a dialog), while it stays usable. */
export function focusedControl(): FocusTarget {
  const control = document.activeElement
  return control instanceof HTMLElement && control !== document.body ? control : null
}

const CONTROLS = 'button, a[href], input, select, textarea'

function controlAt(row: Element | null, label: string, position: number): HTMLElement | null {
  if (!row?.isConnected) return null
  const controls = [...row.querySelectorAll<HTMLElement>(CONTROLS)].filter(usable)
  return controls.find((control) => label !== '' && control.textContent?.trim() === label) ?? controls[Math.min(position, controls.length - 1)] ?? null
}

// The first row from `row` on, in one direction, that has a control (a ledger's
// lines without one are passed over).
function nearestControl(row: Element | null, step: 'nextElementSibling' | 'previousElementSibling', position: number): HTMLElement | null {
  for (; row; row = row[step]) {
    const control = controlAt(row, '', position)
    if (control) return control
  }
  return null
}

function placeInRowOf(control: HTMLElement): () => HTMLElement | null {
  const row = control.closest('tr')
  if (!row) return () => null
  const label = control.textContent?.trim() ?? ''
  const position = [...row.querySelectorAll(CONTROLS)].indexOf(control)
  const next = row.nextElementSibling
  const before = row.previousElementSibling
  return () =>
    controlAt(row, label, position) ?? nearestControl(next, 'nextElementSibling', position) ?? nearestControl(before, 'previousElementSibling', position)
}

// The parts of the page around a control, nearest first, short of the page itself.
function partsAround(control: HTMLElement): Element[] {
  const page = pageArea?.firstElementChild
  const parts: Element[] = []
  for (let part = control.parentElement; part && part !== page && part !== pageArea && pageArea?.contains(part); part = part.parentElement) parts.push(part)
  return parts
}

// Where a control's focus goes back to: the control while it is usable, else
// its place in its table row, else the first control of the nearest part of
// the page still there (the section of a list whose last row went: its Add button).
function placeOf(control: Element | null): FocusTarget {
  if (!(control instanceof HTMLElement)) return null
  const inRow = placeInRowOf(control)
  const parts = partsAround(control)
  return () => {
    if (usable(control)) return control
    const found = inRow()
    if (found) return found
    for (const part of parts) {
      const first = part.isConnected ? [...part.querySelectorAll<HTMLElement>(CONTROLS)].find(usable) : undefined
      if (first) return first
    }
    return null
  }
}

/**
 * The focused control's place in its table row, to come back to after the
 * row has changed: the same control when it is still there, else the one at
 * its position in the row (a row's next action once one has gone), else that
 * position in the next row with controls, then in the one before, once the
 * row has gone; with no row left, the first control of the nearest part of
 * the page still there.
 */
export const placeInRow = (): FocusTarget => placeOf(document.activeElement)

/**
 * The control of that label in the table row marked `data-key` with `key`
 * inside `list`: an opener drawn anew (a list hidden while its form was open).
 */
export function controlInRow(list: () => HTMLElement | null | undefined, key: string | number, label: string): FocusTarget {
  return () => controlAt(list()?.querySelector(`tr[data-key="${CSS.escape(String(key))}"]`) ?? null, label, 0)
}

/** Keeps the focus inside `area` while it lives. */
export function useFocusKeeper(area: Ref<HTMLElement | undefined>): void {
  // Set while `last` is disabled (a button while its work runs): the web view
  // takes the focus from it, and it gets it back once enabled.
  let waiting = false
  const onFocus = (event: FocusEvent) => {
    last = event.target instanceof HTMLElement ? event.target : null
    lastPlace = placeOf(last)
    waiting = false
  }
  const observer = new MutationObserver(() => {
    if (last === null || landing > 0) return
    if (last.isConnected && !usable(last)) {
      waiting = true
      return
    }
    if (!lost()) {
      waiting = false
      return
    }
    // Still there and never disabled: the user put the focus elsewhere.
    const back = last.isConnected ? (waiting ? last : null) : fallback()
    last = null
    lastPlace = null
    waiting = false
    if (back) focusQuietly(back)
  })
  onMounted(() => {
    pageArea = area.value
    document.addEventListener('focusin', onFocus)
    if (area.value) observer.observe(area.value, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] })
  })
  onBeforeUnmount(() => {
    pageArea = undefined
    last = null
    lastPlace = null
    document.removeEventListener('focusin', onFocus)
    observer.disconnect()
  })
}
