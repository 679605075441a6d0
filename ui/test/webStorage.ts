// Every test file gets a working localStorage and sessionStorage of its own,
// kept in memory, whatever the Node.js: from Node.js 25 on, Node's own global
// localStorage is undefined without --localstorage-file and hides the one the
// DOM environment brings.
class MemoryStorage {
  readonly #items = new Map<string, string>()

  get length(): number {
    return this.#items.size
  }

  key(index: number): string | null {
    return [...this.#items.keys()][index] ?? null
  }

  getItem(key: string): string | null {
    return this.#items.get(String(key)) ?? null
  }

  setItem(key: string, value: string): void {
    this.#items.set(String(key), String(value))
  }

  removeItem(key: string): void {
    this.#items.delete(String(key))
  }

  clear(): void {
    this.#items.clear()
  }
}

for (const name of ['localStorage', 'sessionStorage'] as const)
  Object.defineProperty(globalThis, name, { value: new MemoryStorage() as Storage, configurable: true, writable: true })
