// What a page shows of a failure: an error's message, or the plain text the
// host and the SQL bridge reject with.
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}
