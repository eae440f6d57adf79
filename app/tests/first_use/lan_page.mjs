// The LAN page of the running program in Chromium: opens the address given and waits until its list shows at least
// `want` different texts among the expected translations. Prints the translations seen; exits 0 when enough came
// within the time limit, 1 otherwise.
//   node lan_page.mjs <address> <want> <translation>...
import { launchBrowser } from '../page_host/harness.mjs';

const [address, wantText, ...expected] = process.argv.slice(2);
const want = Number(wantText);
const browser = await launchBrowser();
let seen = [];
try {
  const page = await browser.newPage();
  await page.goto(address);
  const deadline = Date.now() + 120000;
  while (Date.now() < deadline) {
    const shown = await page.$$eval('#list .line .tr', (els) => els.map((e) => e.textContent));
    seen = expected.filter((t) => shown.includes(t));
    if (seen.length >= want) break;
    await new Promise((r) => setTimeout(r, 500));
  }
} finally {
  await browser.close();
}
console.log('lan page shows: ' + JSON.stringify(seen));
process.exit(seen.length >= want ? 0 : 1);
