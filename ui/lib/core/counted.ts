// A count with its noun in the number English gives it: "1 loan entry", "2 loan entries".

/** The count and the noun, singular for exactly 1; `plural` for nouns that do not just take an "s". */
export function counted(n: number, singular: string, plural = `${singular}s`): string {
  return `${n} ${n === 1 ? singular : plural}`
}
