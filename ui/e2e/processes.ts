// What the kernel says of the program's processes: its children, their state,
// names and namespaces.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs'

// A process started from any of its threads is a child of that thread: every thread's list counts.
export function children(pid: number): number[] {
  let threads: string[]
  try {
    threads = readdirSync(`/proc/${pid}/task`)
  } catch {
    return []
  }
  return threads.flatMap((thread) => {
    try {
      return readFileSync(`/proc/${pid}/task/${thread}/children`, 'utf8').split(' ').filter(Boolean).map(Number)
    } catch {
      return []
    }
  })
}

export function descendants(pid: number): number[] {
  return children(pid).flatMap((child) => [child, ...descendants(child)])
}

/** The state letter of /proc/{pid}/stat (R, S, D, T, Z, …), or 'gone'. */
export function state(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0]
  } catch {
    return 'gone'
  }
}

export function comm(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
  } catch {
    return ''
  }
}

/** The web content processes under the program `host` (the kernel cuts their name to 15 letters). */
export const webProcesses = (host: number) => descendants(host).filter((pid) => comm(pid) === 'WebKitWebProces')

export const namespace = (pid: number, kind: string) => readlinkSync(`/proc/${pid}/ns/${kind}`)
