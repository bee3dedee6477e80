// The page in headless chromium: Qvx1 to its end against the native
// screenshot, the desktop's menus, buttons and dragging, Stop during View 6's
// render, and the model viewer with dropped files. Prints the figures that
// docs/performance.md records as "figure: NAME VALUE".
//
// Usage: QVX_WEB_URL=... QVX_NATIVE_PNG=... QVX_CHROMIUM=... node web_test.mjs
// (run from a folder whose node_modules hold puppeteer-core and pngjs)
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

const { QVX_WEB_URL: url, QVX_NATIVE_PNG: nativePath, QVX_CHROMIUM: chromium } = process.env;
const STATE_TIMEOUT = 120000;  // a bound for a hung page, not a wait: every wait below is for a state
const FINAL_TITLE = 'Quorvex 1991';
let browser;

before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--mute-audio'],
  });
});
after(async () => { await browser?.close(); });

async function openPage(query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 860 });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(url + query);
  await page.waitForFunction(() => window.qvx !== undefined);
  page.problems = problems;
  return page;
}

const waitFor = (page, fn, ...args) => page.waitForFunction(fn, { timeout: STATE_TIMEOUT, polling: 'raf' }, ...args);

// The canvas's pixels as 0xRRGGBB numbers.
async function canvasPixels(page) {
  const bytes = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return Array.from(data);
  });
  const pixels = new Uint32Array(bytes.length / 4);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (bytes[4 * i] << 16) | (bytes[4 * i + 1] << 8) | bytes[4 * i + 2];
  return pixels;
}

function nativePixels() {
  const png = PNG.sync.read(readFileSync(nativePath));
  const pixels = new Uint32Array(png.width * png.height);
  for (let i = 0; i < pixels.length; ++i)
    pixels[i] = (png.data[4 * i] << 16) | (png.data[4 * i + 1] << 8) | png.data[4 * i + 2];
  return { width: png.width, height: png.height, pixels };
}

function region(pixels, width, [left, top, right, bottom]) {
  const out = [];
  for (let y = top; y < bottom; ++y) for (let x = left; x < right; ++x) out.push(pixels[y * width + x]);
  return out;
}
const litCount = (values) => values.filter((v) => v !== 0).length;
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// A desktop point on the page (the canvas is shown at its own size).
async function pagePoint(page, x, y) {
  const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return [r.left, r.top, r.width / c.width]; });
  return [box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[2]];
}
async function click(page, x, y, options) {
  const [px, py] = await pagePoint(page, x, y);
  await page.mouse.click(px, py, options);
}
const centre = ([l, t, r, b]) => [Math.floor((l + r) / 2), Math.floor((t + b) / 2)];

async function chooseMenuItem(page, id, text) {
  const box = (await windowOf(page, id)).menuBox;
  await click(page, ...centre(box));
  await waitFor(page, (t) => qvx.state.menu.some((item) => item.text.startsWith(t)), text);
  const item = await page.evaluate((t) => qvx.state.menu.find((entry) => entry.text.startsWith(t)), text);
  assert.equal(item.grayed, false, `${text} is greyed`);
  await click(page, ...centre(item.rect));
}

// Windows are listed from the bottom of the z-order up, which clicks change:
// the tests keep a window's handle and find it by that.
const windowOf = (page, id) => page.evaluate((i) => qvx.state.windows.find((w) => w.id === i), id);
const idAt = (page, left, top) =>
  page.evaluate((l, t) => qvx.state.windows.find((w) => w.frame[0] === l && w.frame[1] === t).id, left, top);
const allFinal = () => qvx.state.windows.length === 6 && qvx.state.windows.every((w) => w.title === 'Quorvex 1991');

test('Qvx1 at full speed ends with the native screen, pixel for pixel; the desktop answers; Close ends it', async () => {
  const page = await openPage('?program=qvx1&speed=max');
  await waitFor(page, allFinal);
  const native = nativePixels();
  const shown = await canvasPixels(page);
  assert.equal(shown.length, native.width * native.height);
  let differing = 0;
  for (let i = 0; i < shown.length; ++i) if (shown[i] !== native.pixels[i]) ++differing;
  assert.equal(differing, 0, `${differing} pixels differ from the native screenshot`);

  const timing = await page.evaluate(() => {
    const log = qvx.titleLog;
    const at = (title, from = 0) => log.findIndex((entry, i) => i >= from && entry[2] === title);
    const start = at('Rendering Wireframe');
    const phong = at('Phong Shading', at('Rendering Phongshading'));
    return { load: qvx.firstPresentMs, start: log[start][0], phong: log[phong][0], end: log[log.length - 1][0] };
  });
  console.log(`figure: first_pixel_ms ${timing.load.toFixed(1)}`);
  console.log(`figure: six_mode_phase_ms ${(timing.phong - timing.start).toFixed(1)}`);
  console.log(`figure: whole_run_ms ${(timing.end - timing.start).toFixed(1)}`);

  // Minimise View 1, restore it from its icon with a double click.
  const view1 = await idAt(page, 10, 50);
  await click(page, ...centre((await windowOf(page, view1)).minimizeBox));
  await waitFor(page, (i) => qvx.state.windows.find((w) => w.id === i).iconic, view1);
  await click(page, ...centre((await windowOf(page, view1)).icon), { count: 2 });
  await waitFor(page, (i) => !qvx.state.windows.find((w) => w.id === i).iconic, view1);

  // Drag View 2 by its caption.
  const view2 = await idAt(page, 276, 50);
  const [cx, cy] = centre((await windowOf(page, view2)).caption);
  const [fromX, fromY] = await pagePoint(page, cx, cy);
  await page.mouse.move(fromX, fromY);
  await page.mouse.down();
  await page.mouse.move(fromX - 40, fromY - 30, { steps: 4 });
  await page.mouse.up();
  await waitFor(page, (i) => { const f = qvx.state.windows.find((w) => w.id === i).frame; return f[0] === 236 && f[1] === 20; },
                view2);

  // Close in View 6's system menu ends the program with 0.
  await chooseMenuItem(page, await idAt(page, 542, 334), 'Close');
  await waitFor(page, () => qvx.exitCode !== null);
  assert.equal(await page.evaluate(() => qvx.exitCode), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('Stop in View 6\'s system menu while it renders ends its picture early, beeps, and the demo goes on', async () => {
  // Paced, so that View 6 renders for some seconds.
  const page = await openPage('?program=qvx1&speed=20000');
  await waitFor(page, () => qvx.state.windows.some((w) => w.title === 'Rendering Phongshading'));
  const view6 = await page.evaluate(() => qvx.state.windows.find((w) => w.title === 'Rendering Phongshading').id);
  await chooseMenuItem(page, view6, 'Stop');
  await waitFor(page, () => qvx.beeps > 0);
  await waitFor(page, allFinal);

  const native = nativePixels();
  const shown = await canvasPixels(page);
  const view5 = await idAt(page, 276, 334);
  // View 5 was done before: exactly as natively. View 6 has only part of its picture.
  const [client5, client6] = [(await windowOf(page, view5)).client, (await windowOf(page, view6)).client];
  assert.ok(same(region(shown, native.width, client5), region(native.pixels, native.width, client5)));
  const lit = litCount(region(shown, native.width, client6));
  const nativeLit = litCount(region(native.pixels, native.width, client6));
  assert.ok(lit < nativeLit, `View 6 shows ${lit} lit pixels, the whole picture ${nativeLit}`);
  // Stop is greyed now; Close is not.
  await click(page, ...centre((await windowOf(page, view6)).menuBox));
  await waitFor(page, () => qvx.state.menu.length > 0);
  const menu = await page.evaluate(() => qvx.state.menu);
  assert.equal(menu.find((item) => item.text === 'Stop')?.grayed, true);
  assert.equal(menu.find((item) => item.text.startsWith('Close'))?.grayed, false);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// An octahedron in each format the page reads, each stretched along another
// axis, so that each draws a picture of its own.
const OCTAHEDRON = [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]];
const stretched = (axis) => OCTAHEDRON.map((v) => v.map((c, a) => (a === axis ? 2.5 * c : c)));
const OCTAHEDRON_FACES = [[0, 2, 4], [2, 1, 4], [1, 3, 4], [3, 0, 4], [2, 0, 5], [1, 2, 5], [3, 1, 5], [0, 3, 5]];
const MODEL_FILES = {
  'octahedron.obj': stretched(0).map((v) => `v ${v.join(' ')}`).join('\n') + '\n' +
    OCTAHEDRON_FACES.map((f) => `f ${f.map((i) => i + 1).join(' ')}`).join('\n') + '\n',
  'octahedron.stl': 'solid octahedron\n' + OCTAHEDRON_FACES.map((f) =>
    ' facet normal 0 0 0\n  outer loop\n' + f.map((i) => `   vertex ${stretched(1)[i].join(' ')}\n`).join('') +
    '  endloop\n endfacet\n').join('') + 'endsolid octahedron\n',
  'octahedron.ply': 'ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n' +
    'element face 8\nproperty list uchar int vertex_indices\nend_header\n' +
    stretched(2).map((v) => v.join(' ')).join('\n') + '\n' + OCTAHEDRON_FACES.map((f) => `3 ${f.join(' ')}`).join('\n') + '\n',
};

async function dropFile(page, name, text) {
  await page.evaluate((fileName, content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], fileName));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, text);
}

async function viewerPicture(page) {
  const client = await page.evaluate(() => qvx.state.windows[0].client);
  return region(await canvasPixels(page), 1024, client);
}

// Waits until the viewer's window is titled `title` and its picture is no
// longer `before` (a digest of the canvas, taken in the page).
async function drawnAgain(page, before, title) {
  await waitFor(page, (digest, t) => qvx.state.windows[0].title === t && window.viewerDigest() !== digest, before, title);
}
const viewerDigest = (page) => page.evaluate(() => window.viewerDigest());
const DIGEST = () => {
  window.viewerDigest = () => {
    const [l, t, r, b] = qvx.state.windows[0].client;
    const data = document.getElementById('screen').getContext('2d').getImageData(l, t, r - l, b - t).data;
    let hash = 2166136261;
    for (let i = 0; i < data.length; ++i) hash = Math.imul(hash ^ data[i], 16777619);
    return hash >>> 0;
  };
};

test('the model viewer draws dropped OBJ, STL and PLY files, and draws again on a new mode, a drag and the wheel', async () => {
  const page = await openPage('?program=viewer');
  await waitFor(page, () => qvx.state.windows[0]?.title === 'jug - Gouraud Shading');
  await page.evaluate(DIGEST);
  let previous = await viewerPicture(page);
  assert.ok(litCount(previous) > 1000, 'the jug is drawn');
  for (const [name, text] of Object.entries(MODEL_FILES)) {
    const digest = await viewerDigest(page);
    await dropFile(page, name, text);
    await drawnAgain(page, digest, `${name} - Gouraud Shading`);
    const picture = await viewerPicture(page);
    assert.ok(litCount(picture) > 1000, `${name} is drawn`);
    previous = picture;
  }

  // Each of these draws the model again, and differently (the waits are for
  // a new picture).
  const changes = {
    'wire frame chosen on the page': async () => page.select('#mode', '1'),
    'a drag in the window': async () => {
      const [x, y] = centre(await page.evaluate(() => qvx.state.windows[0].client));
      const [px, py] = await pagePoint(page, x, y);
      await page.mouse.move(px, py);
      await page.mouse.down();
      await page.mouse.move(px + 60, py + 20, { steps: 3 });
      await page.mouse.up();
    },
    'the wheel': async () => {
      const [x, y] = centre(await page.evaluate(() => qvx.state.windows[0].client));
      const [px, py] = await pagePoint(page, x, y);
      await page.mouse.move(px, py);
      await page.mouse.wheel({ deltaY: -300 });
    },
  };
  for (const [what, change] of Object.entries(changes)) {
    const digest = await viewerDigest(page);
    await change();
    console.log(`# waiting for a new picture after ${what}`);
    await drawnAgain(page, digest, 'octahedron.ply - Wire Frame');
    assert.ok(litCount(await viewerPicture(page)) > 100, `the model is drawn after ${what}`);
  }

  // A file that is no model leaves the picture alone and says why.
  previous = await viewerPicture(page);
  await dropFile(page, 'empty.obj', '# nothing here\n');
  await waitFor(page, () => document.getElementById('status').textContent.startsWith('empty.obj:'));
  assert.match(await page.$eval('#status', (s) => s.textContent), /no triangles/);
  assert.equal(await page.evaluate(() => qvx.state.windows[0].title), 'octahedron.ply - Wire Frame');
  assert.ok(same(await viewerPicture(page), previous));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The page's server gives out the page's folder and nothing above it.
test('the server refuses paths that leave the page\'s folder, and serves the module as WebAssembly', async () => {
  const get = (path) => new Promise((resolve, reject) => {
    const target = new URL(url);
    const req = request({ host: target.hostname, port: target.port, path, method: 'GET' }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'] }));
    });
    req.on('error', reject);
    req.end();
  });
  for (const path of ['/..%2F..%2Fetc%2Fpasswd', '/lib/..%2F..%2F..%2Fetc%2Fpasswd', '/%2e%2e/%2e%2e/etc/passwd'])
    assert.ok([403, 404].includes((await get(path)).status), path);
  assert.deepEqual(await get('/qvx.wasm'), { status: 200, type: 'application/wasm' });
  assert.equal((await get('/no-such-file')).status, 404);
});
