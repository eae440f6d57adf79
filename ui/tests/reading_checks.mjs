// What a reader of a right-to-left page meets, measured in the page (each function runs there through
// page.evaluate and returns one line per fault, naming the element):
//   gapFaults(scope)    a label's text less than 6 px from a control on its line (the browser's own margin around a
//                       box is not counted on: WebKit draws it narrower than Chromium), a control less than 4 px from
//                       another control (buttons of one segmented group aside), a label's text that touches another's;
//   fitFaults(scope)    a control narrower than its text (a cut select, with room for the widest arrow the browsers
//                       draw, button or field, a squeezed slider, a button whose few words wrap one a line) and a
//                       left-to-right value shown from its end;
//   digitFaults(scope)  Latin digits, or a Latin unit after Persian digits, in the page's own text (values the user
//                       typed or copies, isolated or marked left to right, are theirs and not counted).
//   loneFaults(scope)   a checkbox or radio standing alone on its line, its label's text starting on a line below it,
//                       and a label's text after its field (a unit) pushed onto a line of its own under the field;
//   reachFaults({scope, most})  a checkbox or radio farther than `most` px across from its label's text on its line.
// `scope` is a selector list; only what shows is measured.

export function gapFaults(scope) {
  const out = [];
  const shown = (e) => {
    if (!e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && !e.closest('details:not([open]) > :not(summary)');
  };
  const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.dataset?.key ? `[${e.dataset.key}]` : '');
  const roots = [...document.querySelectorAll(scope)].filter(shown);
  const rootOf = (e) => roots.find((r) => r.contains(e));
  const controls = roots.flatMap((r) => [...r.querySelectorAll('input:not([type=hidden]), select, textarea, button')]).filter(shown);
  const runs = [];
  for (const root of roots) {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) {
      const p = n.parentElement;
      if (!p || p.closest('button, select, option, textarea, script, style, .tag') || !shown(p)) continue;
      const from = n.data.search(/\S/);
      if (from < 0) continue;
      const to = n.data.length - /\s*$/.exec(n.data)[0].length;
      const range = document.createRange();
      range.setStart(n, from);
      range.setEnd(n, to);
      for (const box of range.getClientRects()) {
        if (box.width > 0 && box.height > 0) runs.push({text: n.data.trim(), box, label: p.closest('label'), el: p, root});
      }
    }
  }
  const sameLine = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5 * Math.min(a.height, b.height);
  const gap = (a, b) => Math.max(a.left - b.right, b.left - a.right);
  // A box's gap counts from the box the browser draws: the margin a browser gives it by itself is taken off.
  const drawn = (c) => {
    const r = c.getBoundingClientRect();
    if (c.type !== 'checkbox' && c.type !== 'radio') return r;
    const cs = getComputedStyle(c);
    const own = (side) => (c.style[side] ? 0 : parseFloat(cs[side]) || 0);
    const left = r.left - own('marginLeft');
    const right = r.right + own('marginRight');
    return {left, right, top: r.top, bottom: r.bottom, width: right - left, height: r.height};
  };
  // Buttons that form one control (a segmented switch, the rail, a tab strip) stand together on purpose.
  const GROUP = '.ts-seg, .pl-tabs, .modes, #rail, [role=tablist], .ask-buttons, .handle';
  const seen = new Set();
  for (let i = 0; i < controls.length; i++) {
    const a = controls[i];
    const ra = a.getBoundingClientRect();
    if (!ra.width || !ra.height || a.closest(GROUP)) continue;
    for (let j = i + 1; j < controls.length; j++) {
      const b = controls[j];
      const rb = b.getBoundingClientRect();
      if (!rb.width || !rb.height || rootOf(a) !== rootOf(b) || !sameLine(ra, rb) || a.contains(b) || b.contains(a)) continue;
      const g = gap(ra, rb);
      if (g < 4 && g > -Math.min(ra.width, rb.width)) out.push(`${name(a)} ${Math.round(g)} px from ${name(b)} "${(b.textContent || '').trim().slice(0, 20)}"`);
    }
  }
  for (const c of controls) {
    const cr = drawn(c);
    if (!cr.width || !cr.height) continue;
    for (const r of runs) {
      if (!sameLine(cr, r.box) || c.contains(r.el) || rootOf(c) !== r.root) continue;
      const g = gap(cr, r.box);
      if (g < 6 && g > -Math.min(cr.width, r.box.width)) {
        const line = `${name(c)} ${Math.round(g)} px from "${r.text.slice(0, 24)}"`;
        if (!seen.has(line)) out.push(line);
        seen.add(line);
      }
    }
  }
  for (let i = 0; i < runs.length; i++) {
    for (let j = i + 1; j < runs.length; j++) {
      const [a, b] = [runs[i], runs[j]];
      if (a.label === b.label || a.root !== b.root || !sameLine(a.box, b.box)) continue;
      const g = gap(a.box, b.box);
      if (g < 6 && g > -Math.min(a.box.width, b.box.width)) out.push(`"${a.text.slice(0, 24)}" ${Math.round(g)} px from "${b.text.slice(0, 24)}"`);
    }
  }
  return out;
}

export function fitFaults(scope) {
  const out = [];
  const shown = (e) => {
    if (!e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && !e.closest('details:not([open]) > :not(summary)');
  };
  const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.dataset?.key ? `[${e.dataset.key}]` : '') +
    (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '');
  // A text's width in the control's font, measured on a copy laid out beside the control (its direction too).
  const textWidth = (e, text) => {
    const cs = getComputedStyle(e);
    const probe = document.createElement('span');
    Object.assign(probe.style, {position: 'absolute', visibility: 'hidden', whiteSpace: 'pre', font: cs.font,
      letterSpacing: cs.letterSpacing, direction: cs.direction});
    probe.textContent = text;
    e.parentElement.append(probe);
    const w = probe.getBoundingClientRect().width;
    probe.remove();
    return w;
  };
  // Whether a select has the width the browser gives it by itself (its page sets none that it keeps to).
  const ownWidth = (e) => {
    const copy = e.cloneNode(true);
    copy.removeAttribute('id');
    copy.style.cssText += ';width:auto!important;min-width:0!important;max-width:none!important;flex:none!important;' +
      'position:absolute!important;visibility:hidden!important';
    e.parentElement.append(copy);
    const own = copy.getBoundingClientRect().width;
    copy.remove();
    return Math.abs(own - e.getBoundingClientRect().width) < 1;
  };
  const inner = (e) => {
    const cs = getComputedStyle(e);
    return e.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  };
  const lines = (e) => {
    const r = document.createRange();
    r.selectNodeContents(e);
    return new Set([...r.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top))).size;
  };
  const LTR_START = /^[\s\u2066-\u2069]*[A-Za-z0-9]/;
  for (const root of [...document.querySelectorAll(scope)].filter(shown)) {
    for (const c of root.querySelectorAll('select, button, input, textarea')) {
      if (!shown(c) || c.type === 'hidden') continue;
      const r = c.getBoundingClientRect();
      if (!r.width) continue;
      if (c.tagName === 'SELECT') {
        const text = c.selectedOptions[0]?.textContent ?? '';
        // The arrow takes part of the box beside the padding: about 20 px in Chromium, about 30 px in WebKitGTK, whose
        // menu list the main window is drawn with. A select as wide as the browser makes it by itself holds its
        // options beside that browser's own arrow; one the page sizes must leave room for the wider arrow.
        if (text && !ownWidth(c) && textWidth(c, text) > inner(c) - 30) out.push(`${name(c)} cuts "${text.slice(0, 30)}"`);
      } else if (c.tagName === 'BUTTON') {
        const text = c.textContent.trim();
        if (c.scrollWidth > c.clientWidth + 1) out.push(`${name(c)} cuts "${text.slice(0, 30)}"`);
        else if (text && lines(c) > 1 && lines(c) >= text.split(/\s+/).length) out.push(`${name(c)} wraps "${text.slice(0, 30)}" one word a line`);
      } else if (c.type === 'range') {
        if (r.width < 80) out.push(`${name(c)} is ${Math.round(r.width)} px wide`);
      } else if (c.type !== 'checkbox' && c.type !== 'radio' && c.type !== 'color' && c.type !== 'file') {
        const v = c.value;
        if (!v) continue;
        const over = textWidth(c, v) > inner(c) + 1;
        if (over && c.readOnly) out.push(`${name(c)} cuts "${v.slice(0, 30)}"`);
        if (over && LTR_START.test(v) && getComputedStyle(c).direction === 'rtl') out.push(`${name(c)} shows "${v.slice(0, 30)}" from its end`);
      }
    }
  }
  return out;
}

export function digitFaults(scope) {
  const out = [];
  const shown = (e) => {
    if (!e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && !e.closest('details:not([open]) > :not(summary)');
  };
  // Names that hold digits (PS5, 4K, H.264, 1080p, Win32) are names; a number of its own is not.
  const fault = (text) => {
    let s = text;
    for (let prev = ''; prev !== s;) [prev, s] = [s, s.replace(/[\u2066-\u2068][^\u2066-\u2069]*\u2069/g, ' ')];
    s = s.replace(/[A-Za-z]+[-.]?[0-9][0-9A-Za-z.]*|[0-9]+[A-Za-z][0-9A-Za-z]*/g, (w) => (/^v?\d+\.\d+\.\d+$/.test(w) ? w : ' '));
    if (/[0-9]/.test(s)) return true;
    return /[\u06f0-\u06f9]\s*(ms|s|fps|px|MB|GB|KB)\b|\b(ms|fps)\s*[\u06f0-\u06f9]/.test(s);
  };
  const mine = (e) => e.closest('[dir="ltr"], .ltr, code, kbd, input, textarea, script, style, #status-text, .xbox-code');
  for (const root of [...document.querySelectorAll(scope)].filter(shown)) {
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) {
      const p = n.parentElement;
      if (!p || !n.data.trim() || mine(p) || p.closest('select') || !shown(p)) continue;
      if (fault(n.data)) out.push(`${p.tagName.toLowerCase()}${p.id ? '#' + p.id : ''}: "${n.data.trim().slice(0, 60)}"`);
    }
    for (const s of root.querySelectorAll('select')) {
      const text = s.selectedOptions[0]?.textContent ?? '';
      if (shown(s) && !mine(s.parentElement) && fault(text)) out.push(`select${s.id ? '#' + s.id : ''}: "${text.slice(0, 60)}"`);
    }
    // Number boxes: the browser's own and the text fields that stand for them (a port or a code, typed as written, is
    // a numeric text field and stays as typed).
    for (const i of root.querySelectorAll('input[type=number], input[inputmode=decimal]')) {
      if (shown(i) && /[0-9]/.test(i.value)) out.push(`input[${i.dataset.key ?? i.id}] shows "${i.value}"`);
    }
  }
  return out;
}

export function loneFaults(scope) {
  const out = [];
  const shown = (e) => {
    if (!e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && !e.closest('details:not([open]) > :not(summary)');
  };
  for (const root of [...document.querySelectorAll(scope)].filter(shown)) {
    for (const box of root.querySelectorAll('input[type=checkbox], input[type=radio]')) {
      if (!shown(box)) continue;
      const label = box.closest('label') || (box.id && document.querySelector(`label[for="${CSS.escape(box.id)}"]`));
      if (!label) continue;
      const b = box.getBoundingClientRect();
      if (!b.width || !b.height) continue;
      // The first line of the label's own text, in reading order.
      let first = null;
      let text = '';
      const walk = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
      for (let n; !first && (n = walk.nextNode());) {
        if (!n.data.trim() || n.parentElement.closest('select, button, textarea')) continue;
        const r = document.createRange();
        r.selectNodeContents(n);
        first = [...r.getClientRects()].find((x) => x.width > 0) ?? null;
        text = n.data.trim();
      }
      if (first && first.top >= b.bottom - 1) out.push(`input[${box.dataset.key ?? box.dataset.style ?? box.id ?? ''}] alone above "${text.slice(0, 30)}"`);
    }
    // The text a label has after its last field (a unit after its number) stays on the field's line.
    for (const label of root.querySelectorAll('label')) {
      const fields = [...label.querySelectorAll('input:not([type=hidden]):not([type=checkbox]):not([type=radio]), select, textarea')]
        .filter((f) => shown(f) && f.getBoundingClientRect().width);
      const last = fields.at(-1);
      if (!last) continue;
      const f = last.getBoundingClientRect();
      const walk = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
      for (let n; (n = walk.nextNode());) {
        if (!n.data.trim() || !(last.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING) || !shown(n.parentElement)) continue;
        const r = document.createRange();
        r.selectNodeContents(n);
        const at = [...r.getClientRects()].find((x) => x.width > 0);
        if (at && at.top >= f.bottom - 1) out.push(`"${n.data.trim().slice(0, 30)}" alone under input[${last.dataset.key ?? last.dataset.styleNum ?? last.dataset.style ?? last.id ?? ''}]`);
      }
    }
  }
  return out;
}

export function reachFaults({scope, most}) {
  const out = [];
  const shown = (e) => {
    if (!e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && !e.closest('details:not([open]) > :not(summary)');
  };
  for (const root of [...document.querySelectorAll(scope)].filter(shown)) {
    for (const box of root.querySelectorAll('input[type=checkbox], input[type=radio]')) {
      if (!shown(box)) continue;
      const label = box.closest('label') || (box.id && document.querySelector(`label[for="${CSS.escape(box.id)}"]`));
      const b = box.getBoundingClientRect();
      if (!label || !b.width || !b.height) continue;
      // The nearest of the label's own text on the box's line.
      let near = Infinity;
      let text = '';
      const walk = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
      for (let n; (n = walk.nextNode());) {
        if (!n.data.trim() || n.parentElement.closest('select, button, textarea')) continue;
        const r = document.createRange();
        r.selectNodeContents(n);
        for (const x of r.getClientRects()) {
          if (!x.width || Math.min(x.bottom, b.bottom) - Math.max(x.top, b.top) <= 0) continue;
          const d = Math.max(x.left - b.right, b.left - x.right, 0);
          if (d < near) [near, text] = [d, n.data.trim()];
        }
      }
      if (near !== Infinity && near > most) {
        out.push(`input[${box.dataset.key ?? box.dataset.what ?? box.id ?? ''}] ${Math.round(near)} px from "${text.slice(0, 30)}"`);
      }
    }
  }
  return out;
}
