import { startPad, tempDataDir, removeDir } from './harness.mjs';
const d = tempDataDir();
const pad = await startPad(d);
try {
  const r = await pad.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const out = {};
      for (const mb of [1, 5, 10]) {
        const ascii = 'x'.repeat(mb << 20);
        const wide = 'é'.repeat(mb << 20);
        let t = performance.now(); await window.webkit.messageHandlers.zest.postMessage(ascii); out['ascii' + mb] = performance.now() - t;
        t = performance.now(); await window.webkit.messageHandlers.zest.postMessage(wide); out['wide' + mb] = performance.now() - t;
      }
      const obj = { a: 'x'.repeat(1 << 20) };
      let t = performance.now(); for (let i = 0; i < 10; i++) JSON.stringify(obj); out.stringify1MBx10 = performance.now() - t;
      const q = { a: 'say "hi"\\n'.repeat(1 << 17) };
      t = performance.now(); for (let i = 0; i < 10; i++) JSON.stringify(q); out.stringifyEscapes1MBx10 = performance.now() - t;
      done(out);
    })();`);
  console.log(r);
} finally { await pad.quit(); removeDir(d); }
