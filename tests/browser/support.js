// Starting the browser board and a headless chromium for the browser tests,
// the benchmarks and the README's screenshot.
"use strict";
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

function chromiumPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try { return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim(); } catch { /* next */ }
  }
  throw new Error("chromium is not installed (tools/install-deps installs it)");
}

async function launchBrowser() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "skyref-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  // Chromium's sandbox refuses root; anyone else keeps it.
  const root = process.getuid && process.getuid() === 0;
  const context = await chromium.launchPersistentContext(dataDir, {
    executablePath: chromiumPath(), headless: true, args, chromiumSandbox: !root,
    viewport: { width: 1400, height: 900 },
  });
  return { context, dataDir };
}

// skyref-sim web on a free port; resolves with its address once it prints it.
function startServer(sim, options = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "skyref-web-test-"));
  const child = spawn(sim, ["web", "--port", "0", "--flash", path.join(dir, "flash.img"), ...options],
                      { stdio: ["ignore", "pipe", "pipe"] });
  let out = "", err = "";
  child.stderr.on("data", (d) => { err += d; });
  return new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve({ child, port: Number(m[1]), url: m[0], dir, output: () => out + err });
    });
    child.on("exit", (code) => reject(new Error(`skyref-sim web exited ${code}: ${out}${err}`)));
  });
}

function stopServer(s) {
  return new Promise((resolve) => {
    if (s.child.exitCode !== null) return resolve(s.child.exitCode);
    s.child.on("exit", (code) => resolve(code));
    s.child.kill("SIGINT");
  });
}

module.exports = { launchBrowser, startServer, stopServer };
