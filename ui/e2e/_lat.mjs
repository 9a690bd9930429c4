import { Key } from 'selenium-webdriver';
import { startPad, tempDataDir, removeDir, waitFor } from './harness.mjs';
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
function bigTab(id, bytes, marks) {
  const line = 'const value = compute(alpha, "beta", 42); // a comment that makes the line longer\n';
  const document = line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
  const step = Math.floor(bytes / Math.max(1, marks));
  return { id, title: id, document, highlights: Array.from({ length: marks }, (_, i) => ({ from: i * step, to: i * step + 5, className: 'cm-hljs-keyword' })) };
}
const d = tempDataDir();
const pad = await startPad(d);
const { driver } = pad;
try {
  for (const [bytes, marks] of [[10000, 0], [1 << 20, 0], [1 << 20, 5000]]) {
    await pad.command('set_workspace', { workspace: { tabs: [bigTab('big', bytes, marks)], activeTabId: 'big' } });
    await driver.navigate().refresh();
    await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), { what: 'editor' });
    await driver.executeScript(`window.__latency = []; window.__work = [];
      document.addEventListener('keydown', (event) => { const start = event.timeStamp;
        setTimeout(() => window.__work.push(performance.now() - start), 0);
        requestAnimationFrame(() => window.__latency.push(performance.now() - start)); }, true);
      document.querySelector('.cm-content').focus();`);
    for (let i = 0; i < 40; i++) await driver.actions().sendKeys('x').perform();
    await new Promise((r) => setTimeout(r, 500));
    const lat = await driver.executeScript('return window.__latency');
    const work = await driver.executeScript('return window.__work');
    console.log(bytes, marks, 'frame', median(lat).toFixed(1), 'task', median(work).toFixed(1));
  }
} finally { await pad.quit(); removeDir(d); }
