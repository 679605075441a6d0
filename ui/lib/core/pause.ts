// Long drawing loops hand the page back now and then, so that the count they
// report is painted while they run.

/**
 * A pause that is due only when `everyMs` have gone by since the last one:
 * it then gives a promise of the next task, else null. Await it only when
 * given: even an await of nothing lets every queued reaction run, so a page
 * showing the count would render again for each piece.
 */
export function pauseNowAndThen(everyMs = 50): () => Promise<void> | null {
  let last = performance.now()
  return () => {
    if (performance.now() - last < everyMs) return null
    return new Promise<void>((next) =>
      setTimeout(() => {
        last = performance.now()
        next()
      }),
    )
  }
}

/** What a long run reports after each piece: how many of how many are done. */
export type Progress = (done: number, total: number) => void
