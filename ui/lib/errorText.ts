// How the printing pages show a failure in their red box.

/** An error of the interface reads "{kind}: {message}"; a host rejection is already plain text. */
export function errorText(err: unknown): string {
  return err instanceof Error ? `${err.name}: ${err.message}` : String(err)
}
