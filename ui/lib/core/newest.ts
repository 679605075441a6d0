// Overlapping loads of one page, where only the one started last may show
// what it read: a slower, older answer never overwrites a newer one.

/**
 * A source of tickets. Each load takes one as it starts; once its answer is
 * in, the ticket tells whether the load is still the newest.
 */
export function newestOnly(): () => () => boolean {
  let newest = 0
  return () => {
    const ticket = ++newest
    return () => ticket === newest
  }
}
