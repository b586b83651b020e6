// The web build played in headless Chromium as a player would: the page is served from
// build-web/site, the accelerometer is Chromium's emulated sensor (real devicemotion events),
// taps are mouse clicks or finger touches, and what the game shows is read from screenshots.
// Usage: node tests/web/run.mjs [SITE_DIR] [--shot FILE.png]  (prints "N passed, N failed")
import { chromium } from "playwright-core";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { decodePng } from "./png.mjs";

const args = process.argv.slice(2);
if (args.includes("--help")) {
  console.log("Usage: node tests/web/run.mjs [SITE_DIR] [--shot FILE.png]\n" +
    "Plays the web build (default build-web/site) in headless Chromium (CHROMIUM=path to change it);\n" +
    "--shot writes the phone-viewport screenshot. Exit 0 when every test passed, 1 if not, 2 without a site.");
  process.exit(0);
}
const shotAt = args.includes("--shot") ? args[args.indexOf("--shot") + 1] : null;
const site = path.resolve(args.find((a, i) => !a.startsWith("--") && args[i - 1] !== "--shot") ||
  path.join(path.dirname(new URL(import.meta.url).pathname), "../../build-web/site"));
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const G = 9.80665;

// ---- the static host --------------------------------------------------------------------
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = http.createServer((req, res) => {
  let file = path.join(site, decodeURIComponent(new URL(req.url, "http://host").pathname));
  if (!file.startsWith(site)) { res.writeHead(403); res.end(); return; }
  if (file.endsWith("/")) file += "index.html";
  fs.readFile(file, (err, body) => {
    if (err) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    res.end(body);
  });
});

// ---- the page ---------------------------------------------------------------------------
const DESKTOP = { width: 960, height: 640, scale: 1, mobile: false };
const PHONE = { width: 844, height: 390, scale: 3, mobile: true };

// Screen-frame gravity (g along the screen's right and down) as the device's accelerometer
// reads it (m/s^2, device axes) when the screen shows at `angle`: the sensor measures the push
// that holds the device up, the opposite of gravity, and the device's top is at the screen's
// left at 90 degrees (the phone turned counter-clockwise), at its right at 270.
function reading(right, down, angle) {
  const a = angle * Math.PI / 180, c = Math.round(Math.cos(a)), s = Math.round(Math.sin(a));
  const gx = right * c - down * s, gy = -right * s - down * c;
  const gz = -Math.sqrt(Math.max(0, 1 - gx * gx - gy * gy));
  return { x: -gx * G, y: -gy * G, z: -gz * G };
}

class Game {
  // `init` runs in the page before its own scripts (to play a browser that lacks something).
  static async open(browser, { device = DESKTOP, angle = 90, query = "", sensor = true, init = null } = {}) {
    const context = await browser.newContext({
      viewport: { width: device.width, height: device.height }, deviceScaleFactor: device.scale,
      isMobile: device.mobile, hasTouch: device.mobile, acceptDownloads: true,
    });
    const game = new Game(context, await context.newPage(), device, angle);
    if (init) await game.page.addInitScript(init);
    await game.start(query, sensor);
    return game;
  }
  constructor(context, page, device, angle) {
    Object.assign(this, { context, page, device, angle, lines: [] });
    page.on("console", (m) => this.lines.push(m.text()));
    page.on("pageerror", (e) => this.lines.push("pageerror: " + e.message));
  }
  async start(query, sensor) {
    this.cdp = await this.context.newCDPSession(this.page);
    // The emulated sensor gives devicemotion events only when switched on before the load;
    // without it the page is a desktop browser's, with no motion sensor.
    if (sensor) {
      await this.cdp.send("Emulation.setSensorOverrideEnabled", { enabled: true, type: "accelerometer" });
      await this.tilt(0, 0);
    }
    await this.orient();
    const t0 = Date.now();
    await this.page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
    await this.page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 20000 });
    this.firstFrame = await this.page.evaluate(() => Module.firstFrameAt);
    this.loadMs = Date.now() - t0;
  }
  async orient(width = this.device.width, height = this.device.height) {
    const landscape = width > height;
    const angle = landscape ? this.angle : 0;
    const type = !landscape ? "portraitPrimary" : angle === 90 ? "landscapePrimary" : "landscapeSecondary";
    await this.cdp.send("Emulation.setDeviceMetricsOverride", {
      width, height, deviceScaleFactor: this.device.scale, mobile: this.device.mobile,
      screenWidth: width, screenHeight: height, screenOrientation: { type, angle },
    });
  }
  async tilt(right, down) {
    await this.cdp.send("Emulation.setSensorOverrideReadings",
      { type: "accelerometer", reading: { xyz: reading(right, down, this.angle) } });
  }
  async wait(ms) { await this.page.waitForTimeout(ms); }
  async canvasRect() {
    return this.page.evaluate(() => {
      const r = Module.canvas.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, backing: Module.canvas.width,
        dpr: devicePixelRatio };
    });
  }
  async toPage(x, y) {
    const r = await this.canvasRect();
    return { x: r.x + x / 480 * r.width, y: r.y + y / 320 * r.height };
  }
  // A tap as the player makes it: a finger on a phone, the left button elsewhere.
  async tap(x, y) {
    const p = await this.toPage(x, y);
    await this.tapPage(p.x, p.y);
  }
  async tapPage(x, y) {
    if (this.device.mobile) {
      const points = [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
      await this.cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: points });
      await this.wait(60);
      await this.cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    } else {
      await this.page.mouse.click(x, y);
    }
  }
  async pressPlay() {
    const box = await this.page.locator("#play").boundingBox();
    await this.tapPage(box.x + box.width / 2, box.y + box.height / 2);
    await this.page.waitForFunction(() => getComputedStyle(document.getElementById("start")).display === "none");
  }
  async tapLevel(n) {
    await this.tap(74 + 75 * ((n - 1) % 5), 94 + 45 * Math.floor((n - 1) / 5));
    await this.wait(700);  // the scene's cross-fade
  }
  // The screen as the player sees it (DevTools' own capture keeps the emulated orientation).
  async screen() {
    const { data } = await this.cdp.send("Page.captureScreenshot", { format: "png" });
    const buffer = Buffer.from(data, "base64");
    const image = decodePng(buffer);
    const r = await this.canvasRect();
    const k = image.width / this.device.width;
    image.png = buffer;
    // Content coordinates of an image pixel, and the colour at a content point.
    image.content = (px, py) => ({ x: (px / k - r.x) / r.width * 480, y: (py / k - r.y) / r.height * 320 });
    image.at = (x, y) => {
      const px = Math.round((r.x + x / 480 * r.width) * k), py = Math.round((r.y + y / 320 * r.height) * k);
      const o = (py * image.width + px) * 4;
      return [image.pixels[o], image.pixels[o + 1], image.pixels[o + 2]];
    };
    image.count = (test) => {
      let n = 0;
      for (let o = 0; o < image.pixels.length; o += 4)
        if (test(image.pixels[o], image.pixels[o + 1], image.pixels[o + 2])) ++n;
      return n / (image.width * image.height);
    };
    return image;
  }
  // The ball: the blue of its body, the only blue on a level's grass.
  async ball() {
    const image = await this.screen();
    let sx = 0, sy = 0, n = 0;
    for (let py = 0; py < image.height; ++py)
      for (let px = 0; px < image.width; ++px) {
        const o = (py * image.width + px) * 4, r = image.pixels[o], g = image.pixels[o + 1], b = image.pixels[o + 2];
        if (b > 150 && b - r > 90 && b - g > 40) { sx += px; sy += py; ++n; }
      }
    if (n === 0) return null;
    return image.content(sx / n, sy / n);
  }
  async close() { await this.context.close(); }
}

const isGrass = (r, g, b) => g > 110 && g > r + 30 && g > b + 40;
const isStar = (r, g, b) => r > 230 && g > 200 && b < 60;
const isOpenButton = ([r, g, b]) => b > 200 && r < 60;
const isLockedButton = ([r, g, b]) => Math.abs(r - g) < 20 && Math.abs(g - b) < 25 && r > 120 && r < 230;

// Rolls the ball to a content point by tilting towards it, a little at a time.
async function steer(game, target, { tolerance = 6, limit = 12000 } = {}) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    const at = await game.ball();
    if (!at) return null;
    const dx = target.x - at.x, dy = target.y - at.y;
    if (Math.abs(dx) <= tolerance && Math.abs(dy) <= tolerance) { await game.tilt(0, 0); return at; }
    const gain = (d) => Math.max(-0.2, Math.min(0.2, d / 150));
    await game.tilt(Math.abs(dx) > tolerance ? gain(dx) : 0, Math.abs(dy) > tolerance ? gain(dy) : 0);
    await game.wait(60);
  }
  await game.tilt(0, 0);
  return null;
}

// ---- the tests --------------------------------------------------------------------------
const tests = [];
const test = (name, fn) => tests.push({ name, fn });
const figures = [];
function check(ok, message) { if (!ok) throw new Error(message); }
const near = (a, b, d) => Math.abs(a - b) <= d;

test("the level select appears, first frame within 1 s", async (browser) => {
  const game = await Game.open(browser);
  figures.push(`first frame ${game.firstFrame.toFixed(0)} ms after navigation`);
  check(game.firstFrame < 1000, `first frame at ${game.firstFrame} ms`);
  await game.pressPlay();
  await game.wait(300);
  const screen = await game.screen();
  for (const n of [1, 7, 13, 25]) {
    const c = screen.at(74 + 75 * ((n - 1) % 5), 94 + 45 * Math.floor((n - 1) / 5) + 8);
    check(isOpenButton(c), `level ${n}'s button is not an open button's blue: ${c}`);
  }
  check(screen.count(isGrass) < 0.01, "grass on the level select");
  check(game.lines.some((l) => l.includes("analytics: app")), "no start-up analytics line in the console");
  await game.close();
});

test("a tap on level 1 starts it, with the ball at its start", async (browser) => {
  const game = await Game.open(browser);
  await game.pressPlay();
  await game.tapLevel(1);
  const screen = await game.screen();
  check(screen.count(isGrass) > 0.4, "level 1's grass is not on the screen");
  const ball = await game.ball();
  check(ball && near(ball.x, 49, 8) && near(ball.y, 150, 8), `ball at ${JSON.stringify(ball)}`);
  check(game.lines.some((l) => l.includes("analytics: stage1")), "no 'stage1' event in the console");
  // The level loads its sounds: the browser's audio runs, since the Play button was a tap.
  const sound = await game.page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
  check(sound === "running", `the sound is ${sound}`);
  await game.close();
});

for (const angle of [90, 270]) {
  test(`tilt rolls the ball right, down and up, and flat keeps it still (landscape at ${angle})`, async (browser) => {
    const game = await Game.open(browser, { angle, device: PHONE });
    await game.pressPlay();
    await game.tapLevel(1);
    // Each tilt is held for a set time between two flat readings, so that the roll's length
    // does not depend on how long a screenshot takes.
    const moves = [
      ["flat", 0, 0, (d) => near(d.x, 0, 1.5) && near(d.y, 0, 1.5)],
      ["right", 0.15, 0, (d) => d.x > 15 && near(d.y, 0, 3)],
      ["down", 0, 0.15, (d) => d.y > 15 && near(d.x, 0, 3)],
      ["up", 0, -0.15, (d) => d.y < -15 && near(d.x, 0, 3)],
      ["flat after rolling", 0, 0, (d) => near(d.x, 0, 1.5) && near(d.y, 0, 1.5)],
    ];
    for (const [name, right, down, ok] of moves) {
      const from = await game.ball();
      await game.tilt(right, down);
      await game.wait(400);
      await game.tilt(0, 0);
      await game.wait(150);  // the flat reading reaches the game
      const to = await game.ball();
      check(from && to, `no ball on the screen (${name})`);
      const d = { x: to.x - from.x, y: to.y - from.y };
      check(ok(d), `${name}: the ball moved by ${d.x.toFixed(1)}, ${d.y.toFixed(1)}`);
    }
    await game.close();
  });
}

test("a desktop browser without a motion sensor: the arrow keys roll the ball", async (browser) => {
  const game = await Game.open(browser, { sensor: false });
  await game.pressPlay();
  await game.tapLevel(1);
  const moves = [["ArrowRight", (d) => d.x > 15 && near(d.y, 0, 3)], ["ArrowDown", (d) => d.y > 15 && near(d.x, 0, 3)]];
  for (const [key, ok] of moves) {
    const from = await game.ball();
    await game.page.keyboard.down(key);
    await game.wait(300);
    await game.page.keyboard.up(key);
    await game.wait(100);
    const to = await game.ball();
    check(from && to, `no ball on the screen (${key})`);
    const d = { x: to.x - from.x, y: to.y - from.y };
    check(ok(d), `${key}: the ball moved by ${d.x.toFixed(1)}, ${d.y.toFixed(1)}`);
  }
  await game.close();
});

test("a URL switch flips each axis: ?flip=xy rolls the ball left and up for a tilt right and down", async (browser) => {
  const game = await Game.open(browser, { query: "?flip=xy" });
  await game.pressPlay();
  await game.tapLevel(1);
  const from = await game.ball();
  await game.tilt(0.15, 0);
  await game.wait(300);
  await game.tilt(0, 0.15);
  await game.wait(300);
  await game.tilt(0, 0);
  await game.wait(150);
  const to = await game.ball();
  check(from && to && to.x < from.x - 10 && to.y < from.y - 10,
    `the ball went from ${JSON.stringify(from)} to ${JSON.stringify(to)}`);
  await game.close();
});

test("winning level 1 by tilt shows the stars, and the progress survives a reload", async (browser) => {
  const game = await Game.open(browser);
  // Only level 1 open, as a first game leaves it.
  await game.page.evaluate(() => new Promise((done) => {
    FS.writeFile("/documents/scorefile.txt", "1");
    FS.syncfs(false, done);
  }));
  await game.page.reload();
  await game.page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 20000 });
  await game.pressPlay();
  await game.wait(300);
  let screen = await game.screen();
  check(isOpenButton(screen.at(74, 102)) && isLockedButton(screen.at(149, 102)),
    `after a reload with level 1 open: level 1 ${screen.at(74, 102)}, level 2 ${screen.at(149, 102)}`);
  await game.tapLevel(1);
  // Right along the middle (clear of the hedges and holes), then up to the goal.
  check(await steer(game, { x: 439, y: 150 }), "the ball did not reach the goal's column");
  await game.tilt(0, -0.2);
  // The stars come with the win; on a loaded machine the roll up may take a while.
  for (let end = Date.now() + 8000; Date.now() < end;) {
    screen = await game.screen();
    if (screen.count(isStar) > 0.02) break;
    await game.wait(200);
  }
  check(screen.count(isStar) > 0.02, `no stars on the screen (${(screen.count(isStar) * 100).toFixed(2)} % star yellow)`);
  await game.wait(1200);  // the win panel comes 1000 ms after the win; the progress is saved by then
  await game.page.waitForFunction(() => !Module.tiltmazeSyncing);
  await game.page.reload();
  await game.page.waitForFunction(() => window.Module && Module.firstFrameAt, null, { timeout: 20000 });
  await game.pressPlay();
  await game.wait(300);
  screen = await game.screen();
  check(isOpenButton(screen.at(149, 102)) && isLockedButton(screen.at(224, 102)),
    `after winning and a reload: level 2 ${screen.at(149, 102)}, level 3 ${screen.at(224, 102)}`);
  await game.close();
});

test("a phone-sized viewport: a sharp canvas at 3:2 and finger taps", async (browser) => {
  const game = await Game.open(browser, { device: PHONE });
  const r = await game.canvasRect();
  check(near(r.width / r.height, 1.5, 0.01), `canvas ${r.width} x ${r.height} is not 3:2`);
  check(near(r.height, PHONE.height, 1) && r.width <= PHONE.width, `canvas ${r.width} x ${r.height} does not fill the height`);
  check(near(r.backing, r.width * r.dpr, 2), `canvas backing ${r.backing} px for ${r.width} CSS px at ${r.dpr}`);
  await game.pressPlay();
  await game.wait(300);
  await game.tapLevel(3);
  await game.wait(600);
  const screen = await game.screen();
  check(screen.count(isGrass) > 0.3, "a finger tap on level 3 did not start it");
  check(game.lines.some((l) => l.includes("analytics: stage3")), "no 'stage3' event");
  if (shotAt) fs.writeFileSync(shotAt, screen.png);
  await game.close();
});

test("a phone held upright is asked to turn, and the prompt goes in landscape", async (browser) => {
  const game = await Game.open(browser, { device: PHONE });
  const shown = () => game.page.evaluate(() => getComputedStyle(document.getElementById("turn")).display !== "none");
  check(!(await shown()), "the prompt shows in landscape");
  await game.orient(PHONE.height, PHONE.width);
  await game.wait(300);
  check(await shown(), "no prompt in portrait");
  await game.orient();
  await game.wait(300);
  check(!(await shown()), "the prompt stays after turning back");
  await game.close();
});

test("the capture key saves a PNG download", async (browser) => {
  const game = await Game.open(browser);
  await game.pressPlay();
  const download = game.page.waitForEvent("download", { timeout: 5000 });
  await game.page.keyboard.press("c");
  const file = await (await download).path();
  const bytes = fs.readFileSync(file);
  check(bytes.readUInt32BE(0) === 0x89504e47 && decodePng(bytes).width > 0, "the download is not a PNG");
  await game.close();
});

test("a frame of level 13 takes at most 4 ms (median of 600, measured in the page)", async (browser) => {
  const game = await Game.open(browser);
  await game.pressPlay();
  await game.tapLevel(13);
  await game.tilt(0.1, 0.1);
  await game.page.evaluate(() => { Module.frameTimes.length = 0; });
  await game.page.waitForFunction(() => Module.frameTimes.length >= 600, null, { timeout: 60000, polling: 500 });
  const times = (await game.page.evaluate(() => Module.frameTimes.slice(0, 600))).sort((a, b) => a - b);
  const median = times[300], p95 = times[570];
  figures.push(`level 13 frame: median ${median.toFixed(2)} ms, 95th percentile ${p95.toFixed(2)} ms over 600 frames`);
  check(median <= 4, `median frame ${median} ms`);
  await game.close();
});

test("a browser without WebAssembly SIMD gets the portable build, and it plays", async (browser) => {
  const game = await Game.open(browser, { init: () => { WebAssembly.validate = () => false; } });
  check(await game.page.evaluate(() => Module.variant) === "portable", "the page did not choose the portable build");
  await game.pressPlay();
  await game.tapLevel(1);
  const screen = await game.screen();
  check(screen.count(isGrass) > 0.4, "level 1 did not start in the portable build");
  const from = await game.ball();
  await game.tilt(0.15, 0);
  await game.wait(400);
  await game.tilt(0, 0);
  await game.wait(150);
  const to = await game.ball();
  check(from && to && to.x > from.x + 15, `the ball went from ${JSON.stringify(from)} to ${JSON.stringify(to)}`);
  await game.close();
});

test("the download is at most 2 MB, compressed as a web host sends it (either build)", async () => {
  for (const variant of ["tiltmaze", "tiltmaze-portable"]) {
    let total = 0;
    const sizes = [];
    for (const name of ["index.html", `${variant}.js`, `${variant}.wasm`, `${variant}.data`]) {
      const bytes = zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length;
      total += bytes;
      sizes.push(`${name} ${(bytes / 1e6).toFixed(2)}`);
    }
    figures.push(`download ${(total / 1e6).toFixed(2)} MB gzipped (${sizes.join(", ")})`);
    check(total <= 2e6, `${variant}: ${total} bytes`);
  }
});

// ---- running them -------------------------------------------------------------------------
if (!fs.existsSync(path.join(site, "index.html"))) {
  console.error(`web tests: no site in ${site} (build it with scripts/web.sh)`);
  process.exit(2);
}
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox", "--enable-unsafe-swiftshader"] });
let passed = 0, failed = 0;
for (const t of tests) {
  const started = Date.now();
  try {
    await t.fn(browser);
    ++passed;
    console.log(`ok   ${t.name} (${Date.now() - started} ms)`);
  } catch (e) {
    ++failed;
    console.log(`FAIL ${t.name}: ${e.message}`);
  }
}
await browser.close();
server.close();
for (const f of figures) console.log(`# ${f}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
