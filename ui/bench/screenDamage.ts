// When a change reached the screen's pixels: the damage helper
// (bench/damage/damage.c, built by bench/window.sh) reports every drawing on
// the X screen's root window, and a figure measured in the page to the frame
// that showed it is carried on to the first such report after that frame.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { createInterface } from 'node:readline'
import type { WebDriver } from 'selenium-webdriver'

/** What `shown` in the page recorded of one figure, as wall-clock milliseconds. */
interface ScreenMark {
  start: number
  frame: number
}

export interface DamageLog {
  /** The figures since the last call, from their start to the pixels on the screen. */
  toScreen(driver: WebDriver): Promise<number[]>
  stop(): void
}

export async function watchDamage(): Promise<DamageLog> {
  const helper = process.env.QUILLORY_DAMAGE
  if (!helper) throw new Error('QUILLORY_DAMAGE names no damage helper: run the benchmark through bench/window.sh')
  const child: ChildProcessWithoutNullStreams = spawn(helper, [], { stdio: 'pipe' })
  const times: number[] = []
  const lines = createInterface({ input: child.stdout })
  await new Promise<void>((ready, fail) => {
    child.once('error', fail)
    child.once('exit', (code) => fail(new Error(`the damage helper ended (${code}) before it was ready`)))
    lines.on('line', (line) => {
      if (line === 'ready') ready()
      else times.push(Number(line))
    })
  })

  // The first report at or after `at`, waiting a while for one still on its way.
  async function reportAfter(at: number): Promise<number> {
    const until = Date.now() + 5_000
    for (;;) {
      const found = times.find((time) => time >= at)
      if (found !== undefined) return found
      if (Date.now() > until) return Number.NaN
      await new Promise((r) => setTimeout(r, 20))
    }
  }

  return {
    async toScreen(driver) {
      const marks = await driver.executeScript<ScreenMark[]>('return (window.__screenMarks ?? []).splice(0)')
      const figures: number[] = []
      for (const mark of marks) figures.push((await reportAfter(mark.frame)) - mark.start)
      return figures
    },
    stop() {
      child.stdin.end()
      child.kill()
    },
  }
}
