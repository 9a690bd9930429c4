import { startPad, tempDataDir, removeDir, waitFor } from './harness.mjs';
function bigTab(id, bytes, marks) {
  const line = 'const value = compute(alpha, "beta", 42); // a comment that makes the line longer\n';
  const document = line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
  const step = Math.floor(bytes / Math.max(1, marks));
  return { id, title: id, document, highlights: Array.from({ length: marks }, (_, i) => ({ from: i * step, to: i * step + 5, className: 'cm-hljs-keyword' })) };
}
const variants = [
  ['plain', '', ''],
  ['no gutters', '.cm-gutters{display:none !important}', ''],
  ['no wrap', '.cm-content{white-space:pre !important} .cm-lineWrapping{white-space:pre !important;word-break:normal!important;overflow-wrap:normal!important}', ''],
  ['no dir auto', '', `document.querySelector('.cm-content').removeAttribute('dir')`],
];
const d = tempDataDir();
const pad = await startPad(d);
const { driver } = pad;
try {
  for (const marks of [0, 5000]) {
  await pad.command('set_workspace', { workspace: { tabs: [bigTab('big', 1 << 20, marks)], activeTabId: 'big' } });
  for (const [name, css, js] of variants) {
    await driver.navigate().refresh();
    await waitFor(() => driver.executeScript('return !!window.__zestView'), { what: 'editor' });
    await driver.executeScript(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s); ${js}`, css);
    await new Promise((r) => setTimeout(r, 500));
    const r = await driver.executeAsyncScript(`const done = arguments[0];
      const view = window.__zestView;
      const out = { dispatch: [], frame: [] };
      let i = 0;
      const step = () => {
        const t = performance.now();
        view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
        out.dispatch.push(performance.now() - t);
        requestAnimationFrame(() => { out.frame.push(performance.now() - t); if (++i < 15) setTimeout(step, 20); else done(out); });
      };
      step();`);
    const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)].toFixed(1);
    console.log(marks, name, 'dispatch', med(r.dispatch), 'frame', med(r.frame));
  }}
} finally { await pad.quit(); removeDir(d); }
