// Benchmarks inside the real pad (WebKitGTK, driven by WebKitWebDriver):
//   1. typing latency in a 1 MB tab with 5,000 highlight marks: key event to the next frame;
//   2. set_workspace of 10 tabs of 1 MB each through the real bridge, against the same bytes
//      inserted into SQLite in one transaction by a minimal program (measured in this run).
import { execFileSync } from "node:child_process";
import path from "node:path";
import { Key } from "../ui/node_modules/selenium-webdriver/index.js";
import {
  removeDir,
  startPad,
  tempDataDir,
  waitFor,
} from "../ui/e2e/harness.mjs";

const build =
  process.env.BUILD ?? path.resolve(import.meta.dirname, "../build");
const MB = 1 << 20;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const percentile = (xs, p) =>
  [...xs].sort((a, b) => a - b)[
    Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))
  ];

// Code-like text of about `bytes` bytes, with `marks` evenly spread highlight marks.
function bigTab(id, bytes, marks) {
  const line =
    'const value = compute(alpha, "beta", 42); // a comment that makes the line longer\n';
  const document = line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
  const step = Math.floor(bytes / marks);
  const highlights = Array.from({ length: marks }, (_, i) => ({
    from: i * step,
    to: i * step + 5,
    className: "cm-hljs-keyword",
  }));
  return { id, title: id, document, highlights };
}

const dataDir = tempDataDir();
const pad = await startPad(dataDir);
try {
  const { driver } = pad;

  const only = process.env.BENCH_ONLY;
  // ---- typing latency ----
  if (!only || only === "typing") {
    const workspace = { tabs: [bigTab("big", MB, 5000)], activeTabId: "big" };
    const stored = await pad.command("set_workspace", { workspace });
    if (!stored.ok || !stored.value.ok)
      throw new Error(`could not store the big tab: ${JSON.stringify(stored)}`);
    await driver.navigate().refresh();
    await waitFor(
      () =>
        driver.executeScript('return !!document.querySelector(".cm-content")'),
      { what: "the editor" },
    );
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
    await driver
      .actions()
      .keyDown(Key.CONTROL)
      .sendKeys(Key.END)
      .keyUp(Key.CONTROL)
      .perform();
    const keys = 200;
    for (let i = 0; i < keys; i++)
      await driver
        .actions()
        .sendKeys(i % 40 === 39 ? Key.ENTER : "x")
        .perform();
    await waitFor(
      async () =>
        (await driver.executeScript("return window.__latency.length")) >= keys,
      { what: "every frame" },
    );
    const latency = await driver.executeScript("return window.__latency");
    console.log(
      "== Typing in a 1 MB tab with 5,000 highlight marks (key event to next frame) ==",
    );
    console.log(
      `median ${median(latency).toFixed(1)} ms, p95 ${percentile(latency, 95).toFixed(1)} ms over ${latency.length} keys (goal: p95 under 16 ms)`,
    );
  }
  // ---- workspace save against a raw SQLite insert ----
  if (!only || only === "save") {
    // A fresh page: the typing above left a save of the pad's own pending, which would rewrite
    // the rows between the timed saves.
    await driver.navigate().refresh();
    await waitFor(
      () => driver.executeScript("return !!window.__zestTransport"),
      { what: "the page" },
    );
    const runs = 5;
    // Rows that already hold their tab are left alone, so every timed save changes the tabs it
    // claims to: all ten (the goal's figure), then one, as when the user types in one tab.
    const saveTimes = await driver.executeAsyncScript(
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
    );
    if (typeof saveTimes === "string") throw new Error(saveTimes);
    const baseline = Number(
      execFileSync(path.join(build, "bench_sqlite_insert"), [
        path.join(dataDir, "baseline.db"),
        "10",
        String(MB),
        String(runs),
      ]).toString(),
    );
    const save = median(saveTimes.all);
    const saveOne = median(saveTimes.one);
    console.log(
      "== set_workspace of 10 tabs of 1 MB against inserting the same bytes into SQLite ==",
    );
    console.log(
      `every tab changed: set_workspace ${save.toFixed(1)} ms, raw insert ${baseline.toFixed(1)} ms: ratio ${(save / baseline).toFixed(2)} (median of ${runs}; goal: within 2x)`,
    );
    console.log(
      `one tab changed: set_workspace ${saveOne.toFixed(1)} ms: ratio ${(saveOne / baseline).toFixed(2)} (median of ${runs})`,
    );
  }
  // Helpers of the palette benchmarks.
  const selectAll = () =>
    driver
      .actions()
      .keyDown(Key.CONTROL)
      .sendKeys("a")
      .keyUp(Key.CONTROL)
      .perform();
  const openPalette = async (query) => {
    await driver
      .actions()
      .keyDown(Key.CONTROL)
      .sendKeys("k")
      .keyUp(Key.CONTROL)
      .perform();
    await waitFor(
      () =>
        driver.executeScript(
          'return document.activeElement?.classList.contains("palette-input")',
        ),
      { what: "the palette" },
    );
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
        if (!window.__probe.replaced) setTimeout(tick, 0); };
      setTimeout(tick, 0);
    } }, { capture: true, once: true });`);
  const probeResult = () =>
    waitFor(
      () =>
        driver.executeScript(
          "return window.__probe.replaced ? window.__probe : null",
        ),
      { timeout: 60000, what: "the replaced text" },
    ).catch(async (error) => {
      const state = await driver.executeScript(
        'return JSON.stringify({ probe: window.__probe, status: document.querySelector(".status-line")?.textContent, palette: !!document.querySelector(".palette"), active: document.activeElement?.className, text: document.querySelector(".cm-line")?.textContent.slice(0, 10) })',
      );
      throw new Error(`${error.message}: ${state}`);
    });

  // ---- palette run: Enter to text replaced, 1 KB selection ----
  if (!only || only === "palette") {
    const kb = {
      tabs: [
        {
          id: "small",
          title: "small",
          document: "x".repeat(1024),
          highlights: [],
        },
      ],
      activeTabId: "small",
    };
    await pad.command("set_workspace", { workspace: kb });
    await driver.navigate().refresh();
    await waitFor(
      () =>
        driver.executeScript('return !!document.querySelector(".cm-content")'),
      { what: "the editor" },
    );
    await driver.executeScript('document.querySelector(".cm-content").focus()');
    const paletteTimes = [];
    for (let run = 0; run < 15; run++) {
      await selectAll();
      await openPalette("upcase");
      await armProbe();
      await driver.actions().sendKeys(Key.ENTER).perform();
      const probe = await probeResult();
      paletteTimes.push(probe.replaced - probe.start);
      await driver
        .actions()
        .keyDown(Key.CONTROL)
        .sendKeys("z")
        .keyUp(Key.CONTROL)
        .perform();
    }
    console.log("== Palette Enter to text replaced, 1 KB selection ==");
    console.log(
      `median ${median(paletteTimes).toFixed(1)} ms over ${paletteTimes.length} runs (goal: under 16 ms)`,
    );
  }
  // ---- Base64 Encode of a 10 MB tab against a bare worker round trip ----
  if (!only || only === "encode") {
    const tenMb = "The quick brown fox jumps over the lazy dog. "
      .repeat(Math.ceil((10 * MB) / 45))
      .slice(0, 10 * MB);
    await pad.command("set_workspace", {
      workspace: {
        tabs: [{ id: "huge", title: "huge", document: tenMb, highlights: [] }],
        activeTabId: "huge",
      },
    });
    // The loop's time swings by 2x from run to run with the state of the heap, so pad and bare
    // runs alternate, and the ratio is the median of the pairs' ratios.
    const encodeRuns = 5;
    const encodeTimes = [];
    const bareTimes = [];
    const stalls = [];
    for (let run = 0; run < encodeRuns; run++) {
      await driver.get("zest://app/index.html");
      await waitFor(
        () =>
          driver.executeScript(
            'return !!document.querySelector(".cm-content")',
          ),
        { what: "the editor" },
      );
      await driver.executeScript(
        'document.querySelector(".cm-content").focus()',
      );
      await selectAll();
      await openPalette("base64 encode");
      await armProbe();
      await driver.actions().sendKeys(Key.ENTER).perform();
      const probe = await probeResult();
      encodeTimes.push(probe.replaced - probe.start);
      stalls.push(probe.stall);
      // The pad's own page allows no blob workers; the sandbox page does, so the baseline runs
      // there, in the same web view.
      await driver.get("zest://app/sandbox.html?r=bench");
      bareTimes.push(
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
        ),
      );
    }
    const ratios = encodeTimes.map((time, i) => time / bareTimes[i]);
    const range = (xs) =>
      `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
    console.log(
      "== Base64 Encode of a 10 MB tab, end to end, against a bare worker round trip ==",
    );
    console.log(
      `pad ${median(encodeTimes).toFixed(0)} ms (${range(encodeTimes)}), bare worker ${median(bareTimes).toFixed(0)} ms (${range(bareTimes)}): ` +
        `ratio ${median(ratios).toFixed(2)} (median of ${encodeRuns} alternating pairs; goal: within 1.5x); ` +
        `longest main-thread stall ${Math.max(...stalls).toFixed(0)} ms (goal: under 50 ms)`,
    );
  }
} finally {
  await pad.quit();
  removeDir(dataDir);
}
