// A long table draws only the rows near the viewport: spacers above and below
// stand in for the rest, so the scrollbar still spans every row. Adding or
// removing thousands of table rows costs the web view seconds; a screenful
// costs a few milliseconds.
import { computed, onBeforeUnmount, onMounted, onUpdated, ref, type ComputedRef, type Ref } from 'vue'

export interface VirtualRowsOptions {
  /** Height of a row in pixels until drawn rows have been measured. */
  rowHeight?: number
  /** Rows drawn beyond each edge of the viewport. */
  overscan?: number
  /** The drawn range moves in steps of this many rows; even, so striped rows keep their colours. */
  step?: number
}

export interface VirtualRows {
  /** Index of the first drawn row. */
  from: ComputedRef<number>
  /** Index after the last drawn row. */
  to: ComputedRef<number>
  /** Heights in pixels of the rows left out above and below. */
  above: ComputedRef<number>
  below: ComputedRef<number>
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent)
    if (overflowY === 'auto' || overflowY === 'scroll') return parent
  }
  return null
}

/**
 * The range of `count()` rows to draw. `head` is the element the rows follow
 * (the table head), `body` the element holding the drawn rows. Call from a
 * component's setup: the range follows scrolling, resizing and every update
 * of the component.
 */
export function useVirtualRows(
  count: () => number,
  head: Ref<HTMLElement | undefined>,
  body: Ref<HTMLElement | undefined>,
  { rowHeight = 45, overscan = 20, step = 10 }: VirtualRowsOptions = {},
): VirtualRows {
  const start = ref(0)
  const end = ref(2 * overscan + step)
  const height = ref(rowHeight)
  let measured = false
  let scroller: HTMLElement | null = null

  // Rows are measured once per table width: a height that changed with every
  // range could make two ranges chase each other.
  function measure() {
    const drawn = Math.min(end.value, count()) - Math.min(start.value, count())
    const element = body.value
    if (measured || !element || drawn <= 0) return
    const perRow = element.offsetHeight / drawn
    if (perRow > 0) {
      height.value = perRow
      measured = true
    }
  }

  function update() {
    if (!head.value) return
    measure()
    const listTop = head.value.getBoundingClientRect().bottom
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0
    const viewHeight = scroller ? scroller.clientHeight : window.innerHeight
    // How far the viewport's top edge lies below the first row.
    const offset = viewTop - listTop
    const first = Math.floor(Math.max(0, offset) / height.value)
    const last = Math.ceil(Math.max(0, offset + viewHeight) / height.value)
    const n = count()
    const nextEnd = Math.min(n, Math.ceil((last + overscan) / step) * step)
    const nextStart = Math.min(nextEnd, Math.max(0, Math.floor((first - overscan) / step) * step))
    if (nextStart !== start.value) start.value = nextStart
    if (nextEnd !== end.value) end.value = nextEnd
  }

  function resized() {
    measured = false
    update()
  }

  const scrollTarget = () => scroller ?? window

  onMounted(() => {
    if (head.value) scroller = scrollParent(head.value)
    scrollTarget().addEventListener('scroll', update, { passive: true })
    window.addEventListener('resize', resized)
    update()
  })
  onUpdated(update)
  onBeforeUnmount(() => {
    scrollTarget().removeEventListener('scroll', update)
    window.removeEventListener('resize', resized)
  })

  const from = computed(() => Math.min(start.value, count()))
  const to = computed(() => Math.min(end.value, count()))
  return {
    from,
    to,
    above: computed(() => from.value * height.value),
    below: computed(() => (count() - to.value) * height.value),
  }
}
