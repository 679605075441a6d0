// What a page shows of a failure: an error's message, a coded host failure's
// text, or the plain text the host and the SQL bridge reject with.
import { isHostFailure } from './host'

export function failureText(failure: unknown): string {
  if (failure instanceof Error || isHostFailure(failure)) return failure.message
  return String(failure)
}
