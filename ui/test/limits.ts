// How long a test or a wait may last before it is taken for hung. No test is
// timed: a slow or busy machine (two cores, another build beside it) may take
// many times longer than a quiet one, so these are far above what any test
// needs. A wait inside a test gives up before the test does, so its failure
// names what it waited for.

/** Per Vitest test and hook (vite.config.ts). */
export const TEST_LIMIT_MS = 60_000
/** A Vitest test that moves a body the size of a large backup through the host and back. */
export const LARGE_BODY_TEST_LIMIT_MS = 300_000
/** One wait inside a Vitest test. */
export const WAIT_LIMIT_MS = 45_000

/** Per end-to-end test and hook (e2e/vitest.config.ts). */
export const E2E_TEST_LIMIT_MS = 300_000
/** One wait in the real window: an element, a text, a process, a script. */
export const E2E_WAIT_LIMIT_MS = 120_000
