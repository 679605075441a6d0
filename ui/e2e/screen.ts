// A screen of its own for a window: an X server of the given size, for what
// the program does on a small or high-density monitor.
import { spawn } from 'node:child_process'
import { E2E_WAIT_LIMIT_MS } from '../test/limits'

export interface Screen {
  /** The DISPLAY value of the screen. */
  display: string
  stop(): Promise<void>
}

export async function startScreen(width: number, height: number): Promise<Screen> {
  const server = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x24`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const number = await new Promise<string>((found, failed) => {
    let said = ''
    const timer = setTimeout(() => failed(new Error('the X server did not start')), E2E_WAIT_LIMIT_MS)
    server.stdout.on('data', (chunk) => {
      said += chunk
      if (said.includes('\n')) {
        clearTimeout(timer)
        found(said.trim())
      }
    })
    server.once('exit', (code) => {
      clearTimeout(timer)
      failed(new Error(`the X server ended with ${code}`))
    })
  })
  return {
    display: `:${number}`,
    async stop() {
      if (server.exitCode !== null || server.signalCode !== null) return
      const ended = new Promise((done) => server.once('exit', done))
      server.kill('SIGTERM')
      await ended
    },
  }
}
