// @ts-check
// Benchmarks inside the real pad (WebKitGTK, driven by WebKitWebDriver), each against a baseline
// measured in the same run, in the same web view where it is a page:
//   1. typing in a 1 MB tab with 5,000 highlight marks, key event to the next frame, against a
//      bare CodeMirror 6 view holding the same text;
//   2. set_workspace of 10 tabs of 1 MB each through the real bridge, against the same bytes
//      inserted into SQLite in one transaction by a minimal program;
//   3. palette Enter to text replaced on 1 KB, against the floor: an idle sandbox round trip of
//      1 KB plus a bare CodeMirror replace of 1 KB;
//   4. Base64 Encode of a 10 MB tab, against a bare worker round trip of the same work.
// BENCH_ONLY=typing|save|palette|encode runs one of them.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { rolldown } from '../ui/node_modules/rolldown/dist/index.mjs';
import { removeDir, startPad, tempDataDir, waitFor } from '../ui/e2e/harness.mjs';

const build = process.env.BUILD ?? path.resolve(import.meta.dirname, '../build');
const MB = 1 << 20;
// The WebDriver codes of the keys the benchmarks press.
const Key = { CONTROL: '\uE009', END: '\uE010', ENTER: '\uE007' };

/** @param {number[]} xs */
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? (s[mid] ?? NaN) : ((s[mid - 1] ?? NaN) + (s[mid] ?? NaN)) / 2;
};
/** @param {number[]} xs @param {number} p */
const percentile = (xs, p) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))] ?? NaN;
/** @param {number} x */
const ms = (x) => `${x.toFixed(1)} ms`;

/**
 * One figure as every benchmark prints it: the pad's, the baseline's beside it, and their ratio.
 * @param {string} name @param {string} pad @param {string} baseline @param {number} ratio @param {string} [note]
 */
function figure(name, pad, baseline, ratio, note = '') {
  console.log(`${name}: pad ${pad}, baseline ${baseline}, ratio ${ratio.toFixed(2)}${note ? ` (${note})` : ''}`);
}

const LINE = 'const value = compute(alpha, "beta", 42); // a comment that makes the line longer\n';

/**
 * Code-like text of about `bytes` bytes, with `marks` evenly spread highlight marks.
 * @param {string} id @param {number} bytes @param {number} marks
 */
function bigTab(id, bytes, marks) {
  const document = LINE.repeat(Math.ceil(bytes / LINE.length)).slice(0, bytes);
  const step = Math.floor(bytes / marks);
  const highlights = Array.from({ length: marks }, (_, i) => ({
    from: i * step,
    to: i * step + 5,
    className: 'cm-hljs-keyword',
  }));
  return { id, title: id, document, highlights };
}

/** The bare editor of bare_editor.mjs as one script, to run in the web view. */
async function bareEditorScript() {
  const bundle = await rolldown({
    input: path.join(import.meta.dirname, 'bare_editor.mjs'),
    logLevel: 'silent',
  });
  const { output } = await bundle.generate({ format: 'iife' });
  await bundle.close();
  return output[0].code;
}

const dataDir = tempDataDir();
const pad = await startPad(dataDir);
try {
  const { driver } = pad;
  const only = process.env.BENCH_ONLY;
  /**
   * Runs one benchmark unless BENCH_ONLY names another; a failure is printed and the next one
   * still runs.
   * @param {string} name @param {() => Promise<void>} body
   */
  const section = async (name, body) => {
    if (only && only !== name) return;
    try {
      await body();
    } catch (error) {
      console.log(`${name}: failed: ${error instanceof Error ? error.message : String(error)}`);
      // Back to a fresh pad page for the next benchmark.
      await driver.get('zest://app/index.html').catch(() => undefined);
    }
  };
  const bareEditor = await bareEditorScript();

  /** Waits for the pad's editor after a load. */
  const padEditor = () =>
    waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), { what: 'the editor' });
  /**
   * Replaces the web view's page with a blank one holding a bare editor of `doc`.
   * @param {string} doc
   */
  const openBareEditor = async (doc) => {
    await driver.get('about:blank');
    await driver.executeScript(bareEditor);
    await driver.executeScript('window.__bareEditor.mount(arguments[0])', doc);
  };
  const backToPad = async () => {
    await driver.get('zest://app/index.html');
    await padEditor();
  };
  /** @param {string} key @param {string} [modifier] */
  const press = (key, modifier) =>
    modifier
      ? driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform()
      : driver.actions().sendKeys(key).perform();

  // Types `keys` keys into the focused editor; each key's time from its event to the end of the
  // next frame.
  /** @param {number} keys @returns {Promise<number[]>} */
  const typeAndTime = async (keys) => {
    await driver.executeScript(`
    window.__latency = [];
    document.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        // After the frame's callbacks: the message runs once the frame has been produced.
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__latency.push(performance.now() - start);
        channel.port2.postMessage(0);
      });
    }, true);
    document.querySelector('.cm-content').focus();`);
    for (let i = 0; i < keys; i++) await press(i % 40 === 39 ? Key.ENTER : 'x');
    await waitFor(async () => (await driver.executeScript('return window.__latency.length')) >= keys, {
      what: 'every frame',
    });
    return /** @type {number[]} */ (await driver.executeScript('return window.__latency'));
  };

  // ---- typing: the pad against a bare editor of the same text ----
  await section('typing', async () => {
    const tab = bigTab('big', MB, 5000);
    const stored = await pad.command('set_workspace', {
      workspace: { tabs: [tab], activeTabId: 'big' },
    });
    if (!stored.ok || !stored.value?.ok) throw new Error(`could not store the big tab: ${JSON.stringify(stored)}`);
    await driver.navigate().refresh();
    await padEditor();
    await driver.executeScript('document.querySelector(".cm-content").focus()');
    await press(Key.END, Key.CONTROL);
    const keys = 150;
    const padLatency = await typeAndTime(keys);
    await openBareEditor(tab.document);
    const bareLatency = await typeAndTime(keys);
    await backToPad();
    console.log(`== Typing: key event to the end of the next frame, ${keys} keys at the end of a 1 MB text ==`);
    console.log('   pad: 1 MB tab with 5,000 highlight marks; baseline: bare CodeMirror 6 view of the same text');
    figure('typing median', ms(median(padLatency)), ms(median(bareLatency)), median(padLatency) / median(bareLatency));
    figure(
      'typing p95',
      ms(percentile(padLatency, 95)),
      ms(percentile(bareLatency, 95)),
      percentile(padLatency, 95) / percentile(bareLatency, 95),
      'goal: pad under 16 ms',
    );
  });

  // ---- workspace save against a raw SQLite insert ----
  await section('save', async () => {
    // A fresh page: the typing above left a save of the pad's own pending, which would rewrite
    // the rows between the timed saves.
    await driver.navigate().refresh();
    await waitFor(() => driver.executeScript('return !!window.__zestTransport'), { what: 'the page' });
    const runs = 5;
    // Rows that already hold their tab are left alone, so every timed save changes the tabs it
    // claims to: all ten (the goal's figure), then one, as when the user types in one tab.
    const saveTimes = /** @type {{ all: number[], one: number[] } | string} */ (
      await driver.executeAsyncScript(
        `
    const [runs, size, done] = arguments;
    const line = 'const value = compute(alpha, "beta", 42); // a comment that makes the line longer\\n';
    const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);
    const workspace = (run, changed) => ({
      tabs: Array.from({ length: 10 }, (_, i) => ({ id: 'tab-' + i, title: 'Tab ' + i, document: i < changed ? run + text.slice(String(run).length) : text, highlights: [] })),
      activeTabId: 'tab-0',
    });
    // The page's own transport, as the pad saves.
    const save = async (value) => {
      const start = performance.now();
      const answer = await window.__zestTransport.invoke('set_workspace', { workspace: value });
      if (!answer.ok) throw new Error(JSON.stringify(answer));
      return performance.now() - start;
    };
    (async () => {
      await save(workspace(0, 10));
      const all = [];
      const one = [];
      for (let run = 1; run <= runs; run++) all.push(await save(workspace(run, 10)));
      for (let run = 1; run <= runs; run++) one.push(await save(workspace(runs + run, 1)));
      done({ all, one });
    })().catch((e) => done(String(e)));`,
        runs,
        MB,
      )
    );
    if (typeof saveTimes === 'string') throw new Error(saveTimes);
    const baseline = Number(
      execFileSync(path.join(build, 'bench_sqlite_insert'), [
        path.join(dataDir, 'baseline.db'),
        '10',
        String(MB),
        String(runs),
      ]).toString(),
    );
    const save = median(saveTimes.all);
    const saveOne = median(saveTimes.one);
    console.log(`== Saving 10 tabs of 1 MB (set_workspace through the bridge), median of ${runs} ==`);
    console.log('   baseline: the same bytes inserted into SQLite in one transaction by a minimal program');
    figure('save, every tab changed', ms(save), ms(baseline), save / baseline, 'goal: within 2x');
    figure('save, one tab changed', ms(saveOne), ms(baseline), saveOne / baseline);
  });

  // Helpers of the palette benchmarks.
  const selectAll = () => press('a', Key.CONTROL);
  /** @param {string} query */
  const openPalette = async (query) => {
    await press('k', Key.CONTROL);
    await waitFor(() => driver.executeScript('return document.activeElement?.classList.contains("palette-input")'), {
      what: 'the palette',
    });
    await driver.actions().sendKeys(query).perform();
  };
  // Arms a probe: from the Enter key press to the first change of the editor's text.
  const armProbe = () =>
    driver.executeScript(`
    window.__probe = { start: 0, replaced: 0, stall: 0 };
    const content = document.querySelector('.cm-content');
    const observer = new MutationObserver(() => {
      if (window.__probe.start && !window.__probe.replaced) { window.__probe.replaced = performance.now(); observer.disconnect(); }
    });
    observer.observe(content, { childList: true, subtree: true, characterData: true });
    document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !window.__probe.start) {
      window.__probe.start = performance.now();
      // The longest gap between two turns of the main thread while the run is on.
      let last = performance.now();
      const tick = () => { const now = performance.now(); window.__probe.stall = Math.max(window.__probe.stall, now - last); last = now;
        // What the status line said last, for the report of a run that never replaced the text.
        const said = document.querySelector('.status-line')?.textContent; if (said) window.__probe.said = said;
        if (!window.__probe.replaced) setTimeout(tick, 0); };
      setTimeout(tick, 0);
    } }, { capture: true, once: true });`);
  // A run the pad reports as failed (its time limit, under a heavy load) ends the wait at once.
  /** @typedef {{ start: number, replaced: number, stall: number, said?: string }} Probe */
  /** @returns {Promise<Probe>} */
  const probeResult = async () => {
    const probe = await waitFor(
      () =>
        /** @type {Promise<Probe | null>} */ (
          driver.executeScript(
            "return window.__probe.replaced || /timed out|failed|error|unavailable/i.test(window.__probe.said ?? '') ? window.__probe : null",
          )
        ),
      {
        timeout: 60000,
        what: 'the replaced text',
      },
    ).catch(async (/** @type {unknown} */ error) => {
      /** @type {string} */
      const state = await driver.executeScript(
        'return JSON.stringify({ probe: window.__probe, status: document.querySelector(".status-line")?.textContent, palette: !!document.querySelector(".palette"), active: document.activeElement?.className, text: document.querySelector(".cm-line")?.textContent.slice(0, 10) })',
      );
      throw new Error(`${String(error)}: ${state}`);
    });
    if (!probe.replaced) throw new Error(`the run failed, the pad said: ${probe.said}`);
    return probe;
  };

  // ---- palette run: Enter to text replaced, 1 KB selection, against its floor ----
  await section('palette', async () => {
    const runs = 15;
    const kbText = 'x'.repeat(1024);
    await pad.command('set_workspace', {
      workspace: {
        tabs: [{ id: 'small', title: 'small', document: kbText, highlights: [] }],
        activeTabId: 'small',
      },
    });
    await driver.navigate().refresh();
    await padEditor();
    await driver.executeScript('document.querySelector(".cm-content").focus()');
    /** @type {number[]} */
    const paletteTimes = [];
    for (let run = 0; run < runs; run++) {
      await selectAll();
      await openPalette('upcase');
      await armProbe();
      await press(Key.ENTER);
      const probe = await probeResult();
      paletteTimes.push(probe.replaced - probe.start);
      await press('z', Key.CONTROL);
    }
    // The floor's first part: the same 1 KB through the pad's idle sandbox frame and its Worker
    // and back, posted as the pad posts a run.
    const roundTrips = /** @type {number[] | string} */ (
      await driver.executeAsyncScript(
        `
    const [runs, input, done] = arguments;
    const frame = document.getElementById('sandbox');
    const once = (id) => new Promise((resolve) => {
      const start = performance.now();
      const listener = (event) => {
        if (event.source !== frame.contentWindow || event.data?.id !== id) return;
        window.removeEventListener('message', listener);
        resolve(event.data.success ? performance.now() - start : 'the sandbox failed: ' + event.data.error);
      };
      window.addEventListener('message', listener);
      frame.contentWindow.postMessage({ id, code: 'return input.toUpperCase();', input, mode: 'native' }, '*');
    });
    (async () => {
      await once('bench-warm-up');
      const times = [];
      for (let run = 0; run < runs; run++) {
        // Idle: as long a pause between runs as the palette leaves.
        await new Promise((resolve) => setTimeout(resolve, 100));
        const time = await once('bench-' + run);
        if (typeof time === 'string') return done(time);
        times.push(time);
      }
      done(times);
    })();`,
        runs,
        kbText,
      )
    );
    if (typeof roundTrips === 'string') throw new Error(roundTrips);
    // The second part: a bare editor replacing the same 1 KB, to its text on screen.
    await openBareEditor(kbText);
    const replaceTimes = /** @type {number[]} */ (
      await driver.executeAsyncScript(
        `
    const [runs, done] = arguments;
    const times = [];
    const content = document.querySelector('.cm-content');
    const once = () => new Promise((resolve) => {
      const editor = window.__bareView;
      const start = performance.now();
      const observer = new MutationObserver(() => { observer.disconnect(); resolve(performance.now() - start); });
      observer.observe(content, { childList: true, subtree: true, characterData: true });
      const text = editor.state.doc.toString();
      editor.dispatch({ changes: { from: 0, to: text.length, insert: text === text.toUpperCase() ? text.toLowerCase() : text.toUpperCase() } });
    });
    (async () => {
      for (let run = 0; run < runs; run++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        times.push(await once());
      }
      done(times);
    })();`,
        runs,
      )
    );
    await backToPad();
    const padTime = median(paletteTimes);
    const trip = median(roundTrips);
    const replace = median(replaceTimes);
    console.log(`== Palette Enter to text replaced, upcase of a 1 KB selection, median of ${runs} ==`);
    console.log(
      `   baseline: the floor, an idle sandbox round trip of 1 KB (${ms(trip)}) plus a bare CodeMirror replace of 1 KB (${ms(replace)})`,
    );
    figure('palette Enter', ms(padTime), ms(trip + replace), padTime / (trip + replace), 'goal: pad under 16 ms');
  });

  // ---- Base64 Encode of a 10 MB tab against a bare worker round trip ----
  await section('encode', async () => {
    const tenMb = 'The quick brown fox jumps over the lazy dog. '.repeat(Math.ceil((10 * MB) / 45)).slice(0, 10 * MB);
    await pad.command('set_workspace', {
      workspace: {
        tabs: [{ id: 'huge', title: 'huge', document: tenMb, highlights: [] }],
        activeTabId: 'huge',
      },
    });
    // The loop's time swings by 2x from run to run with the state of the heap, so pad and bare
    // runs alternate, and the ratio is the median of the pairs' ratios.
    const encodeRuns = 3;
    /** @type {number[]} */
    const encodeTimes = [];
    /** @type {number[]} */
    const bareTimes = [];
    /** @type {number[]} */
    const stalls = [];
    for (let run = 0; run < encodeRuns; run++) {
      await backToPad();
      await driver.executeScript('document.querySelector(".cm-content").focus()');
      await selectAll();
      await openPalette('base64 encode');
      await armProbe();
      await press(Key.ENTER);
      const probe = await probeResult();
      encodeTimes.push(probe.replaced - probe.start);
      stalls.push(probe.stall);
      // The pad's own page allows no blob workers; the sandbox page does, so the baseline runs
      // there, in the same web view.
      await driver.get('zest://app/sandbox.html?r=bench');
      bareTimes.push(
        /** @type {number} */ (
          await driver.executeAsyncScript(
            `
      const [size, done] = arguments;
      const text = 'The quick brown fox jumps over the lazy dog. '.repeat(Math.ceil(size / 45)).slice(0, size);
      const source = "onmessage = (e) => { const input = e.data; const bytes = new TextEncoder().encode(input); let binary = ''; for (const byte of bytes) binary += String.fromCharCode(byte); postMessage(btoa(binary)); };";
      // A fresh Worker, started before the clock does, as the pad's sandbox keeps one started
      // for the next run.
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      worker.onmessage = () => {
        const start = performance.now();
        worker.onmessage = () => { done(performance.now() - start); worker.terminate(); };
        worker.postMessage(text);
      };
      worker.postMessage('');`,
            10 * MB,
          )
        ),
      );
    }
    const ratios = encodeTimes.map((time, i) => time / (bareTimes[i] ?? NaN));
    /** @param {number[]} xs */
    const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
    console.log(`== Base64 Encode of a 10 MB tab, end to end, ${encodeRuns} alternating pairs ==`);
    console.log('   baseline: a bare Worker doing the same encoding, round trip, in the same web view');
    figure(
      'Base64 Encode',
      `${median(encodeTimes).toFixed(0)} ms (${range(encodeTimes)})`,
      `${median(bareTimes).toFixed(0)} ms (${range(bareTimes)})`,
      median(ratios),
      'median of the pairs; goal: within 1.5x',
    );
    console.log(
      `Base64 Encode, longest main-thread stall: pad ${Math.max(...stalls).toFixed(0)} ms (goal: under 50 ms; no baseline)`,
    );
  });
} finally {
  await pad.quit();
  removeDir(dataDir);
}
