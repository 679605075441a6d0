// Long drawing loops hand the page back now and then, so that the count they
// report is painted while they run.

/** A pause that waits for the next task only when `everyMs` have gone by since the last one. */
export function pauseNowAndThen(everyMs = 50): () => Promise<void> {
  let last = performance.now()
  return async () => {
    if (performance.now() - last < everyMs) return
    await new Promise<void>((next) => setTimeout(next))
    last = performance.now()
  }
}

/** What a long run reports after each piece: how many of how many are done. */
export type Progress = (done: number, total: number) => void
