// Scripts the window benchmarks run inside the page, so every figure is
// measured there, from the event to the frame that painted its result.
import type { WebDriver } from 'selenium-webdriver'

/** Runs `script` (an async function body seeing `args`) in the page after `prelude`; its result or its error. */
export async function inWindow<T>(driver: WebDriver, prelude: string, script: string, ...args: unknown[]): Promise<T> {
  const answer = await driver.executeAsyncScript<{ ok: T } | { error: string }>(
    `const done = arguments[arguments.length - 1];
     const args = [...arguments].slice(0, -1);
     ${prelude}
     (async () => { ${script} })().then((ok) => done({ ok }), (e) => done({ error: String(e) }));`,
    ...args,
  )
  if ('error' in answer) throw new Error(answer.error)
  return answer.ok
}

// A frame is waited for through rAF and a task after it, so the DOM read then
// is the one that frame painted; `painted` gives the time the condition first held.
// `paintedSince` gives the same figure from `start`, and leaves the start and that
// frame's time for the screen's damage reports (bench/screenDamage.ts).
export const FRAMES = `
  let frameAt = 0;
  const frame = () => new Promise((r) => requestAnimationFrame((at) => { frameAt = at; setTimeout(r, 0); }));
  const painted = async (holds, what = 'what was expected') => {
    const start = performance.now();
    for (;;) {
      await frame();
      if (holds()) return performance.now();
      if (performance.now() - start > 120000) throw new Error('the page never showed ' + what);
    }
  };
  const paintedSince = async (start, holds, what) => {
    const end = await painted(holds, what);
    (window.__screenMarks ??= []).push({ start: performance.timeOrigin + start, frame: performance.timeOrigin + frameAt });
    return end - start;
  };
`

/**
 * Page-side reading of a long table that draws only the rows near the
 * viewport: `text(tr)` is a row's identifying text (the given JS function),
 * `firstShown(want)` holds when the table announces `want.total` rows and
 * draws `want.first` in order (or only `emptyText`), `covered()` when the drawn
 * rows leave no gap in the viewport of the scrolling page area and none of
 * them is still waiting for its data.
 */
export function tableProbe(rowText: string, emptyText: string): string {
  return `${FRAMES}
  const rows = () => document.querySelector('tbody:not([aria-hidden])')?.rows ?? [];
  const text = ${rowText};
  const counted = (want) => document.querySelector('table')?.getAttribute('aria-rowcount') === String(want.total + 1);
  const firstShown = (want) => {
    const shown = rows();
    if (!counted(want)) return false;
    if (want.total === 0) return shown.length === 1 && text(shown[0]) === ${JSON.stringify(emptyText)};
    if (shown.length === 0 || shown.length > want.total) return false;
    for (let i = 0; i < Math.min(shown.length, want.first.length); i++) if (text(shown[i]) !== want.first[i]) return false;
    return true;
  };
  const covered = () => {
    const shown = rows(), view = document.querySelector('main').getBoundingClientRect();
    if (shown.length === 0) return false;
    // A row whose screen is still being read is no row painted yet.
    for (const tr of shown) if (tr.hasAttribute('data-pending')) return false;
    const first = shown[0], last = shown[shown.length - 1];
    return (first.getBoundingClientRect().top <= view.top || first.getAttribute('aria-rowindex') === '2') &&
      (last.getBoundingClientRect().bottom >= view.bottom || last.getAttribute('aria-rowindex') === document.querySelector('table').getAttribute('aria-rowcount'));
  };
`
}
