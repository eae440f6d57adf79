// A headless Chromium of its own, driven over the DevTools pipe. Playwright keeps every page it drives shown and
// focused (its focus emulation), so a test that needs a page really hidden (another tab of its window in front)
// drives the browser itself:
//
//   const b = await startChromium();
//   const tab = await b.open();                       // about:blank in a window of its own
//   await tab.send('Page.addScriptToEvaluateOnNewDocument', {source});
//   await tab.goto('data:text/html,...');
//   await tab.cover();                                // another tab of the same window in front
//   const v = await tab.evaluate('document.visibilityState');
//   await b.close();
//
// Every wait is bounded; a command that gets no answer fails the test instead of hanging it.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

const LIMIT = 30000;

export async function startChromium() {
  const dir = mkdtempSync(join(tmpdir(), 'qv-chromium-'));
  const child = spawn(process.env.QV_CHROMIUM || '/usr/bin/chromium',
    ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--remote-debugging-pipe', '--user-data-dir=' + dir,
      'about:blank'],
    {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
  const [, , , toBrowser, fromBrowser] = child.stdio;
  const waiting = new Map();
  let next = 0;
  let buffered = '';
  fromBrowser.on('data', (bytes) => {
    buffered += bytes.toString();
    for (let end; (end = buffered.indexOf('\0')) >= 0;) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const w = waiting.get(message.id);
      if (!w) continue;
      waiting.delete(message.id);
      if (message.error) w.reject(new Error(`${w.method}: ${message.error.message}`));
      else w.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++next;
    const timer = setTimeout(() => {
      waiting.delete(id);
      reject(new Error(`${method}: no answer`));
    }, LIMIT);
    waiting.set(id, {method, resolve: (v) => (clearTimeout(timer), resolve(v)),
      reject: (e) => (clearTimeout(timer), reject(e))});
    toBrowser.write(JSON.stringify({id, method, params, sessionId}) + '\0');
  });

  const tab = (targetId, sessionId) => {
    const t = {
      targetId,
      send: (method, params) => send(method, params, sessionId),
      async evaluate(expression) {
        const r = await t.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
        if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
        return r.result.value;
      },
      async until(expression, what = expression) {
        for (const end = Date.now() + LIMIT; Date.now() < end;) {
          if (await t.evaluate(expression)) return;
          await new Promise((r) => setTimeout(r, 20));
        }
        throw new Error('waited in vain for ' + what);
      },
      async goto(url) {
        await t.send('Page.navigate', {url});
        await t.until(`location.href === ${JSON.stringify(url)} && document.readyState === 'complete'`, 'the page');
      },
      // Opens another tab in this tab's window, in front of it.
      async cover() {
        const {windowId} = await send('Browser.getWindowForTarget', {targetId});
        const other = await send('Target.createTarget', {url: 'about:blank', newWindow: false, windowId});
        return other.targetId;
      },
    };
    return t;
  };

  return {
    async open() {
      const {targetId} = await send('Target.createTarget', {url: 'about:blank', newWindow: true});
      const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
      const t = tab(targetId, sessionId);
      await t.send('Page.enable');
      return t;
    },
    async close() {
      await send('Browser.close').catch(() => {});
      await new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        const timer = setTimeout(() => (child.kill('SIGKILL'), resolve()), 5000);
        child.once('exit', () => (clearTimeout(timer), resolve()));
      });
      rmSync(dir, {recursive: true, force: true});
    },
  };
}
