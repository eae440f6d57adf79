// The new version's changes in the guide.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.


// The found update's version and notes (update_status, as text), asked whenever the section opens. Until they come,
// and without an update (or when the ask fails), the box says there is no list of changes, and why: a build without
// the update service (tesmir_update_status) has none to give.
export function startNewVersionChanges() {
  const section = document.getElementById('ts-sec-changes');
  const box = document.getElementById('tesmir-changes');
  if (!section || !box) return;
  const none = (why) => {
    const p = document.createElement('p');
    p.className = 'help';
    p.textContent = 'فهرست تغییراتی نیست: ' + why;
    box.replaceChildren(p);
  };
  none('نسخهٔ تازه‌ای پیدا نشده است.');
  async function draw() {
    let rec = null;
    let service = true;
    try {
      rec = await invoke('update_status', {});
      const s = await invoke('tesmir_update_status', {});
      service = !(s && s.service === false);
    } catch {
      // drawn as without an update
    }
    if (!rec || typeof rec !== 'object' || !rec.version) {
      none(service ? 'نسخهٔ تازه‌ای پیدا نشده است.' : 'این نسخه سرویس به‌روزرسانی ندارد.');
      return;
    }
    const head = document.createElement('b');
    head.textContent = 'نسخهٔ ' + String(rec.version);
    const notes = document.createElement('p');
    notes.className = 'help';
    notes.style.whiteSpace = 'pre-line';
    notes.textContent = String(rec.notes ?? '') || 'این نسخه فهرست تغییراتی همراه ندارد.';
    box.replaceChildren(head, notes);
  }
  section.addEventListener('toggle', () => {
    if (section.open) draw();
  });
}
