// The browser board in a real browser: Debian's chromium, headless, driven by
// playwright-core (no browser download). SKYREF_SIM names the program.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const { launchBrowser, startServer, stopServer } = require("./support.js");

const SIM = process.env.SKYREF_SIM;
const SPEED = 10;  // board seconds per wall second: the cold start's search takes 3 s

// A plain request, with whatever Host, Origin and path a foreign page might send.
function request(port, { method = "GET", path: p = "/", headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: p, headers }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    if (body) req.write(body);
    req.end();
  });
}

async function waitFor(page, predicate, what, arg, timeout = 20000) {
  try {
    await page.waitForFunction(predicate, arg, { timeout, polling: 50 });
  } catch (e) {
    const state = await page.evaluate(() => window.skyref.state);
    throw new Error(`waited in vain for ${what}; the page shows ${JSON.stringify(state)}`);
  }
}
const state = (page) => page.evaluate(() => window.skyref.state);

// The canvas must equal the last frame the server sent, pixel for pixel at its
// scale. The two are read back to back in the page, and again if a frame came between.
async function canvasMatchesLastFrame(page) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const shown = await page.evaluate(async () => {
      const c = document.getElementById("panel");
      const seq = window.skyref.shownSeq;
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      const frame = await (await fetch("/api/frame")).json();
      let px = "";
      for (let i = 0; i < d.length; i += 4) {
        px += d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255 ? "1" : d[i] + d[i + 1] + d[i + 2] === 0 ? "0" : "?";
      }
      return { seq, frame, scale: window.skyref.scale, w: c.width, h: c.height, px };
    });
    const frame = shown.frame;
    if (frame.seq !== shown.seq) continue;
    const s = shown.scale;
    assert.equal(shown.w, 128 * s);
    assert.equal(shown.h, 64 * s);
    const ram = Buffer.from(frame.hex, "hex");
    let lit = 0;
    for (let y = 0; y < 64 * s; y++) {
      for (let x = 0; x < 128 * s; x++) {
        const row = y / s | 0, col = x / s | 0;
        let bit = (ram[(row >> 3) * 128 + col] >> (row & 7)) & 1;
        if (frame.inverted) bit ^= 1;
        if (!frame.on) bit = 0;
        const got = shown.px[y * 128 * s + x];
        assert.equal(got, String(bit), `canvas pixel ${x},${y} (panel ${col},${row}) should be ${bit ? "lit" : "dark"}`);
        lit += bit;
      }
    }
    return lit;
  }
  throw new Error("the canvas never settled on the server's last frame");
}

// Waits until the server counts no viewer (closed tabs leave at their stream's next write).
async function noViewers(port) {
  for (let i = 0; i < 200; i++) {
    const r = await request(port, { path: "/api/state", headers: { Host: `127.0.0.1:${port}` } });
    if (r.status === 200 && JSON.parse(r.text).viewers === 0) return;
    await new Promise((res) => setTimeout(res, 50));
  }
  throw new Error("the closed tabs still count as viewers");
}

let browser, server;
const pages = [];
async function newPage() {
  const p = await browser.context.newPage();
  pages.push(p);
  return p;
}
async function closePages() {
  while (pages.length) await pages.pop().close().catch(() => {});
}
before(async () => {
  assert.ok(SIM, "SKYREF_SIM names skyref-sim");
  browser = await launchBrowser();
  server = await startServer(SIM, ["--speed", String(SPEED), "--fresh"]);
});
const { afterEach } = require("node:test");
afterEach(closePages);
after(async () => {
  if (browser) { await browser.context.close(); fs.rmSync(browser.dataDir, { recursive: true, force: true }); }
  if (server) {
    const code = await stopServer(server);
    fs.rmSync(server.dir, { recursive: true, force: true });
    assert.equal(code, 0, "Ctrl-C ends the server with 0: " + server.output());
  }
});

test("the page draws the panel RAM of the last frame, and the plots receive points", async () => {
  const page = await newPage();
  await page.goto(server.url);
  await waitFor(page, () => window.skyref.state && window.skyref.state.sats >= 3, "the monitor with satellites");
  const lit = await canvasMatchesLastFrame(page);
  assert.ok(lit > 100, "the monitor lights pixels");
  await waitFor(page, () => window.skyref.probes >= 3, "probe points");
  const points = await page.evaluate(() => document.querySelectorAll("#plots canvas").length);
  assert.equal(points, 4, "four plots");
});

test("a long press, six short presses and two wheel notches set 2 MHz; a long press saves it; a power cycle brings it back", async () => {
  const page = await newPage();
  await page.goto(server.url);
  await waitFor(page, () => window.skyref.state && window.skyref.state.fix, "a fix");
  const monitor = await page.evaluate(() => window.skyref.shownSeq);
  await page.keyboard.press("Enter");
  await page.waitForTimeout(300);
  for (let i = 0; i < 6; i++) await page.keyboard.press(" ");
  await page.waitForTimeout(300);
  const knob = await page.locator("#knob").boundingBox();
  await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
  await page.mouse.wheel(0, -100);
  await page.mouse.wheel(0, -100);
  await waitFor(page, () => window.skyref.state.clk0_hz === 2000000, "CLK0 at 2 MHz");
  assert.match(await page.locator("#clk0").textContent(), /^2,000,000\.000 Hz$/);
  assert.notEqual(await page.evaluate(() => window.skyref.shownSeq), monitor, "the panel shows the setting screen");
  await canvasMatchesLastFrame(page);
  await page.keyboard.press("Enter");  // saves
  await page.waitForTimeout(1500 / SPEED + 500);
  const ups = (await state(page)).power_ups;
  await page.click("#power-cycle");
  await waitFor(page, (n) => window.skyref.state.power_ups > n && window.skyref.state.powered &&
                             window.skyref.state.clk0_hz === 2000000, "2 MHz after power-up", ups);
});

test("two tabs see one board; the receiver controls change what the panel shows", async () => {
  const a = await newPage(), b = await newPage();
  await a.goto(server.url);
  await b.goto(server.url);
  await waitFor(a, () => window.skyref.state && window.skyref.state.sats >= 3, "satellites in tab A");
  const before = await a.evaluate(() => window.skyref.shownSeq);
  // Tab B moves the slider; tab A sees the receiver report it and the panel change.
  await b.locator("#sats").evaluate((el) => {
    el.value = "0";
    el.dispatchEvent(new Event("input"));
    el.dispatchEvent(new Event("change"));
  });
  await waitFor(a, () => window.skyref.state.sats === 0, "no satellites in tab A");
  await waitFor(a, (seq) => window.skyref.shownSeq > seq, "a new frame in tab A", before);
  await b.click("#gps-talk");
  await waitFor(a, () => !!window.skyref.state.fault, "the silent receiver's fault in tab A");
  assert.match(await a.locator("#fault").textContent(), /\((200|300)\)$/);
  assert.equal((await state(a)).fault, (await state(b)).fault);
  await b.click("#gps-talk");  // back, and a power cycle clears the fault
  const ups = (await state(a)).power_ups;
  await b.click("#power-cycle");
  await waitFor(a, (n) => window.skyref.state.power_ups > n && window.skyref.state.powered && !window.skyref.state.fault &&
                          window.skyref.state.sats !== null, "the board back up", ups);
});

test("foreign hosts, foreign origins, paths outside the page, bad keys and bad uploads are refused", async () => {
  const port = server.port, host = `127.0.0.1:${port}`, origin = `http://${host}`;
  const cases = [
    { what: "a foreign Host", req: { headers: { Host: `evil.example:${port}` } }, status: 421 },
    { what: "a path outside the page", req: { path: "/../../etc/passwd", headers: { Host: host } }, status: 404 },
    { what: "a file the page has not", req: { path: "/web_server.cpp", headers: { Host: host } }, status: 404 },
    { what: "a key from a foreign Origin", status: 403,
      req: { method: "POST", path: "/api/key", headers: { Host: host, Origin: "http://evil.example" }, body: '{"do":"power"}' } },
    { what: "a key with no Origin", status: 403,
      req: { method: "POST", path: "/api/key", headers: { Host: host }, body: '{"do":"power"}' } },
    { what: "a malformed key", status: 400,
      req: { method: "POST", path: "/api/key", headers: { Host: host, Origin: origin }, body: '{"do":"knob","turn":7}' } },
    { what: "a binary upload", status: 400,
      req: { method: "POST", path: "/api/log", headers: { Host: host, Origin: origin }, body: Buffer.alloc(4096, 0xb5) } },
    { what: "an oversized upload", status: 413,
      req: { method: "POST", path: "/api/log", headers: { Host: host, Origin: origin }, body: Buffer.alloc((32 << 20) + 1, 0x24) } },
  ];
  for (const c of cases) {
    const r = await request(port, c.req);
    assert.equal(r.status, c.status, `${c.what}: ${r.text}`);
  }
  const good = await request(port, { method: "POST", path: "/api/key", headers: { Host: `localhost:${port}`, Origin: `http://localhost:${port}` },
                                     body: '{"do":"sats","n":7}' });
  assert.equal(good.status, 200, "the page's own key is taken");
  assert.equal((await request(port, { path: "/api/frame", headers: { Host: host } })).status, 200, "the board still runs");
});

test("more than 20 waiting detents are dropped with a note, not turned later in a burst", async () => {
  const page = await newPage();
  await page.goto(server.url);
  await waitFor(page, () => window.skyref.state && window.skyref.state.powered, "the board");
  const note = page.waitForFunction(() => /dropped/.test(document.getElementById("note").textContent), null,
                                    { timeout: 10000 });
  // Far more than 20, so that the board turning some meanwhile (one each 15 ms
  // of wall time) cannot keep the queue short on a slow machine.
  await page.evaluate(() => Promise.all(Array.from({ length: 100 }, () =>
    fetch("/api/key", { method: "POST", body: JSON.stringify({ do: "knob", turn: 1 }) }))));
  await note;
  const most = await page.evaluate(() => new Promise((resolve) => {
    let most = 0;
    const t = setInterval(() => { most = Math.max(most, window.skyref.state.pending_detents); }, 20);
    setTimeout(() => { clearInterval(t); resolve(most); }, 500);
  }));
  assert.ok(most <= 20, `${most} detents waiting`);
  await waitFor(page, () => window.skyref.state.pending_detents === 0, "the detents turned");
});

test("the record button's recording comes back as an animated GIF", async () => {
  const page = await newPage();
  await page.goto(server.url);
  await waitFor(page, () => window.skyref.state && window.skyref.state.powered, "the board");
  await page.click("#record");
  await waitFor(page, () => window.skyref.state.recording, "the recording going");
  await page.waitForTimeout(1500);  // 15 s of board time: the clock moves on the panel
  const download = page.waitForEvent("download");
  await page.click("#record");
  const file = await (await download).path();
  const gif = fs.readFileSync(file);
  assert.equal(gif.subarray(0, 6).toString(), "GIF89a");
  assert.equal(gif.readUInt16LE(6), 512, "four times the panel's width");
  assert.equal(gif.readUInt16LE(8), 256);
  const frames = gif.toString("latin1").split("\x21\xf9\x04").length - 1;  // one control block a frame
  assert.ok(frames >= 5, `${frames} frames`);
});

test("a ninth viewer is turned away", async () => {
  const port = server.port;
  await noViewers(port);
  const streams = [];
  for (let i = 0; i < 8; i++) {
    streams.push(await new Promise((resolve, reject) => {
      const req = http.get({ host: "127.0.0.1", port, path: "/events", headers: { Host: `127.0.0.1:${port}` } },
                           (res) => { assert.equal(res.statusCode, 200); res.resume(); resolve(req); });
      req.on("error", reject);
    }));
  }
  const page = await newPage();
  const r = await page.goto(server.url);
  assert.equal(r.status(), 503);
  assert.match(await page.textContent("h1"), /Too many viewers/);
  for (const s of streams) s.destroy();
});

test("a busy port is refused with exit status 2", async () => {
  const { spawnSync } = require("node:child_process");
  const r = spawnSync(SIM, ["web", "--port", String(server.port), "--fresh"], { encoding: "utf8", timeout: 20000 });
  assert.equal(r.status, 2, r.stdout + r.stderr);
  assert.match(r.stderr, /port \d+ on 127\.0\.0\.1 is busy/);
});
