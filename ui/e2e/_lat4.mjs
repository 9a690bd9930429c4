import { startPad, tempDataDir, removeDir, waitFor } from './harness.mjs';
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
  for (const [bytes, marks] of [[0, 0], [10000, 0], [1 << 20, 5000]]) {
    await pad.command('set_workspace', { workspace: { tabs: [bigTab('big', bytes, marks)], activeTabId: 'big' } });
    await driver.navigate().refresh();
    await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), { what: 'editor' });
    await new Promise((r) => setTimeout(r, 500));
    const r = await driver.executeAsyncScript(`const done = arguments[0];
      const view = window.__zestView;
      const out = { dispatch: [], frame: [] };
      let i = 0;
      const step = () => {
        const t = performance.now();
        view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
        out.dispatch.push(performance.now() - t);
        requestAnimationFrame(() => { out.frame.push(performance.now() - t); if (++i < 20) setTimeout(step, 20); else done(out); });
      };
      step();`);
    const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)].toFixed(1);
    console.log(bytes, marks, 'dispatch', med(r.dispatch), 'frame', med(r.frame));
  }
} finally { await pad.quit(); removeDir(d); }
