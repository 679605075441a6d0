// A face the host cannot hand out stops the print before anything is drawn,
// with what the host said; the next print asks for it again.
import { afterAll, expect, it } from 'vitest'
import { checkData } from '../../test/checkFixtures'
import { freshRun, stopRuns } from '../../test/freshRun'

afterAll(stopRuns)

it('fails the print with the host\'s reason when a face cannot be read, and reads it on the next print', async () => {
  const { host } = await freshRun()
  const fonts = await import('./textFonts')
  const { unprintableText } = await import('../checks/renderCheck')
  const { setTransport: setRunTransport } = await import('../core/host')
  const encoder = new TextEncoder()
  let broken = true
  // The real host refuses a style it has no face of: the bold face asked for so stands for one it cannot read.
  setRunTransport((command, headers, body) => {
    const asked = command === 'text_font' && broken && new TextDecoder().decode(body).includes('"bold"')
    return host.transport(command, headers, asked ? encoder.encode(JSON.stringify({ style: 'bolder' })) : body)
  })

  const reported = 'What the system reported: no text font of the style "bolder": normal, bold or italic'
  await expect(fonts.loadTextFonts()).rejects.toThrow(`${fonts.TEXT_FONTS_UNREADABLE} ${reported}`)
  const check = checkData({ payee: 'Nguyễn Văn An' })
  await expect(unprintableText([check])).rejects.toThrow(fonts.TEXT_FONTS_UNREADABLE)
  expect(fonts.hasGlyph('bold', 'ễ')).toBe(false)

  broken = false
  await fonts.loadTextFonts()
  expect(fonts.hasGlyph('bold', 'ễ')).toBe(true)
  expect(await unprintableText([check])).toBeNull()
})
