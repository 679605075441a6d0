// What a failed call rejects with, for tests that check the failure itself.

/** The rejection of `promise`; fails when it resolves. */
export async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise
  } catch (err) {
    return err
  }
  throw new Error('expected a rejection')
}

/** The text a page would show for a failure: an error's message or the text itself. */
export function failureText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

/** The text of the rejection of `promise`; fails when it resolves. */
export async function rejectionText(promise: Promise<unknown>): Promise<string> {
  return failureText(await rejection(promise))
}
