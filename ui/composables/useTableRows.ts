// A long table draws only the rows near the viewport: spacers above and below
// stand in for the rest, so the scrollbar still spans every row. Adding or
// removing thousands of table rows costs the web view seconds; a screenful
// costs a few milliseconds. The page area scrolls, not the table, so the rows
// are placed by their distance from the top of the scrolling content.
import { defaultRangeExtractor, observeElementOffset, useVirtualizer, type Range, type Virtualizer } from '@tanstack/vue-virtual'
import { computed, onBeforeUnmount, onMounted, onUpdated, ref, type ComputedRef, type Ref } from 'vue'

export interface TableRowsOptions {
  /** Height of a row in pixels until it has been drawn and measured. */
  rowHeight?: number
  /** Rows drawn beyond each edge of the viewport and either side of the focused row; the rows a Tab key reaches next. */
  overscan?: number
}

export interface DrawnRow<T> {
  row: T
  /** Position among all rows, from 0. */
  index: number
}

export interface TableRows<T> {
  drawn: ComputedRef<DrawnRow<T>[]>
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

// The drawn rows also reach `overscan` rows either side of the focused row
// while it is near the viewport: Tab moves the focus before the browser
// reports the scroll it causes (on a busy machine many key presses later), so
// the rows ahead of the focus must not wait for that report. Striped rows keep
// their colours: the drawn part always starts at an even row.
function drawnIndexes(range: Range, focused: number | null): number[] {
  const indexes = defaultRangeExtractor(range)
  if (indexes.length === 0) return indexes
  let first = indexes[0]
  let last = indexes[indexes.length - 1]
  if (focused !== null && focused < range.count) {
    first = Math.max(0, Math.min(first, focused - range.overscan))
    last = Math.min(range.count - 1, Math.max(last, focused + range.overscan))
  }
  if (first % 2 === 1) first--
  return Array.from({ length: last - first + 1 }, (_, i) => first + i)
}

/**
 * The rows of `rows()` to draw. `head` is the element the rows follow (the
 * table head); its scrolling ancestor is the viewport. Each drawn row carries
 * `data-index` with its index and is measured once it is in the table. Call
 * from a component's setup: the drawn rows follow scrolling, resizing and
 * every update of the component.
 */
export function useTableRows<T>(
  rows: () => readonly T[],
  key: (row: T) => string | number,
  head: Ref<HTMLElement | undefined>,
  { rowHeight = 45, overscan = 20 }: TableRowsOptions = {},
): TableRows<T> {
  const scroller = ref<HTMLElement | null>(null)
  let table: HTMLTableElement | null = null
  // The index of the drawn row that holds the focus.
  const focused = ref<number | null>(null)
  // Where the first row begins in the scrolling content; what lies above the
  // table (a form, a notice) moves it.
  const listTop = ref(0)
  // Tells the virtualiser where the viewport stands now, without waiting for
  // the scroll event: a list that shrank has its viewport moved up at once.
  let reportOffset: (() => void) | null = null
  const watchOffset = (instance: Virtualizer<HTMLElement, Element>, report: (offset: number, isScrolling: boolean) => void) => {
    reportOffset = () => {
      const element = instance.scrollElement
      if (element && element.scrollTop !== instance.scrollOffset) report(element.scrollTop, false)
    }
    return observeElementOffset(instance, report)
  }

  const virtualizer = useVirtualizer<HTMLElement, Element>(
    computed(() => {
      const list = rows()
      const focusedIndex = focused.value
      return {
        count: list.length,
        getScrollElement: () => scroller.value,
        estimateSize: () => rowHeight,
        getItemKey: (index: number) => key(list[index]),
        overscan,
        scrollMargin: listTop.value,
        rangeExtractor: (range: Range) => drawnIndexes(range, focusedIndex !== null && focusNear() ? focusedIndex : null),
        observeElementOffset: watchOffset,
        // Until the viewport is known, a window's height of rows.
        initialRect: { width: 0, height: window.innerHeight },
      }
    }),
  )

  function placeList() {
    const element = scroller.value
    if (!head.value || !element) return
    reportOffset?.()
    const top = head.value.getBoundingClientRect().bottom - element.getBoundingClientRect().top + element.scrollTop
    if (Math.abs(top - listTop.value) >= 1) listTop.value = top
  }

  // New rows are measured after the update, all at once: a measurement taken
  // while the table is still being patched would lay the page out per row.
  // The virtualiser then watches each row's size itself.
  const known = new WeakSet<Element>()
  function measureNewRows() {
    if (!table) return
    for (const row of table.querySelectorAll('tr[data-index]')) {
      if (known.has(row)) continue
      known.add(row)
      virtualizer.value.measureElement(row)
    }
  }

  function afterUpdate() {
    placeList()
    measureNewRows()
  }

  // Whether the focused row lies within `overscan` rows of the viewport: once
  // scrolled away from, it is no longer kept drawn with the rows between.
  function focusNear(): boolean {
    const element = scroller.value
    const row = document.activeElement?.closest('tr[data-index]')
    if (!element || !row || !table?.contains(row)) return false
    const box = row.getBoundingClientRect()
    const view = element.getBoundingClientRect()
    const margin = overscan * rowHeight
    return box.bottom > view.top - margin && box.top < view.bottom + margin
  }
  function focusIn(event: FocusEvent) {
    const row = (event.target as Element).closest('tr[data-index]')
    focused.value = row ? Number(row.getAttribute('data-index')) : null
  }
  function focusOut(event: FocusEvent) {
    if (!table?.contains(event.relatedTarget as Node | null)) focused.value = null
  }

  onMounted(() => {
    if (head.value) scroller.value = scrollParent(head.value)
    table = head.value?.closest('table') ?? null
    table?.addEventListener('focusin', focusIn)
    table?.addEventListener('focusout', focusOut)
    afterUpdate()
    window.addEventListener('resize', placeList)
  })
  onUpdated(afterUpdate)
  onBeforeUnmount(() => {
    window.removeEventListener('resize', placeList)
    table?.removeEventListener('focusin', focusIn)
    table?.removeEventListener('focusout', focusOut)
  })

  const items = computed(() => virtualizer.value.getVirtualItems())
  return {
    drawn: computed(() => {
      const list = rows()
      return items.value.filter((item) => item.index < list.length).map((item) => ({ row: list[item.index], index: item.index }))
    }),
    above: computed(() => {
      const first = items.value[0]
      return first ? first.start - listTop.value : 0
    }),
    below: computed(() => {
      const last = items.value.at(-1)
      return last ? Math.max(0, virtualizer.value.getTotalSize() - (last.end - listTop.value)) : 0
    }),
  }
}
