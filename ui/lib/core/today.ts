// The current date as the user's calendar shows it.

/** The machine's local calendar date, "yyyy-mm-dd". */
export function today(): string {
  const now = new Date()
  const month = String(now.getMonth() + 1).padStart(2, '0')
  const day = String(now.getDate()).padStart(2, '0')
  return `${now.getFullYear()}-${month}-${day}`
}
