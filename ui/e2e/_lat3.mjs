import { startPad, tempDataDir, removeDir, waitFor } from './harness.mjs';
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const d = tempDataDir();
const pad = await startPad(d);
const { driver } = pad;
const variants = {
  none: '',
  noRadius: '.pad,.main-area{border-radius:0 !important;overflow:visible !important}',
  noGutter: '.cm-gutters{display:none !important}',
  opaqueBody: 'html,body{background:#1e1e1e !important}',
  noTransitions: '*{transition:none !important}',
  noPersian: '',
};
try {
  await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), { what: 'editor' });
  for (const [name, css] of Object.entries(variants)) {
    await driver.executeScript(`document.getElementById('__v')?.remove(); const s = document.createElement('style'); s.id='__v'; s.textContent = arguments[0]; document.head.append(s);
      window.__latency = []; window.__work = [];
      if (!window.__installed) { window.__installed = true; document.addEventListener('keydown', (event) => { const start = event.timeStamp;
        setTimeout(() => window.__work.push(performance.now() - start), 0);
        requestAnimationFrame(() => window.__latency.push(performance.now() - start)); }, true); }
      document.querySelector('.cm-content').focus();`, css);
    for (let i = 0; i < 30; i++) await driver.actions().sendKeys('x').perform();
    await new Promise((r) => setTimeout(r, 300));
    console.log(name, 'frame', median(await driver.executeScript('return window.__latency')).toFixed(1), 'task', median(await driver.executeScript('return window.__work')).toFixed(1));
  }
} finally { await pad.quit(); removeDir(d); }
