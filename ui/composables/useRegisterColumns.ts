// Where the card is too narrow for every column with room for the
// description, the type, the check number and the status join the
// description, and the figures and the padding get smaller.
import { computed, onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import type { FigureWidths } from '../lib/register/registerView'

const REM = 16
/** Check box, date, number, type, status and buttons at their full widths. */
const FULL_FIXED_PX = (2.25 + 6 + 3.5 + 6 + 5 + 8) * REM
const DESCRIPTION_ROOM_PX = 9 * REM
// A monospace character is some 0.6 em: 0.53 rem in the figures' 0.875 rem, 0.455 rem in 0.75 rem.
const fullMoneyPx = (chars: number) => (chars * 0.53 + 1) * REM

/** Whether a card `width` pixels wide leaves the description too little room beside every column at full size. */
export function isCompact(width: number, { payment, deposit, balance }: FigureWidths): boolean {
  return width < FULL_FIXED_PX + fullMoneyPx(payment) + fullMoneyPx(deposit) + fullMoneyPx(balance) + DESCRIPTION_ROOM_PX
}

/** Follows the card's width; until it has been measured, every column shows. */
export function useRegisterColumns(card: Ref<HTMLElement | undefined>, figures: Readonly<Ref<FigureWidths>>) {
  const cardWidth = ref(Number.POSITIVE_INFINITY)
  let resizes: ResizeObserver | undefined
  onMounted(() => {
    if (typeof ResizeObserver === 'undefined' || !card.value) return
    resizes = new ResizeObserver(([entry]) => (cardWidth.value = entry.contentRect.width))
    resizes.observe(card.value)
  })
  onBeforeUnmount(() => resizes?.disconnect())

  const compact = computed(() => isCompact(cardWidth.value, figures.value))
  return {
    compact,
    columnCount: computed(() => (compact.value ? 7 : 10)),
    cellPadding: computed(() => (compact.value ? 'px-1!' : 'px-2!')),
    figureSize: computed(() => (compact.value ? 'text-xs' : '')),
    // As wide as --ch characters of the figures and the padding.
    moneyColumn: computed(() => (compact.value ? 'w-[calc(var(--ch)*0.455rem+0.5rem)]' : 'w-[calc(var(--ch)*0.53rem+1rem)]')),
  }
}
