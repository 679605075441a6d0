// Channels: what the host delivers reaches only the channel it names, while it is open.
import { describe, expect, it } from 'vitest'
import { deliverChannelMessage, openChannel } from './host'

describe('channels', () => {
  it('delivers to the open channel named, and drops everything else', () => {
    const a: unknown[] = []
    const b: unknown[] = []
    const first = openChannel((m) => a.push(m))
    const second = openChannel((m) => b.push(m))
    expect(first.id).not.toBe(second.id)
    deliverChannelMessage(first.id, { event: 'Started' })
    deliverChannelMessage(String(second.id), { event: 'Progress' })
    deliverChannelMessage(999_999, { event: 'Finished' })
    deliverChannelMessage(undefined, null)
    expect(a).toEqual([{ event: 'Started' }])
    expect(b).toEqual([])
    first.close()
    deliverChannelMessage(first.id, { event: 'Finished' })
    expect(a).toHaveLength(1)
    // The window's host calls the page through this one global.
    const global = (globalThis as { __quilloryChannel?: unknown }).__quilloryChannel
    expect(global).toBe(deliverChannelMessage)
  })
})
