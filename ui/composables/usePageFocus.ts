// Where the keyboard focus goes when the page under it changes: to the new
// page's heading after a navigation, and to the page's message (or its
// heading) when the control that held the focus disappears, so that it never
// falls to the document body unannounced.
import { onBeforeUnmount, onMounted, type Ref } from 'vue'

function focusQuietly(element: HTMLElement): void {
  if (!element.hasAttribute('tabindex') && element.tabIndex < 0) element.setAttribute('tabindex', '-1')
  element.focus()
}

/** Moves the focus to the page's first heading. */
export function focusPageHeading(area: HTMLElement | undefined): void {
  const heading = area?.querySelector<HTMLElement>('h1')
  if (heading) focusQuietly(heading)
}

// What an action leaves to be read first: its failure, then its success, then the heading.
function landingOf(area: HTMLElement): HTMLElement | null {
  return area.querySelector<HTMLElement>('[role="alert"], [role="status"]') ?? area.querySelector<HTMLElement>('h1')
}

/** Keeps the focus inside `area` while it lives. */
export function useFocusKeeper(area: Ref<HTMLElement | undefined>): void {
  let last: Element | null = null
  const onFocus = (event: FocusEvent) => (last = event.target as Element)
  const observer = new MutationObserver(() => {
    const active = document.activeElement
    if ((active !== null && active !== document.body) || last === null || last.isConnected || !area.value) return
    last = null
    const landing = landingOf(area.value)
    if (landing) focusQuietly(landing)
  })
  onMounted(() => {
    document.addEventListener('focusin', onFocus)
    if (area.value) observer.observe(area.value, { subtree: true, childList: true })
  })
  onBeforeUnmount(() => {
    document.removeEventListener('focusin', onFocus)
    observer.disconnect()
  })
}
