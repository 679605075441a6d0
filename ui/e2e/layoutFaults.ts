// What a user sees wrong in the window's layout, measured inside the page on
// what it shows at that moment: text drawn over other text or a control, a
// field squeezed to nothing, a page that scrolls sideways, a control that no
// scrolling brings into view.
import type { WebDriver } from 'selenium-webdriver'

/** The narrowest a text field may be, in its own font's em. */
export const MIN_FIELD_EMS = 4

// The open modal dialog is all the user can reach; without one, the page.
const FIND_FAULTS = `
const [minEms, within] = arguments;
const faults = [];
const [vw, vh] = [innerWidth, innerHeight];
const root = within ? document.querySelector(within) : document.querySelector('[role=dialog][aria-modal=true]') ?? document.body;
if (!root) return ['nothing matches ' + within];
const name = (el) => {
  const label = el.getAttribute('aria-label') || el.getAttribute('placeholder') || (el.innerText || el.value || '').trim().slice(0, 30);
  return el.tagName.toLowerCase() + (label ? ' "' + label.replace(/\\s+/g, ' ') + '"' : '');
};
const shown = (el) => {
  for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === 'none' || s.visibility === 'hidden' || s.opacity === '0') return false;
    // Text kept for screen readers only.
    if (s.position === 'absolute' && (s.clip !== 'auto' || s.clipPath !== 'none')) return false;
  }
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};

// 1. Sideways scroll: the window, the page area or anything inside them.
// A zoomed window's width is rounded to whole pixels.
if (document.documentElement.scrollWidth > vw + 1) faults.push('the window scrolls sideways: ' + document.documentElement.scrollWidth + ' px in ' + vw);
for (const el of root.querySelectorAll('*')) {
  const s = getComputedStyle(el);
  if (['auto', 'scroll'].includes(s.overflowX) && el.scrollWidth > el.clientWidth + 1 && shown(el))
    faults.push(name(el).slice(0, 40) + ' scrolls sideways: ' + el.scrollWidth + ' px in ' + el.clientWidth);
}

// 2. Text fields squeezed below a few characters.
const FIELDS = 'input:not([type=checkbox]):not([type=radio]):not([type=hidden]):not([type=file]):not([type=color]), select, textarea';
for (const el of root.querySelectorAll(FIELDS)) {
  if (!shown(el)) continue;
  const width = el.getBoundingClientRect().width;
  const em = parseFloat(getComputedStyle(el).fontSize);
  if (width < minEms * em) faults.push(name(el) + ' is ' + Math.round(width) + ' px wide, under ' + minEms + ' em of ' + em + ' px');
}

// 3. Text over text or over a control: every line of every text and every
// control's box, against every other not inside it.
const boxes = [];
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const owner = node.parentElement;
  if (!node.data.trim() || !owner || ['SCRIPT', 'STYLE', 'OPTION', 'TEXTAREA'].includes(owner.tagName) || !shown(owner)) continue;
  if (getComputedStyle(owner).color === 'rgba(0, 0, 0, 0)') continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const r of range.getClientRects()) if (r.width > 1 && r.height > 1) boxes.push({ owner, r, what: '"' + node.data.trim().slice(0, 30) + '"' });
}
for (const el of root.querySelectorAll('input, select, textarea, button, [role=combobox]'))
  if (shown(el) && !(el.type === 'checkbox' && el.offsetWidth <= 1)) boxes.push({ owner: el, r: el.getBoundingClientRect(), what: name(el) });
// Text running out of its card.
for (const { owner, r, what } of boxes) {
  const card = owner.closest('.card');
  if (!card || !what.startsWith('"')) continue;
  const c = card.getBoundingClientRect(), s = getComputedStyle(card);
  const out = Math.max(r.right - (c.right - parseFloat(s.paddingRight)), c.left + parseFloat(s.paddingLeft) - r.left);
  if (out > 1) faults.push(what + ' runs out of its card by ' + Math.round(out) + ' px');
}
// Glyph boxes of lines set close together touch; a real overlap covers more.
const overlap = (a, b) => {
  const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return w > 2 && h > 0.25 * Math.min(a.height, b.height);
};
for (let i = 0; i < boxes.length; i++)
  for (let j = i + 1; j < boxes.length; j++) {
    const [a, b] = [boxes[i], boxes[j]];
    if (a.owner === b.owner || a.owner.contains(b.owner) || b.owner.contains(a.owner)) continue;
    if (overlap(a.r, b.r)) faults.push(a.what + ' overlaps ' + b.what);
  }

// 4. Every control reachable: scrolled to, it lies in the window, on top.
const CONTROLS = 'a[href], button, input:not([type=hidden]), select, textarea, [tabindex]:not([tabindex="-1"])';
for (const el of root.querySelectorAll(CONTROLS)) {
  if (!shown(el)) continue;
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const r = el.getBoundingClientRect();
  const inside = r.left >= -1 && r.right <= vw + 1 && (r.height > vh || (r.top >= -1 && r.bottom <= vh + 1));
  // A link wrapped over lines is hit on its first.
  const first = el.getClientRects()[0] ?? r;
  const x = Math.min(Math.max(first.left + first.width / 2, 0), vw - 1), y = Math.min(Math.max(first.top + Math.min(first.height, vh) / 2, 0), vh - 1);
  const hit = document.elementFromPoint(x, y);
  const onTop = hit && (el.contains(hit) || hit.contains(el) && hit.tagName === 'LABEL' || (el.labels && [...el.labels].some((l) => l.contains(hit))));
  if (!inside) faults.push(name(el) + ' lies outside the window when scrolled to: ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
  else if (!onTop) faults.push(name(el) + ' is covered by ' + (hit ? name(hit) : 'nothing'));
}
for (const el of document.querySelectorAll('*')) if (el.scrollTop || el.scrollLeft) el.scrollTo(0, 0);
return [...new Set(faults)];`

/** One line for each fault in what the window shows now, or in the part of it `within` selects. */
export function layoutFaults(driver: WebDriver, within?: string): Promise<string[]> {
  return driver.executeScript<string[]>(FIND_FAULTS, MIN_FIELD_EMS, within ?? null)
}
