// What a page shows of a failure: an error's message, or the plain text the
// host and the SQL bridge reject with.
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

/** The printing pages name an interface error's kind too: "RangeError: {message}"; a host rejection is plain text. */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure)
}
