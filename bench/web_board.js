// The browser board's figures (docs/performance.md): from a key press in the page
// to the changed panel on the page, the frame rate the page keeps up, and the
// server's memory over an hour of board time.
//   NODE_PATH=build/release/web-npm/node_modules node bench/web_board.js build/release/skyref-sim
"use strict";
const fs = require("node:fs");
const { launchBrowser, startServer, stopServer } = require("../tests/browser/support.js");

const sim = process.argv[2] || "build/release/skyref-sim";
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const rssKb = (pid) => Number((fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/) || [0, 0])[1]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function withBoard(options, fn) {
  const server = await startServer(sim, ["--fresh", ...options]);
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    return await fn(page, server);
  } finally {
    await browser.context.close();
    fs.rmSync(browser.dataDir, { recursive: true, force: true });
    await stopServer(server);
    fs.rmSync(server.dir, { recursive: true, force: true });
  }
}

// In the setting screen each detent redraws the panel at once: the time from the
// key to the new frame on the canvas, in wall time and in board time.
async function latency(speed, presses) {
  // A settled sky: the monitor without a search, so the long press is taken at once.
  const dir = fs.mkdtempSync(require("node:path").join(require("node:os").tmpdir(), "skyref-bench-"));
  const scenario = dir + "/sky.txt";
  fs.writeFileSync(scenario, "gps sats 8\neeprom 80 96 98 00\n");  // 10 MHz saved
  return withBoard(["--speed", String(speed), "--scenario", scenario], async (page) => {
    await page.waitForFunction(() => window.skyref.state && window.skyref.state.fix && window.skyref.state.t > 10, null,
                               { timeout: 60000 });
    await page.keyboard.press("Enter");
    await sleep(2000 / speed + 500);
    const hz0 = await page.evaluate(() => window.skyref.state.clk0_hz);
    const wall = [], board = [];
    for (let i = 0; i < presses; i++) {
      const r = await page.evaluate(() => new Promise((resolve) => {
        const seq = window.skyref.shownSeq, t0 = performance.now();
        // The board time of the press, as the server's wall clock reckons it.
        const start = window.skyref.state.t_now;
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
        const poll = () => {
          if (window.skyref.shownSeq !== seq && window.skyref.lastFrameT !== undefined) {
            resolve({ wall: performance.now() - t0, board: (window.skyref.lastFrameT - start) * 1000 });
          } else {
            requestAnimationFrame(poll);
          }
        };
        poll();
      }));
      wall.push(r.wall);
      board.push(r.board);
      await sleep(300 + 150 / speed);
    }
    const hz1 = await page.evaluate(() => window.skyref.state.clk0_hz);
    if (hz1 - hz0 !== presses) throw new Error(`the detents did not all land in the editor: CLK0 ${hz0} -> ${hz1}`);
    fs.rmSync(dir, { recursive: true, force: true });
    return { wall, board };
  });
}

// Frames drawn per wall second, with the panel changing as fast as the firmware redraws it.
async function frameRate(speed, seconds) {
  return withBoard(["--speed", String(speed)], async (page) => {
    await page.waitForFunction(() => window.skyref.frames > 0, null, { timeout: 60000 });
    const f0 = await page.evaluate(() => window.skyref.frames);
    const b0 = await page.evaluate(() => window.skyref.state.t);
    await sleep(seconds * 1000);
    const f1 = await page.evaluate(() => window.skyref.frames);
    const b1 = await page.evaluate(() => window.skyref.state.t);
    return { fps: (f1 - f0) / seconds, boardPerWall: (b1 - b0) / seconds };
  });
}

// An hour of board time with a page watching, the server's resident memory sampled each wall second.
async function memory(speed) {
  return withBoard(["--speed", String(speed)], async (page, server) => {
    const samples = [];
    const until = Date.now() + 3600 / speed * 1000;
    while (Date.now() < until) {
      samples.push(rssKb(server.child.pid));
      await sleep(1000);
    }
    const t = await page.evaluate(() => window.skyref.state.t);
    return { first: samples[1] || samples[0], peak: Math.max(...samples), last: samples[samples.length - 1], boardSeconds: t };
  });
}

(async () => {
  for (const speed of [1, 10]) {
    const l = await latency(speed, 20);
    console.log(`key to panel at --speed ${speed}: wall median ${pct(l.wall, 0.5).toFixed(0)} ms, p95 ${pct(l.wall, 0.95).toFixed(0)} ms; ` +
                `board median ${pct(l.board, 0.5).toFixed(0)} ms, p95 ${pct(l.board, 0.95).toFixed(0)} ms`);
  }
  for (const speed of [1, 100, 1000, 10000]) {
    const f = await frameRate(speed, 10);
    console.log(`frames on the page at --speed ${speed}: ${f.fps.toFixed(1)} a second (board ran ${f.boardPerWall.toFixed(0)} s a wall second)`);
  }
  const m = await memory(100);
  console.log(`server memory over ${(m.boardSeconds / 3600).toFixed(2)} h of board time at --speed 100: ` +
              `${m.first} KB after a second, peak ${m.peak} KB, ${m.last} KB at the end`);
})().catch((e) => { console.error(e); process.exit(1); });
