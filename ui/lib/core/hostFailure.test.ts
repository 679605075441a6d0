// How a failing answer reaches the caller: a coded one as a value, any other as its text.
import { describe, expect, it } from 'vitest'
import { rejection } from '../../test/rejection'
import { invoke, setTransport } from './host'

const encoder = new TextEncoder()

describe('a failing answer', () => {
  it.each([
    ['a coded failure', 'application/json', '{"code":"unverified","message":"the signature does not match"}', { code: 'unverified', message: 'the signature does not match' }],
    ['a plain text', 'text/plain; charset=utf-8', 'forbidden path: /x', 'forbidden path: /x'],
    ['JSON without a code', 'application/json', '{"message":"half"}', '{"message":"half"}'],
    ['JSON that does not parse', 'application/json', '{"code":', '{"code":'],
  ])('rejects with %s as the host gave it', async (_, contentType, body, rejected) => {
    setTransport(async () => ({ ok: false, contentType, body: encoder.encode(body) }))
    expect(await rejection(invoke('plugin:updater|check'))).toEqual(rejected)
  })
})
