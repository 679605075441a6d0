// A failing host call rejects with its text; a failing check in the interface
// throws an error. Pages show either the same way.

/** The message of an error, or the text itself. */
export function failureText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}
