// The README's picture of the browser board, made in the same browser the tests
// use: node tools/web/screenshot.js SKYREF_SIM OUT.png (make web-screenshot).
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser, startServer, stopServer } = require("../../tests/browser/support.js");

(async () => {
  const [sim, out] = process.argv.slice(2);
  if (!sim || !out) {
    console.error("usage: node tools/web/screenshot.js SKYREF_SIM OUT.png");
    process.exit(2);
  }
  // A board a few minutes after power-up, its oscillator 2 ppm off and the loop pulling it in.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "skyref-shot-"));
  const scenario = path.join(dir, "shot.txt");
  fs.writeFileSync(scenario, "gps sats 9\ngps utc 12:35:19\nosc offset 2000\neeprom 80 96 98 00\n");
  const server = await startServer(sim, ["--speed", "40", "--scenario", scenario]);
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 1040 });
    await page.goto(server.url);
    await page.waitForFunction(() => window.skyref.probes >= 150, null, { timeout: 60000, polling: 100 });
    await page.screenshot({ path: out });
  } finally {
    await browser.context.close();
    fs.rmSync(browser.dataDir, { recursive: true, force: true });
    await stopServer(server);
    fs.rmSync(server.dir, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e.message); process.exit(1); });
