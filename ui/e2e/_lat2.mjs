import { startPad, tempDataDir, removeDir, waitFor } from './harness.mjs';
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const d = tempDataDir();
const pad = await startPad(d);
const { driver } = pad;
try {
  await driver.executeScript(`document.body.innerHTML = '<textarea id="t" style="position:fixed;inset:0;width:100%;height:100%"></textarea>';
    window.__latency = []; window.__work = []; window.__raf = [];
    document.addEventListener('keydown', (event) => { const start = event.timeStamp;
      setTimeout(() => window.__work.push(performance.now() - start), 0);
      requestAnimationFrame(() => window.__latency.push(performance.now() - start)); }, true);
    let last = performance.now(); const tick = () => { const n = performance.now(); window.__raf.push(n - last); last = n; if (window.__raf.length < 200) requestAnimationFrame(tick); }; requestAnimationFrame(tick);
    document.getElementById('t').focus();`);
  for (let i = 0; i < 40; i++) await driver.actions().sendKeys('x').perform();
  await new Promise((r) => setTimeout(r, 500));
  console.log('textarea frame', median(await driver.executeScript('return window.__latency')).toFixed(1), 'task', median(await driver.executeScript('return window.__work')).toFixed(1), 'raf interval', median(await driver.executeScript('return window.__raf')).toFixed(1));
} finally { await pad.quit(); removeDir(d); }
