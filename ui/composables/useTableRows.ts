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
  /** Rows drawn beyond each edge of the viewport; the rows a Tab key reaches next. */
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

// Striped rows keep their colours: the drawn part always starts at an even row.
function evenStart(range: Range): number[] {
  const indexes = defaultRangeExtractor(range)
  if (indexes.length > 0 && indexes[0] % 2 === 1) indexes.unshift(indexes[0] - 1)
  return indexes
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
      return {
        count: list.length,
        getScrollElement: () => scroller.value,
        estimateSize: () => rowHeight,
        getItemKey: (index: number) => key(list[index]),
        overscan,
        scrollMargin: listTop.value,
        rangeExtractor: evenStart,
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
    const table = head.value?.closest('table')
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

  onMounted(() => {
    if (head.value) scroller.value = scrollParent(head.value)
    afterUpdate()
    window.addEventListener('resize', placeList)
  })
  onUpdated(afterUpdate)
  onBeforeUnmount(() => window.removeEventListener('resize', placeList))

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
