// WebdriverIO (its npm package, installed from this folder's lock file by
// scripts/test.sh) against quillo-pen serve on the simulated desktop: a
// session, a pen stroke with pressure and tilt, a barrel stroke, the pen
// held across two performs, a pinch, a palm beside the pen, Release Actions
// and Delete Session, each checked on the frames of the trace.
//
//   node serve_webdriverio_test.mjs QUILLO_PEN [WINE]
//
// With WINE the program is the Windows build, run under Wine, and the
// trace is named to it by its Windows path.
// Ends with status 77 (skipped) when WebdriverIO is not installed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const SKIPPED = 77;
let remote;
try {
  ({ remote } = await import('webdriverio'));
} catch {
  console.log('skipped: WebdriverIO is not installed (npm ci in tests/serve/webdriverio)');
  process.exit(SKIPPED);
}

const IN_RANGE = 0x2, IN_CONTACT = 0x4, UP = 0x40000, NEW = 0x1, BARREL = 0x1;

const [quilloPen, wine] = process.argv.slice(2);
const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

async function startServer() {
  const work = mkdtempSync(join(tmpdir(), 'quillo-serve-'));
  const trace = join(work, 'trace.jsonl');
  const [program, ...args] = [...(wine ? [wine] : []), quilloPen, 'serve', '--port', '0'];
  const child = spawn(program, args, {
    env: { ...process.env, QUILLO_SIM_DISPLAYS: '1920x1080@0,0',
           QUILLO_SIM_TRACE: wine ? windowsPath(trace) : trace },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`quillo-pen serve ended with ${code}`)));
  });
  const port = Number(line.match(/^listening on http:\/\/127\.0\.0\.1:(\d+)$/)[1]);
  const calls = () => existsSync(trace)
    ? readFileSync(trace, 'utf8').split('\n').filter((l) => l.endsWith('}')).map(JSON.parse)
    : [];
  return {
    port,
    calls,
    penFrames: () => calls().filter((c) => c.frame && c.frame.pointerType === 3 &&
      c.frame.pointerFlags !== NEW).map((c) => c.frame),
    touchFrames: () => calls().filter((c) => c.frames).map((c) => c.frames),
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill(wine ? 'SIGKILL' : 'SIGINT');
      await ended;
      rmSync(work, { recursive: true, force: true });
    },
  };
}

const at = (frame) => frame.ptPixelLocation.join(',');
const pen = (...actions) => ({ type: 'pointer', id: 'pen', parameters: { pointerType: 'pen' }, actions });
const finger = (id, ...actions) => ({ type: 'pointer', id, parameters: { pointerType: 'touch' }, actions });
const move = (x, y, duration = 0, more = {}) => ({ type: 'pointerMove', x, y, duration, ...more });
const down = (button = 0, more = {}) => ({ type: 'pointerDown', button, ...more });
const up = (button = 0) => ({ type: 'pointerUp', button });

const tests = {
  async 'a session that WebdriverIO takes for a W3C one'(browser) {
    assert.equal(browser.isW3C, true);
    assert.equal(browser.capabilities.browserName, 'quillo');
    assert.equal(browser.capabilities.webSocketUrl, undefined);
    assert.deepEqual(await browser.getWindowRect(), { x: 0, y: 0, width: 1920, height: 1080 });
  },
  async 'a pen stroke with pressure and tilt'(browser, server) {
    await browser.performActions([pen(move(100, 100), down(0, { pressure: 0.8, tiltX: 20, tiltY: -10 }),
      move(200, 100, 100, { pressure: 0.6, tiltX: 20, tiltY: -10 }), up())]);
    const touching = server.penFrames().filter((f) => f.pointerFlags & IN_CONTACT);
    assert.equal(at(touching[0]), '100,100');
    assert.deepEqual([touching[0].pressure, touching[0].tiltX, touching[0].tiltY], [819, 20, -10]);
    assert.equal(at(touching.at(-1)), '200,100');
    assert.equal(touching.at(-1).pressure, 614);
    assert.ok(server.penFrames().at(-1).pointerFlags & UP);
  },
  async 'a barrel stroke'(browser, server) {
    await browser.performActions([pen(move(50, 50), down(2), move(80, 50, 50), up(2))]);
    const touching = server.penFrames().filter((f) => f.pointerFlags & IN_CONTACT);
    assert.ok(touching.length > 0 && touching.every((f) => f.penFlags & BARREL));
  },
  async 'the pen stays pressed across two performs'(browser, server) {
    await browser.performActions([pen(move(300, 300), down())]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const held = server.penFrames();
    assert.ok(held.at(-1).pointerFlags & IN_CONTACT);
    assert.ok(held.filter((f) => at(f) === '300,300' && f.pointerFlags & IN_CONTACT).length >= 4);
    await browser.performActions([pen(move(100, 0, 50, { origin: 'pointer' }), up())]);
    const after = server.penFrames().slice(held.length);
    assert.ok(after.slice(0, -1).every((f) => f.pointerFlags & IN_CONTACT));
    assert.equal(at(after.at(-2)), '400,300');
  },
  async 'a two-finger pinch'(browser, server) {
    await browser.performActions([
      finger('f1', move(900, 500), down(), move(700, 500, 200), up()),
      finger('f2', move(1000, 500), down(), move(1200, 500, 200), up())]);
    const both = server.touchFrames().filter((f) => f.length === 2);
    assert.ok(both.length > 10);
    assert.deepEqual(both[0].map(at), ['900,500', '1000,500']);
    assert.deepEqual(both.at(-1).map(at), ['700,500', '1200,500']);
  },
  async 'a palm beside the pen'(browser, server) {
    await browser.performActions([
      finger('palm', move(1500, 800), down(0, { width: 60, height: 80 })),
      pen(move(400, 400), down(), move(600, 400, 200), up())]);
    const touching = server.penFrames().filter((f) => f.pointerFlags & IN_CONTACT);
    assert.deepEqual([at(touching[0]), at(touching.at(-1))], ['400,400', '600,400']);
    assert.ok(server.touchFrames().every((f) => at(f[0]) === '1500,800'));
    assert.ok(server.touchFrames().at(-1)[0].pointerFlags & IN_CONTACT);
  },
  async 'Release Actions lifts what is held'(browser, server) {
    await browser.performActions([pen(move(10, 10), down()), finger('palm', move(20, 20), down())]);
    await browser.releaseActions();
    assert.equal(server.penFrames().at(-1).pointerFlags & (IN_RANGE | IN_CONTACT), 0);
    assert.ok(server.touchFrames().at(-1).every((c) => c.pointerFlags & UP));
  },
  async 'Delete Session releases and ends it'(browser, server) {
    await browser.performActions([pen(move(10, 10), down())]);
    await browser.deleteSession();
    assert.equal(server.penFrames().at(-1).pointerFlags & (IN_RANGE | IN_CONTACT), 0);
    assert.equal(server.calls().at(-1).call, 'DestroySyntheticPointerDevice');
  },
};

let failed = 0;
for (const [name, test] of Object.entries(tests)) {
  const server = await startServer();
  let browser;
  try {
    browser = await remote({
      hostname: '127.0.0.1', port: server.port, path: '/', logLevel: 'error',
      capabilities: { platformName: wine ? 'windows' : 'linux' },
    });
    await test(browser, server);
    console.log(`ok - ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name}\n${e.stack}`);
  } finally {
    try { await browser?.deleteSession(); } catch { /* deleted by the test */ }
    await server.stop();
  }
}
console.log(`${Object.keys(tests).length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
