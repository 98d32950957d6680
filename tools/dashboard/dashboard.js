// The dashboard page (docs/dashboard_protocol.md): one WebSocket to the server that served the
// page, JSON messages. The same page serves kea_sim --web (a simulated run: world, keys, run
// controls) and tools/scope --web (a serial port: telemetry only); it shows what hello offers.

const WINDOW_S = 20; // the plots' span
const TRAIL_POINTS = 6000; // the car's path on the track view
const STALE_MS = 3000; // no message for this long: the connection is taken as dead
const REDRAW_MS = 100;
const EVENT_COLOURS = {
  fall: "#d62728",
  wire_lost: "#ff7f0e",
  roundabout_in: "#2ca02c",
  roundabout_out: "#17becf",
  lap: "#9467bd",
};
const SERIES_COLOURS = ["#2f6fd6", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"];

// Plots of the telemetry's channels by the layout's names (fields the layout lacks are left out,
// fields no plot names get one of their own), and of the world's truth.
const TELEMETRY_PLOTS = [
  { title: "Tilt estimate (deg) and rate (deg/s)", fields: ["tilt", "tilt_rate"], right: ["tilt_rate"] },
  { title: "Speed (pulses/period)", fields: ["speed", "expect_speed"] },
  { title: "Steering", fields: ["dir_err", "dir_out"], right: ["dir_out"] },
  { title: "Balance and speed loops (command)", fields: ["balance_out", "speed_out"] },
  { title: "Wheel commands", fields: ["motor_right", "motor_left"] },
  { title: "Wire sensors (counts)", fields: ["wire0", "wire1", "wire2", "wire3"] },
  { title: "Flags", fields: ["in_circle", "run"] },
];
const NOT_PLOTTED = new Set(["seq", "reserved", "t_ms"]);
const TRUTH_PLOTS = [
  { title: "Tilt: world against the firmware's estimate (deg)", fields: ["tilt_deg", "tilt_estimate_deg"] },
  { title: "Speed: world (m/s) against ExpectSpeed (pulses/period)", fields: ["speed_mps", "expect_speed"], right: ["expect_speed"] },
  { title: "Lateral error (m)", fields: ["lateral_error_m"] },
];

const $ = (id) => document.getElementById(id);

// What the page has seen, for people and for the browser test.
const dash = {
  hello: null,
  state: null,
  pins: null,
  world: null,
  counts: {},
  connects: 0,
  status: "connecting",
  events: [],
  trail: [],
  plots: [],
  panelChanges: 0,
  lastT: -1,
};
window.dashboard = dash;
// The connection's socket, for the browser test (which makes it send what a broken client sends).
dash.socket = () => ws;

let ws = null;
let lastMessageAt = 0;
let retryMs = 500;
let retryTimer = null;
let dirty = true;

// ---- The connection ----------------------------------------------------------------------

function setStatus(status, text) {
  dash.status = status;
  const el = $("status");
  el.dataset.state = status;
  el.textContent = text;
}

function connect() {
  retryTimer = null;
  setStatus("connecting", "connecting");
  const socket = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ws`);
  ws = socket;
  socket.onopen = () => {
    lastMessageAt = performance.now();
  };
  socket.onmessage = (e) => {
    if (socket !== ws) return;
    lastMessageAt = performance.now();
    let m;
    try {
      m = JSON.parse(e.data);
    } catch {
      return;
    }
    dash.counts[m.type] = (dash.counts[m.type] || 0) + 1;
    handle(m);
  };
  socket.onclose = () => {
    if (socket === ws) lost("disconnected");
  };
}

// The connection is gone (or taken as gone): a new one after a while, longer each time.
function lost(why) {
  if (ws) {
    ws.onmessage = ws.onclose = null;
    try {
      ws.close();
    } catch {
      /* already closed */
    }
  }
  ws = null;
  if (retryTimer) return;
  const wait = retryMs;
  retryMs = Math.min(retryMs * 2, 4000);
  setStatus(why === "stale" ? "stale" : "reconnecting", `${why}: reconnecting in ${(wait / 1000).toFixed(1)} s`);
  retryTimer = setTimeout(connect, wait);
}

setInterval(() => {
  if (ws && ws.readyState === WebSocket.OPEN && performance.now() - lastMessageAt > STALE_MS) lost("stale");
}, 500);

function send(message) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
}

// ---- Messages ----------------------------------------------------------------------------

function handle(m) {
  switch (m.type) {
    case "hello":
      onHello(m);
      break;
    case "state":
      onState(m);
      break;
    case "panel":
      drawPanel(m);
      break;
    case "pins":
      onPins(m);
      break;
    case "world":
      onWorld(m);
      break;
    case "telemetry":
      addRecords("telemetry", m.records);
      break;
    case "truth":
      addRecords("truth", m.records);
      break;
    case "gains":
      onGains(m.values);
      break;
    case "event":
      onEvent(m);
      break;
    case "error":
      $("error").textContent = m.text;
      break;
  }
}

function onHello(h) {
  const first = dash.hello === null || JSON.stringify(h) !== JSON.stringify(dash.hello);
  dash.hello = h;
  dash.connects += 1;
  retryMs = 500;
  setStatus("live", "live");
  $("source").textContent = h.source === "sim" ? `simulator (${h.engine})${h.world ? ", world" : ""}` : h.source;
  if (first) build(h);
}

// The parts of the page this server offers.
function build(h) {
  $("controls").hidden = h.speeds.length === 0;
  $("inputs-box").hidden = h.keys.length === 0 && h.switches.length === 0;
  $("gains-box").hidden = h.gains.length === 0;
  $("track-box").hidden = !h.track;
  // The panel and the LEDs are the simulator's (a serial source sends neither).
  $("panel-box").hidden = h.source !== "sim";
  $("window").textContent = WINDOW_S;
  buildSpeeds(h.speeds);
  buildKeys(h.keys);
  buildSwitches(h.switches);
  buildGains(h.gains);
  buildLeds();
  buildPlots(h);
  buildLegend();
  trackBackground = null;
}

function onState(s) {
  // A run that starts again (a new server on the same port) starts the plots again.
  if (dash.lastT >= 0 && s.t_ms + 1 < dash.lastT) resetData();
  dash.lastT = s.t_ms;
  dash.state = s;
  const ratio = s.ratio > 0 ? ` (${s.ratio.toFixed(s.ratio < 10 ? 2 : 1)}x real time)` : "";
  $("clock").textContent = `t ${(s.t_ms / 1000).toFixed(3)} s${ratio}${s.paused ? ", paused" : ""}`;
  const ended = $("ended");
  ended.hidden = !s.ended;
  ended.textContent = s.ended ? `ended: ${s.why}` : "";
  $("pause").classList.toggle("active", s.paused);
  $("resume").classList.toggle("active", !s.paused);
  for (const b of $("speeds").children) b.classList.toggle("active", b.dataset.speed === s.speed);
}

function resetData() {
  dash.trail = [];
  dash.events = [];
  $("events").textContent = "";
  for (const p of dash.plots) p.data = p.data.map(() => []);
  dirty = true;
}

// ---- Run controls, keys, switches, gains -------------------------------------------------

// The buttons of `box`, one for each item: its text, its data attribute and what it does.
function buildButtons(box, items, make) {
  $(box).textContent = "";
  for (const item of items) {
    const b = document.createElement("button");
    b.type = "button";
    const { text, data, on } = make(item, b);
    b.textContent = text;
    Object.assign(b.dataset, data);
    if (on) b.addEventListener("click", on);
    $(box).appendChild(b);
  }
}

function buildSpeeds(speeds) {
  buildButtons("speeds", speeds, (name) => ({
    text: name === "real" ? "real time" : name === "max" ? "as fast as it goes" : name,
    data: { speed: name },
    on: () => send({ type: "speed", value: name }),
  }));
}

$("pause").addEventListener("click", () => send({ type: "run", action: "pause" }));
$("resume").addEventListener("click", () => send({ type: "run", action: "resume" }));
$("step").addEventListener("click", () => send({ type: "run", action: "step" }));

// A key goes down with the pointer and up when it is let go (or leaves the page's hold).
function buildKeys(keys) {
  buildButtons("keys", keys, (name, b) => {
    b.style.gridArea = name;
    let down = false;
    const release = () => {
      if (!down) return;
      down = false;
      b.classList.remove("held");
      send({ type: "key", key: name, down: false });
    };
    b.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      b.setPointerCapture(e.pointerId);
      down = true;
      b.classList.add("held");
      send({ type: "key", key: name, down: true });
    });
    b.addEventListener("pointerup", release);
    b.addEventListener("pointercancel", release);
    b.addEventListener("lostpointercapture", release);
    return { text: name, data: { key: name } };
  });
}

function buildSwitches(switches) {
  buildButtons("switches", switches, (n) => ({
    text: `switch ${n}`,
    data: { switch: n },
    on: () => {
      const on = dash.pins ? dash.pins.switches[n - 1] : false;
      send({ type: "switch", n, on: !on });
    },
  }));
}

function buildGains(gains) {
  const form = $("gains");
  form.textContent = "";
  for (const g of gains) {
    const label = document.createElement("label");
    label.textContent = g.name;
    label.htmlFor = `gain-${g.name}`;
    const input = document.createElement("input");
    input.id = `gain-${g.name}`;
    input.name = g.name;
    input.inputMode = "decimal";
    input.dataset.gain = g.name;
    const now = document.createElement("span");
    now.className = "now";
    now.id = `gain-now-${g.name}`;
    const range = document.createElement("span");
    range.className = "range";
    range.textContent = `${g.type} ${g.min} .. ${g.max}`;
    input.addEventListener("keydown", (e) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      $("error").textContent = "";
      send({ type: "set", name: g.name, value: input.value.trim() });
      input.blur();
    });
    form.append(label, input, now, range);
  }
}

function onGains(values) {
  for (const [name, value] of Object.entries(values)) {
    const now = $(`gain-now-${name}`);
    if (!now) continue;
    const text = value === null ? "?" : String(Number.isInteger(value) ? value : +value.toPrecision(7));
    now.textContent = `now ${text}`;
    const input = $(`gain-${name}`);
    if (document.activeElement !== input) input.value = text;
  }
}

// ---- Panel, LEDs, buzzer -----------------------------------------------------------------

const panelCanvas = $("panel");
const panelContext = panelCanvas.getContext("2d");
const panelImage = panelContext.createImageData(128, 64);

// The panel's RAM as the glass shows it: 8 pages of 128 columns, bit 0 the page's top row.
function drawPanel(m) {
  const bytes = Uint8Array.from(atob(m.gddram), (c) => c.charCodeAt(0));
  const px = panelImage.data;
  for (let row = 0; row < 64; row++) {
    for (let col = 0; col < 128; col++) {
      const lit = m.on && (bytes[(row >> 3) * 128 + col] >> (row & 7)) & 1;
      const i = (row * 128 + col) * 4;
      px[i] = lit ? 0x8f : 0x0b;
      px[i + 1] = lit ? 0xe3 : 0x0f;
      px[i + 2] = lit ? 0xff : 0x14;
      px[i + 3] = 255;
    }
  }
  panelContext.putImageData(panelImage, 0, 0);
  dash.panelChanges += 1;
  dash.panel = m.gddram;
  $("panel-state").textContent = m.on ? "" : "(display off)";
}

function buildLeds() {
  const box = $("leds");
  box.textContent = "";
  for (let i = 0; i < 4; i++) {
    const lamp = document.createElement("span");
    lamp.className = "lamp";
    lamp.title = `LED${i}`;
    box.appendChild(lamp);
  }
}

function onPins(p) {
  dash.pins = p;
  [...$("leds").children].forEach((lamp, i) => lamp.classList.toggle("lit", !!p.leds[i]));
  $("buzzer").classList.toggle("lit", p.buzzer);
  for (const b of $("keys").children) b.classList.toggle("on", p.keys.includes(b.dataset.key));
  for (const b of $("switches").children) b.classList.toggle("on", !!p.switches[b.dataset.switch - 1]);
}

// ---- The track ---------------------------------------------------------------------------

const trackCanvas = $("track");
const trackContext = trackCanvas.getContext("2d");
let trackBackground = null;
let view = null;

// World metres to canvas pixels: the wire's extent with a margin, y up.
function trackView(track) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const line of track.wires) {
    for (const [x, y] of line) {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const margin = 0.3;
  minX -= margin;
  minY -= margin;
  maxX += margin;
  maxY += margin;
  const scale = Math.min(trackCanvas.width / (maxX - minX), trackCanvas.height / (maxY - minY));
  const ox = (trackCanvas.width - scale * (maxX - minX)) / 2;
  const oy = (trackCanvas.height - scale * (maxY - minY)) / 2;
  // The metres the canvas shows, its margins beyond the wire's box included.
  const bounds = {
    minX: minX - ox / scale,
    maxX: minX + (trackCanvas.width - ox) / scale,
    minY: minY - oy / scale,
    maxY: minY + (trackCanvas.height - oy) / scale,
  };
  return { scale, bounds, px: (x) => ox + (x - minX) * scale, py: (y) => trackCanvas.height - oy - (y - minY) * scale };
}

// A polyline of world points ([x, y, ...]) on `g` in the view's pixels.
function strokePolyline(g, points) {
  g.beginPath();
  points.forEach(([x, y], i) => (i ? g.lineTo(view.px(x), view.py(y)) : g.moveTo(view.px(x), view.py(y))));
  g.stroke();
}

function drawTrackBackground(track) {
  const c = document.createElement("canvas");
  c.width = trackCanvas.width;
  c.height = trackCanvas.height;
  const g = c.getContext("2d");
  view = trackView(track);
  // A metre grid.
  g.strokeStyle = "#ecece6";
  g.lineWidth = 1;
  const b = view.bounds;
  for (let x = Math.ceil(b.minX); x <= b.maxX; x++) {
    g.beginPath();
    g.moveTo(view.px(x), 0);
    g.lineTo(view.px(x), c.height);
    g.stroke();
  }
  for (let y = Math.ceil(b.minY); y <= b.maxY; y++) {
    g.beginPath();
    g.moveTo(0, view.py(y));
    g.lineTo(c.width, view.py(y));
    g.stroke();
  }
  g.strokeStyle = "#c8a24a";
  g.lineWidth = 3;
  for (const line of track.wires) strokePolyline(g, line);
  g.setLineDash([4, 4]);
  g.strokeStyle = "#8f7a40";
  g.lineWidth = 1;
  for (const r of track.rings) {
    g.beginPath();
    g.arc(view.px(r.x), view.py(r.y), r.r * view.scale, 0, 2 * Math.PI);
    g.stroke();
  }
  g.setLineDash([]);
  const s = track.start;
  g.fillStyle = "#1d2330";
  g.beginPath();
  g.arc(view.px(s.x), view.py(s.y), 4, 0, 2 * Math.PI);
  g.fill();
  g.fillText("start", view.px(s.x) + 6, view.py(s.y) - 6);
  return c;
}

function onWorld(w) {
  dash.world = w;
  dash.trail.push([w.x, w.y, w.t_ms]);
  if (dash.trail.length > TRAIL_POINTS) dash.trail.splice(0, dash.trail.length - TRAIL_POINTS);
  $("pose").textContent =
    `x ${w.x.toFixed(2)} m, y ${w.y.toFixed(2)} m, heading ${w.heading_deg.toFixed(0)} deg, ` +
    `tilt ${w.tilt_deg.toFixed(1)} deg, ${w.speed_mps.toFixed(2)} m/s` +
    (w.held ? ", held" : "") + (w.fallen ? ", FALLEN" : "") + (w.ring >= 0 ? `, ring ${w.ring}` : "");
  dirty = true;
}

function drawTrack() {
  const h = dash.hello;
  if (!h || !h.track) return;
  if (!trackBackground) trackBackground = drawTrackBackground(h.track);
  const g = trackContext;
  g.clearRect(0, 0, trackCanvas.width, trackCanvas.height);
  g.drawImage(trackBackground, 0, 0);
  const trail = dash.trail;
  if (trail.length > 1) {
    g.strokeStyle = "#2f6fd6";
    g.lineWidth = 1.5;
    strokePolyline(g, trail);
  }
  for (const e of dash.events) {
    if (e.x === undefined) continue;
    g.fillStyle = EVENT_COLOURS[e.kind] || "#000";
    g.beginPath();
    g.arc(view.px(e.x), view.py(e.y), 5, 0, 2 * Math.PI);
    g.fill();
  }
  const w = dash.world;
  if (w) {
    // The car from above: a wedge pointing its way, 0.2 m long (at least a few pixels).
    const size = Math.max(0.2 * view.scale, 10);
    const a = (w.heading_deg * Math.PI) / 180;
    g.save();
    g.translate(view.px(w.x), view.py(w.y));
    g.rotate(-a);
    g.fillStyle = w.fallen ? "#d62728" : "#1d2330";
    g.beginPath();
    g.moveTo(size * 0.6, 0);
    g.lineTo(-size * 0.4, size * 0.4);
    g.lineTo(-size * 0.4, -size * 0.4);
    g.closePath();
    g.fill();
    g.restore();
  }
}

// ---- Events ------------------------------------------------------------------------------

function buildLegend() {
  const box = $("legend-events");
  box.textContent = "";
  for (const [kind, colour] of Object.entries(EVENT_COLOURS)) {
    const s = document.createElement("span");
    s.style.setProperty("--c", colour);
    s.textContent = kind.replace("_", " ");
    box.appendChild(s);
  }
}

function onEvent(e) {
  const marked = { ...e };
  if (dash.world) {
    marked.x = dash.world.x;
    marked.y = dash.world.y;
  }
  dash.events.push(marked);
  const li = document.createElement("li");
  li.textContent = `${(e.t_ms / 1000).toFixed(3)} s  ${e.kind}: ${e.text}`;
  li.style.color = EVENT_COLOURS[e.kind] || "";
  $("events").prepend(li);
  dirty = true;
}

// ---- Plots -------------------------------------------------------------------------------

function buildPlots(h) {
  const box = $("plots");
  box.textContent = "";
  dash.plots = [];
  const names = h.layout ? h.layout.fields.map((f) => f.name) : [];
  const units = Object.fromEntries((h.layout ? h.layout.fields : []).map((f) => [f.name, f.unit]));
  const groups = [];
  if (h.world) for (const p of TRUTH_PLOTS) groups.push({ ...p, source: "truth" });
  const used = new Set();
  for (const p of TELEMETRY_PLOTS) {
    const fields = p.fields.filter((f) => names.includes(f));
    fields.forEach((f) => used.add(f));
    if (fields.length) groups.push({ ...p, fields, source: "telemetry" });
  }
  for (const f of names) {
    if (!used.has(f) && !NOT_PLOTTED.has(f)) {
      groups.push({ title: `${f}${units[f] ? ` (${units[f]})` : ""}`, fields: [f], source: "telemetry" });
    }
  }
  for (const group of groups) addPlot(box, group);
}

function addPlot(box, group) {
  const div = document.createElement("div");
  div.className = "plot";
  div.dataset.source = group.source;
  const title = document.createElement("h3");
  title.textContent = `${group.title}${group.source === "truth" ? "" : " - telemetry"}`;
  div.appendChild(title);
  box.appendChild(div);
  const right = new Set(group.right || []);
  const series = [{ label: "t (s)" }];
  group.fields.forEach((f, i) => {
    series.push({ label: f, stroke: SERIES_COLOURS[i % SERIES_COLOURS.length], width: 1.5, scale: right.has(f) ? "r" : "y", spanGaps: true, points: { show: false } });
  });
  const axes = [{}, { scale: "y" }];
  if (right.size) axes.push({ scale: "r", side: 1, grid: { show: false } });
  const plot = {
    source: group.source,
    fields: group.fields,
    data: [[], ...group.fields.map(() => [])],
    received: 0,
  };
  plot.chart = new uPlot(
    {
      width: 440,
      height: 170,
      series,
      axes,
      scales: { x: { time: false } },
      legend: { live: false },
      cursor: { drag: { x: false, y: false } },
      hooks: { draw: [(u) => drawMarkers(u)] },
    },
    plot.data,
    div,
  );
  dash.plots.push(plot);
}

// Each event in view as a vertical line of its colour.
function drawMarkers(u) {
  const ctx = u.ctx;
  const [lo, hi] = [u.scales.x.min, u.scales.x.max];
  ctx.save();
  ctx.lineWidth = 2;
  for (const e of dash.events) {
    const t = e.t_ms / 1000;
    if (t < lo || t > hi) continue;
    const x = u.valToPos(t, "x", true);
    ctx.strokeStyle = EVENT_COLOURS[e.kind] || "#000";
    ctx.beginPath();
    ctx.moveTo(x, u.bbox.top);
    ctx.lineTo(x, u.bbox.top + u.bbox.height);
    ctx.stroke();
  }
  ctx.restore();
}

function addRecords(source, records) {
  if (!records.length) return;
  for (const plot of dash.plots) {
    if (plot.source !== source) continue;
    const [xs, ...ys] = plot.data;
    for (const r of records) {
      xs.push(r.t_ms / 1000);
      plot.fields.forEach((f, i) => ys[i].push(typeof r[f] === "number" ? r[f] : null));
    }
    plot.received += records.length;
    // The last WINDOW_S seconds only.
    const from = xs[xs.length - 1] - WINDOW_S;
    let cut = 0;
    while (cut < xs.length && xs[cut] < from) cut++;
    if (cut) plot.data = plot.data.map((a) => a.slice(cut));
  }
  dirty = true;
}

// ---- Drawing, at most every REDRAW_MS ----------------------------------------------------

let lastDraw = 0;
function frame(now) {
  if (dirty && now - lastDraw >= REDRAW_MS) {
    dirty = false;
    lastDraw = now;
    drawTrack();
    for (const plot of dash.plots) {
      const width = plot.chart.root.parentElement.clientWidth;
      if (width > 0 && Math.abs(width - plot.chart.width) > 4) plot.chart.setSize({ width, height: 170 });
      plot.chart.setData(plot.data);
    }
  }
  requestAnimationFrame(frame);
}

requestAnimationFrame(frame);
connect();
