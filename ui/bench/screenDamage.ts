// When a change reached the screen's pixels: the damage helper
// (bench/damage/damage.c, built by bench/window.sh) reports every drawing on
// the X screen's root window, and a figure measured in the page to the frame
// that showed it is carried on to the first such report after that frame.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { createInterface } from 'node:readline'
import type { WebDriver } from 'selenium-webdriver'
import { stats } from './contactBook'

/** What `paintedSince` in the page recorded of one figure, as wall-clock milliseconds. */
interface ScreenMark {
  start: number
  frame: number
}

/** Figures to the painted frame and, beside them, to the pixels on the screen. */
export interface Figures {
  frame: number[]
  screen: number[]
}

export const figures = (): Figures => ({ frame: [], screen: [] })

/** "to the frame median …" and under it "to the screen median …"; the first of each apart when `first` is set. */
export function bothFigures({ frame, screen }: Figures, unit: string, first = false): string {
  const line = (times: number[]) => (first ? `first ${times[0].toFixed(0)} ms, then ${stats(times.slice(1), unit)}` : stats(times, unit))
  return `to the frame ${line(frame)}\n      to the screen ${line(screen)}`
}

export interface DamageLog {
  /** The figures since the last call, from their start to the pixels on the screen. */
  toScreen(driver: WebDriver): Promise<number[]>
  /**
   * Runs an in-page measurement whose figures come from `paintedSince` and adds them
   * to `into`, each to its frame and to the screen, `drop` of them left out at the end.
   */
  measure(driver: WebDriver, into: Figures, run: () => Promise<number | number[]>, drop?: number): Promise<void>
  /** Runs an in-page step that is not measured, dropping its marks. */
  unmeasured<T>(driver: WebDriver, run: () => Promise<T>): Promise<T>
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

  async function toScreen(driver: WebDriver): Promise<number[]> {
    const marks = await driver.executeScript<ScreenMark[]>('return (window.__screenMarks ?? []).splice(0)')
    const figures: number[] = []
    for (const mark of marks) figures.push((await reportAfter(mark.frame)) - mark.start)
    return figures
  }

  return {
    toScreen,
    async measure(driver, into, run, drop = 0) {
      const frame = [await run()].flat()
      const screen = await toScreen(driver)
      into.frame.push(...frame.slice(0, frame.length - drop))
      into.screen.push(...screen.slice(0, screen.length - drop))
    },
    async unmeasured(driver, run) {
      const result = await run()
      await driver.executeScript('(window.__screenMarks ?? []).splice(0)')
      return result
    },
    stop() {
      child.stdin.end()
      child.kill()
    },
  }
}
