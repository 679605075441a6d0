// What a failed call rejects with, for tests that check the failure itself.
import { failureText } from '../lib/core/failure'

/** The rejection of `promise`; fails when it resolves. */
export async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise
  } catch (err) {
    return err
  }
  throw new Error('expected a rejection')
}

export { failureText }

/** The text of the rejection of `promise`; fails when it resolves. */
export async function rejectionText(promise: Promise<unknown>): Promise<string> {
  return failureText(await rejection(promise))
}
