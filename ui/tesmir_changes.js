// The new version's changes in the guide.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.


// The found update's version and notes (update_status, as text), asked whenever the section opens;
// without an update (or when the ask fails) the line that says they come here.
export function startNewVersionChanges() {
  const section = document.getElementById('ts-sec-changes');
  const box = document.getElementById('tesmir-changes');
  if (!section || !box) return;
  async function draw() {
    let rec = null;
    try {
      rec = await invoke('update_status', {});
    } catch {
      // drawn as without an update
    }
    if (!rec || typeof rec !== 'object' || !rec.version) {
      box.textContent = 'تغییرات نسخهٔ تازه، وقتی آمد، همین‌جا نوشته می‌شود.';
      return;
    }
    const head = document.createElement('b');
    head.textContent = 'نسخهٔ ' + String(rec.version);
    const notes = document.createElement('p');
    notes.className = 'help';
    notes.style.whiteSpace = 'pre-line';
    notes.textContent = String(rec.notes ?? '');
    box.replaceChildren(head, notes);
  }
  section.addEventListener('toggle', () => {
    if (section.open) draw();
  });
}
