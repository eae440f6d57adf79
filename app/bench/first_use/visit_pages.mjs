// A user's look at the program's pages during the first-use benchmark: opens each address given in Chromium, leaves
// it open for 15 s (the pages follow the live lines meanwhile), scrolls the LAN page's list once and closes it.
// Exits 0 when every page loaded, 1 otherwise.
//   node visit_pages.mjs <address>...
import { launchBrowser } from '../../tests/page_host/harness.mjs';

const addresses = process.argv.slice(2);
const browser = await launchBrowser();
let failed = 0;
try {
  await Promise.all(
    addresses.map(async (address) => {
      const page = await browser.newPage();
      try {
        const answer = await page.goto(address);
        if (!answer || !answer.ok()) throw new Error(`${address}: ${answer ? answer.status() : 'no answer'}`);
        await new Promise((r) => setTimeout(r, 7500));
        await page.mouse.wheel(0, -600);
        await new Promise((r) => setTimeout(r, 7500));
      } catch (e) {
        console.error(String(e));
        ++failed;
      } finally {
        await page.close();
      }
    }),
  );
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
