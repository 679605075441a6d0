/** Whole cents, a half rounding toward positive infinity (2.5 → 3, −0.5 → 0). */
export function roundCents(x: number): number {
  return Math.floor(x + 0.5)
}
