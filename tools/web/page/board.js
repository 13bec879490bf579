// The browser board: draws what the server decodes from the board's trace and
// sends the user's keys back to it. Nothing here runs the board.
"use strict";

const SCALE = 4;
const LIT = { white: [255, 255, 255], blue: [0x4a, 0xc8, 0xff] };
const LONG_PRESS_MS = 1000;   // the firmware's long press: more than 1000 ms
const TAP_MS = 200;           // a short press, as a finger makes it
const LONG_KEY_MS = 1500;     // Enter: as the terminal board's (kLongPressKeyMs)
const PLOT_SECONDS = 600;     // the plots show the last ten minutes of board time

const $ = (id) => document.getElementById(id);
const canvas = $("panel");
const ctx = canvas.getContext("2d");
const image = ctx.createImageData(128 * SCALE, 64 * SCALE);

// What the tests and tools may read: the frame on the canvas now.
window.skyref = { scale: SCALE, shownSeq: -1, frames: 0, probes: 0, state: null };

let frame = null;
let state = null;

function colour() { return $("blue").checked ? "blue" : "white"; }

function drawPanel() {
  const lit = LIT[colour()];
  const on = frame && frame.on;
  const ram = [];
  if (frame) for (let i = 0; i < 1024; i++) ram.push(parseInt(frame.hex.substr(i * 2, 2), 16));
  const d = image.data;
  const w = 128 * SCALE;
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 128; x++) {
      let bit = on ? (ram[(y >> 3) * 128 + x] >> (y & 7)) & 1 : 0;
      if (on && frame.inverted) bit ^= 1;
      const c = bit ? lit : [0, 0, 0];
      for (let dy = 0; dy < SCALE; dy++) {
        let o = ((y * SCALE + dy) * w + x * SCALE) * 4;
        for (let dx = 0; dx < SCALE; dx++, o += 4) {
          d[o] = c[0]; d[o + 1] = c[1]; d[o + 2] = c[2]; d[o + 3] = 255;
        }
      }
    }
  }
  ctx.putImageData(image, 0, 0);
  window.skyref.shownSeq = frame ? frame.seq : -1;
}

function hms(t) {
  const s = Math.floor(t);
  const p = (n) => String(n).padStart(2, "0");
  return `${p(Math.floor(s / 3600))}:${p(Math.floor(s / 60) % 60)}:${p(s % 60)}.${Math.floor(t * 10) % 10}`;
}

function showState() {
  const s = state;
  $("clock").textContent = "t " + hms(s.t);
  $("power").textContent = s.powered ? "power on" : "power off";
  $("speed").textContent = s.speed !== 1 ? `speed ${s.speed}x` : "";
  const rgb = s.led_rgb;
  $("led").style.background = `rgb(${rgb >> 16}, ${(rgb >> 8) & 255}, ${rgb & 255})`;
  $("led-word").textContent = s.led;
  $("clk0").textContent = s.clk0;
  $("divider").textContent = s.divider;
  $("gps").textContent = s.sats === null
    ? (s.gps_silent ? "silent" : "no GGA line yet")
    : `${s.sats} satellites in use, ${s.fix ? "fix" : "no fix"}, UTC ${s.utc || "unknown"}` + (s.gps_silent ? "  (now silent)" : "");
  $("fault").textContent = s.fault || "none";
  $("fault").classList.toggle("on", !!s.fault);
  $("fonts").textContent = s.fonts;
  $("board-error-row").hidden = !s.board_error;
  $("board-error").textContent = s.board_error;
  $("knob-pending").textContent = s.pending_detents ? `${s.pending_detents} detents to go` : "\u00a0";
  $("gps-talk").textContent = s.gps_silent ? "receiver back" : "receiver silent";
  $("record").classList.toggle("on", s.recording);
  $("record").textContent = s.recording ? "stop recording" : "record";
  if (s.sats !== null && !satsDragging) { $("sats").value = s.sats; $("sats-value").textContent = s.sats; }
  window.skyref.state = s;
}

let noteTimer = null;
function note(text) {
  $("note").textContent = text;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => { $("note").textContent = "\u00a0"; }, 4000);
}

async function post(path, body, type) {
  const r = await fetch(path, { method: "POST", body, headers: { "Content-Type": type || "application/json" } });
  if (!r.ok) note((await r.text()).trim() || `refused (${r.status})`);
  return r;
}
const key = (k) => post("/api/key", JSON.stringify(k));

// The plots.
const series = { t: [], vc: [], temp: [], sats: [], ppb: [] };
const plots = {};
// A flat line would give uPlot a scale of no height and no tick labels: each
// scale keeps a least span around its data, and the satellites start at 0.
function spanOf(least) {
  return (u, lo, hi) => {
    if (lo == null || hi == null) return [0, least];
    const mid = (lo + hi) / 2, half = Math.max((hi - lo) / 2 * 1.1, least / 2);
    return [mid - half, mid + half];
  };
}
function makePlot(id, label, unit, field, colourName, range, last) {
  const opts = {
    width: 540, height: last ? 175 : 150, title: label,
    scales: { x: { time: false }, y: { range } },
    axes: [{ stroke: "#8a96a3", grid: { stroke: "#2c3137" }, label: last ? "board time, s" : undefined,
             size: last ? 50 : 30 },
           { stroke: "#8a96a3", grid: { stroke: "#2c3137" }, label: unit, size: 70 }],
    series: [{}, { label, stroke: colourName, width: 1.5, spanGaps: false }],
    legend: { show: false },
  };
  plots[field] = new uPlot(opts, [[], []], $(id));
}
makePlot("plot-vc", "loop control voltage", "V", "vc", "#4ac8ff", spanOf(0.2));
makePlot("plot-temp", "chip temperature", "\u00b0C", "temp", "#f0c36d", spanOf(4));
makePlot("plot-sats", "satellites in use", "", "sats", "#8fd18f",
         (u, lo, hi) => [0, Math.max(12, (hi == null ? 0 : hi) + 1)]);
makePlot("plot-ppb", "CLK0 error", "ppb", "ppb", "#ff8a80", spanOf(20), true);

let plotPending = false;
function addProbe(p) {
  series.t.push(p.t); series.vc.push(p.vc); series.temp.push(p.temp_c);
  series.sats.push(p.sats); series.ppb.push(p.clk0_ppb);
  // Board time runs on across power cycles: the oldest points fall off the left.
  while (series.t.length && series.t[0] < p.t - PLOT_SECONDS) for (const k in series) series[k].shift();
  window.skyref.probes++;
  if (!plotPending) {
    plotPending = true;
    requestAnimationFrame(() => {
      plotPending = false;
      for (const k of ["vc", "temp", "sats", "ppb"]) plots[k].setData([series.t, series[k]]);
    });
  }
}

// The stream.
const events = new EventSource("/events");
events.addEventListener("frame", (e) => {
  frame = JSON.parse(e.data);
  window.skyref.frames++;
  window.skyref.lastFrameT = frame.t;
  drawPanel();
});
events.addEventListener("state", (e) => { state = JSON.parse(e.data); showState(); });
events.addEventListener("probe", (e) => addProbe(JSON.parse(e.data)));
events.addEventListener("probes", (e) => { for (const p of JSON.parse(e.data)) addProbe(p); });
events.addEventListener("note", (e) => note(e.data));
events.onerror = () => { if (events.readyState === EventSource.CLOSED) $("gone").hidden = false; };
events.onopen = () => { $("gone").hidden = true; };
$("blue").addEventListener("change", drawPanel);
drawPanel();

// The knob: each notch of the wheel, each 20 degrees dragged, each arrow key is one detent.
let knobAngle = 0;
function turn(n) {
  knobAngle += n * 18;
  $("knob-mark").style.transform = `rotate(${knobAngle}deg)`;
  key({ do: "knob", turn: n });
}
const knob = $("knob");
knob.addEventListener("wheel", (e) => {
  e.preventDefault();
  if (e.deltaY !== 0) turn(e.deltaY < 0 ? 1 : -1);  // wheel up turns clockwise (up)
}, { passive: false });
let dragAngle = null;
function angleOf(e) {
  const r = knob.getBoundingClientRect();
  return Math.atan2(e.clientY - (r.top + r.height / 2), e.clientX - (r.left + r.width / 2)) * 180 / Math.PI;
}
knob.addEventListener("pointerdown", (e) => { knob.setPointerCapture(e.pointerId); dragAngle = angleOf(e); knob.focus(); });
knob.addEventListener("pointermove", (e) => {
  if (dragAngle === null) return;
  let d = angleOf(e) - dragAngle;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  if (Math.abs(d) >= 20) { turn(d > 0 ? 1 : -1); dragAngle = angleOf(e); }
});
knob.addEventListener("pointerup", () => { dragAngle = null; });

// The button: a click is a short press; held past a second, a long press as long as it was held.
let downAt = null, heldTimer = null;
const button = $("button");
function pressStart() {
  if (downAt !== null) return;
  downAt = performance.now();
  button.classList.add("down");
  heldTimer = setInterval(() => {
    const ms = performance.now() - downAt;
    $("held").textContent = `held ${(ms / 1000).toFixed(1)} s` + (ms > LONG_PRESS_MS ? " (long press)" : "");
  }, 100);
}
function pressEnd() {
  if (downAt === null) return;
  const ms = Math.round(performance.now() - downAt);
  downAt = null;
  clearInterval(heldTimer);
  button.classList.remove("down");
  $("held").textContent = ms > LONG_PRESS_MS ? `long press, ${(ms / 1000).toFixed(1)} s` : "short press";
  key({ do: "press", ms: ms > LONG_PRESS_MS ? Math.min(ms, 60000) : TAP_MS });
}
button.addEventListener("pointerdown", (e) => { e.preventDefault(); button.setPointerCapture(e.pointerId); pressStart(); });
button.addEventListener("pointerup", pressEnd);
button.addEventListener("pointercancel", pressEnd);
button.addEventListener("keydown", (e) => e.preventDefault());  // space and Enter are the board's keys below

document.addEventListener("keydown", (e) => {
  if (e.target instanceof HTMLInputElement) return;
  if (e.key === "ArrowLeft" || e.key === "ArrowDown" || e.key === ",") { e.preventDefault(); turn(-1); }
  else if (e.key === "ArrowRight" || e.key === "ArrowUp" || e.key === ".") { e.preventDefault(); turn(1); }
  else if (e.key === " ") { e.preventDefault(); if (!e.repeat) { key({ do: "press", ms: TAP_MS }); $("held").textContent = "short press"; } }
  else if (e.key === "Enter") { e.preventDefault(); if (!e.repeat) { key({ do: "press", ms: LONG_KEY_MS }); $("held").textContent = "long press, 1.5 s"; } }
});

// The receiver.
let satsDragging = false;
$("sats").addEventListener("input", () => { satsDragging = true; $("sats-value").textContent = $("sats").value; });
$("sats").addEventListener("change", () => { satsDragging = false; key({ do: "sats", n: Number($("sats").value) }); });
$("gps-talk").addEventListener("click", () => key({ do: "gps", talk: !!(state && state.gps_silent) }));
$("power-cycle").addEventListener("click", () => key({ do: "power" }));
$("log").addEventListener("change", async () => {
  const f = $("log").files[0];
  if (!f) return;
  const r = await post("/api/log", f, "application/octet-stream");
  if (r.ok) note(`replaying ${f.name} (${(await r.json()).sentences} sentences)`);
  $("log").value = "";
});

// Pictures.
function download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}
$("picture").addEventListener("click", () => canvas.toBlob((b) => download(b, "skyref-panel.png"), "image/png"));
$("record").addEventListener("click", async () => {
  if (!(state && state.recording)) {
    await post("/api/record/start", "");
    return;
  }
  const r = await post("/api/record/stop?colour=" + colour(), "");
  if (r.ok) {
    if (r.headers.get("X-Recording-Cut")) note(r.headers.get("X-Recording-Cut"));
    download(await r.blob(), "skyref-panel.gif");
  }
});
