// Buffers the window's engine has pinned: it pins the buffer of every body
// the binding reads and of every answer the binding fills. Such a buffer can
// no longer be detached (transferring it copies it whole and keeps it), so it
// is let go only with its last reference.
const pinned = new WeakSet<ArrayBufferLike>()

export function pinnedByTheBinding(bytes: Uint8Array): void {
  pinned.add(bytes.buffer)
}

/** Whether the bytes' buffer went through the window's binding, so that only the collector can free it. */
export const isPinned = (bytes: Uint8Array): boolean => pinned.has(bytes.buffer)
