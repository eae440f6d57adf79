// The guide's two tabs and its sections.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.


export function startGuideTabs() {
  const $ = (id) => document.getElementById(id);
  const guide = $('tab-guide');
  const tabs = guide ? [...guide.querySelectorAll('.ts-gtab')] : [];
  if (!guide || !tabs.length) return;
  const APP = new Set(['ts-sec-account', 'ts-sec-support', 'ts-sec-poll', 'ts-sec-update', 'ts-sec-changes']);
  const sections = () => [...document.querySelectorAll('details.ts-sec')];
  const tabOf = (sec) => (APP.has(sec.id) ? 'app' : 'help');

  function choose(name) {
    for (const b of tabs) b.classList.toggle('on', b.dataset.gtab === name);
    for (const s of sections()) s.hidden = tabOf(s) !== name;
    for (const b of document.querySelectorAll('.ts-in-app')) b.hidden = name !== 'app';
    for (const b of document.querySelectorAll('.ts-in-help')) b.hidden = name !== 'help';
    const ver = $('tesmir-about-ver');
    const app = $('app-version');
    if (ver && app) ver.textContent = app.textContent.replace(/^[vV]/, '');
  }
  for (const b of tabs) b.onclick = () => choose(b.dataset.gtab);

  // One section open at a time; an opened section brings its tab along and scrolls to the top.
  for (const s of sections()) {
    s.addEventListener('toggle', () => {
      if (!s.open) return;
      if (s.hidden) choose(tabOf(s));
      for (const o of sections()) if (o !== s && o.open) o.open = false;
      requestAnimationFrame(() => requestAnimationFrame(() => s.scrollIntoView({behavior: 'smooth', block: 'start'})));
    });
  }

  choose('app');
  setTimeout(() => choose(tabs.find((b) => b.classList.contains('on'))?.dataset.gtab || 'app'), 1500);
}
