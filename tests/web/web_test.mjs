// The page in headless chromium: Qvx1 to its end against the native
// screenshot, the desktop's menus, buttons, dragging by mouse and by touch,
// Stop during View 6's render and --stop-after against the native run, the
// idle processor at the live pace, the desktop after Close, the model viewer
// with dropped files and after it was closed, what the page says about a bad
// address, and the desktop fitted to a phone's and a 4K screen. Prints the
// figures that docs/performance.md records as "figure: NAME VALUE".
//
// Usage: QVX_WEB_URL=... QVX_NATIVE_PNG=... QVX_NATIVE_STOPPED_PNG=... QVX_CHROMIUM=... node web_test.mjs
// (run from a folder whose node_modules hold puppeteer-core and pngjs)
import { copyFileSync, readFileSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { request } from 'node:http';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

const { QVX_WEB_URL: url, QVX_NATIVE_PNG: nativePath, QVX_NATIVE_STOPPED_PNG: nativeStoppedPath,
  QVX_CHROMIUM: chromium } = process.env;
// A bound for a hung page, not a wait: every wait below is for a state.
const STATE_TIMEOUT = Number(process.env.QVX_STATE_TIMEOUT || 120000);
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

async function openPage(query, viewport = { width: 1100, height: 860 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  // Every file the page asks for is there (a favicon too).
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
  });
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

function nativePixels(path = nativePath) {
  const png = PNG.sync.read(readFileSync(path));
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

// A finger on the canvas, through the browser's own touch input: each
// step is [type, desktop points] (touchStart, touchMove, touchEnd, touchCancel).
async function touch(page, steps) {
  const cdp = await page.createCDPSession();
  for (const [type, points] of steps) {
    const touchPoints = [];
    for (const [index, [x, y]] of points.entries()) {
      const [px, py] = await pagePoint(page, x, y);
      touchPoints.push({ x: px, y: py, id: index + 1 });
    }
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  }
  await cdp.detach();
}
const fingerDrag = (from, by, moves, end = 'touchEnd') => [
  ['touchStart', [from]],
  ...Array.from({ length: moves }, (_, i) => ['touchMove', [[from[0] + Math.round((by[0] * (i + 1)) / moves),
                                                              from[1] + Math.round((by[1] * (i + 1)) / moves)]]]),
  [end, []],
];
const statusText = (page) => page.$eval('#status', (line) => line.textContent);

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

test('a finger drags a window as the mouse does; a drag the browser cancels is released', async () => {
  const page = await openPage('?program=qvx1&speed=max', { width: 1100, height: 860, hasTouch: true });
  await waitFor(page, allFinal);
  // A drag the browser cancels is released where it was: afterwards the
  // mouse hovering (no button held) moves nothing. Minimising View 4 marks
  // the point by which the desktop has had every event before it.
  const view3 = await idAt(page, 542, 50);
  await touch(page, fingerDrag(centre((await windowOf(page, view3)).caption), [20, 0], 3, 'touchCancel'));
  const [hx, hy] = await pagePoint(page, 700, 600);
  await page.mouse.move(hx, hy, { steps: 5 });
  const view4 = await idAt(page, 10, 334);
  await click(page, ...centre((await windowOf(page, view4)).minimizeBox));
  await waitFor(page, (i) => qvx.state.windows.find((w) => w.id === i).iconic, view4);
  assert.deepEqual((await windowOf(page, view3)).frame.slice(0, 2), [562, 50], 'View 3 follows the hovering mouse');

  // A finger drags View 3 by its caption as the mouse does, over many moves.
  await touch(page, fingerDrag(centre((await windowOf(page, view3)).caption), [30, -24], 8));
  await waitFor(page, (i) => { const f = qvx.state.windows.find((w) => w.id === i).frame; return f[0] === 592 && f[1] === 26; },
                view3);

  assert.deepEqual(page.problems, []);
  await page.close();
});

test('after Close the canvas shows the desktop as the program left it, and the page starts it again', async () => {
  const page = await openPage('?program=qvx1&speed=max');
  await waitFor(page, allFinal);
  const native = nativePixels();
  // Close in View 6's system menu ends the program with 0. The canvas then
  // shows the desktop as the program left it: no windows, no open menu, the
  // background alone; and the page offers to start again.
  await chooseMenuItem(page, await idAt(page, 542, 334), 'Close');
  await waitFor(page, () => qvx.exitCode !== null);
  assert.equal(await page.evaluate(() => qvx.exitCode), 0);
  assert.deepEqual(await page.evaluate(() => qvx.state), { windows: [], menu: [] });
  const left = await canvasPixels(page);
  assert.equal(left.filter((v) => v !== left[0]).length, 0, 'the canvas still shows windows or a menu');
  assert.match(await statusText(page), /ended/);
  assert.equal(await page.$eval('#restart', (b) => b.textContent), 'Start again');
  // Started again in the same page (the module compiled already), it runs
  // to the same end.
  await page.click('#restart');
  await waitFor(page, allFinal);
  const again = await canvasPixels(page);
  assert.ok(same(again, native.pixels), 'the second run ends on another screen');
  console.log(`figure: six_mode_phase_warm_ms ${(await page.evaluate(() => qvx.sixModeMs)).toFixed(1)}`);
  assert.match(await page.$eval('#timing', (line) => line.textContent), /six modes took [0-9.]+ ms/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('stop-after on the page stops the demo at the same poll as natively', async () => {
  const page = await openPage('?program=qvxdemo2&speed=max&stop-after=20000');
  await waitFor(page, () => qvx.state.windows.length === 1 && qvx.state.windows[0].title === 'Quorvex 1991' &&
                            (qvx.phase ?? 'waiting') === 'waiting');
  // The window's picture (its caption may still flash for the Stop's beep,
  // which a headless run never shows).
  const native = nativePixels(nativeStoppedPath);
  const client = await page.evaluate(() => qvx.state.windows[0].client);
  const shown = region(await canvasPixels(page), native.width, client);
  const expected = region(native.pixels, native.width, client);
  const differing = shown.filter((v, i) => v !== expected[i]).length;
  assert.equal(differing, 0, `${differing} pixels differ from the native --stop-after 20000`);
  assert.equal(await page.evaluate(() => qvx.beeps), 1);
  await page.close();
});

test('at the live pace the page leaves the processor idle between steps; pause and the speed list say what is', async () => {
  const page = await openPage('?program=qvx1');
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // View 2's picture: about two seconds of steps at the live pace.
  await waitFor(page, () => qvx.titleLog.some((entry) => entry[2] === 'Rendering Hidden Line'));
  const before = await metrics();
  await waitFor(page, () => qvx.titleLog.some((entry) => entry[2] === 'Rendering Non-Shading'));
  const after = await metrics();
  const seconds = after.Timestamp - before.Timestamp;
  const share = (name) => (after[name] - before[name]) / seconds;
  console.log(`figure: paced_task_share ${share('TaskDuration').toFixed(3)}`);
  console.log(`figure: paced_thread_share ${share('ThreadTime').toFixed(3)}`);
  // The processor time of the page's thread: on a loaded machine the
  // interval only grows, so the share cannot rise by load.
  assert.ok(share('ThreadTime') < 0.15, `the page's thread was busy ${(100 * share('ThreadTime')).toFixed(1)} % of the time`);

  await page.click('#pause');
  await waitFor(page, () => qvx.phase === 'paused');
  assert.match(await statusText(page), /paused/);
  await page.select('#speed', 'max');  // starts again, as fast as it goes
  await waitFor(page, allFinal);
  await waitFor(page, () => qvx.phase === 'waiting');
  assert.match(await statusText(page), /waiting for Close/);
  assert.match(await page.$eval('#programs a[data-program=qvxdemo2]', (a) => a.href), /speed=max/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a bad address is said on the page, in words', async () => {
  const cases = {
    '?program=qvxdemo2&speed=fast': /speed.*fast/,
    '?program=qvxdemo2&speed=-5': /speed.*-5/,
    '?program=bogus': /no program "bogus"/,
  };
  for (const [query, reason] of Object.entries(cases)) {
    const page = await openPage(query);
    await waitFor(page, () => qvx.phase === 'failed');
    const text = await statusText(page);
    assert.match(text, reason, query);
    assert.doesNotMatch(text, /exit code/, query);
    assert.equal(await page.$eval('#status', (line) => line.classList.contains('problem')), true, query);
    await page.close();
  }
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

test('the model viewer draws dropped OBJ, STL and PLY files, and draws again on a new mode, a drag, a pinch and the wheel', async () => {
  const page = await openPage('?program=viewer', { width: 1100, height: 860, hasTouch: true });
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
    'two fingers pinched together': async () => {
      const [x, y] = centre(await page.evaluate(() => qvx.state.windows[0].client));
      await touch(page, [['touchStart', [[x - 120, y], [x + 120, y]]],
                         ...[80, 50, 30].map((d) => ['touchMove', [[x - d, y], [x + d, y]]]), ['touchEnd', []]]);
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

test('the viewer closed by a double click on its box starts again for the next file; keys reach it from the page', async () => {
  const page = await openPage('?program=viewer');
  await waitFor(page, () => qvx.state.windows[0]?.title === 'jug - Gouraud Shading');
  await page.evaluate(DIGEST);
  await click(page, ...centre(await page.evaluate(() => qvx.state.windows[0].menuBox)), { count: 2 });
  await waitFor(page, () => qvx.exitCode !== null);
  assert.match(await statusText(page), /ended/);
  await dropFile(page, 'octahedron.obj', MODEL_FILES['octahedron.obj']);
  await waitFor(page, () => qvx.state.windows[0]?.title === 'octahedron.obj - Gouraud Shading');
  assert.ok(litCount(await viewerPicture(page)) > 1000, 'the model is drawn');

  // A key pressed with the focus on the page (not the canvas) after a click
  // on it: the viewer draws the wire frame, and the Mode list says so.
  await page.click('#hint');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
  const digest = await viewerDigest(page);
  await page.keyboard.press('1');
  await drawnAgain(page, digest, 'octahedron.obj - Wire Frame');
  assert.equal(await page.$eval('#mode', (list) => list.value), '1');
  // "Up: y" stands the model upright: the same file, turned, draws another picture.
  await dropFile(page, 'octahedron.stl', MODEL_FILES['octahedron.stl']);
  await waitFor(page, () => qvx.state.windows[0].title === 'octahedron.stl - Wire Frame');
  const lying = await viewerDigest(page);
  await page.select('#up', 'y');
  await drawnAgain(page, lying, 'octahedron.stl - Wire Frame');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('files the viewer cannot take are refused in its own words, off the page\'s thread', async () => {
  const page = await openPage('?program=viewer');
  await waitFor(page, () => qvx.state.windows[0]?.title === 'jug - Gouraud Shading');
  const plyHeader = (body) => `ply\nformat ascii 1.0\n${body}end_header\n`;
  const binaryStl = (count, bytes) => { const b = new Uint8Array(bytes); new DataView(b.buffer).setUint32(80, count, true); return b; };
  const cases = [
    ['points.ply', plyHeader('element vertex 3\nproperty float x\nproperty float y\nproperty float z\n') + '0 0 0\n1 0 0\n0 1 0\n',
      /points only/],
    ['claims.stl', binaryStl(500000000, 84 + 50), /cut short|damaged/],
    ['many.stl', binaryStl(200001, 84 + 50 * 200001), /200001 triangles.*at most 200000/],
    ['picture.png', 'not a model', /reads OBJ, STL and PLY/],
  ];
  for (const [name, content, reason] of cases) {
    await page.evaluate((fileName, data, isText) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([isText ? data : new Uint8Array(data)], fileName));
      document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, typeof content === 'string' ? content : Array.from(content), typeof content === 'string');
    await waitFor(page, (n) => new RegExp(`^${n}: (?!reading)`).test(document.getElementById('status').textContent), name);
    const text = await statusText(page);
    assert.match(text, reason, name);
    assert.doesNotMatch(text, /DataView|typed array|undefined/, name);
  }
  assert.equal(await page.evaluate(() => qvx.state.windows[0].title), 'jug - Gouraud Shading');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Whole device pixels per desktop pixel, crisp, and the largest that fits.
async function fitted(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    const stage = document.getElementById('stage');
    return { step: (box.width * ratio) / 1024, stepY: (box.height * ratio) / 768, bottom: box.bottom,
             rendering: getComputedStyle(canvas).imageRendering, pans: stage.scrollWidth > stage.clientWidth,
             height: window.innerHeight, fullscreen: document.fullscreenElement?.id ?? null };
  });
}

test('the desktop fits a phone with panning and a 4K screen in whole pixels; fullscreen by button and Alt+Enter', async () => {
  const screens = {
    phone: [{ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, 2, true],
    '4K': [{ width: 3840, height: 2160 }, 2, false],
  };
  for (const [name, [viewport, step, pans]] of Object.entries(screens)) {
    const page = await openPage('?program=qvx1&speed=max', viewport);
    await waitFor(page, allFinal);
    const fit = await fitted(page);
    // Layout rounds to 1/64 of a CSS pixel.
    assert.ok(Math.abs(fit.step - step) < 0.01, `${name}: ${fit.step} device pixels per desktop pixel`);
    assert.ok(Math.abs(fit.stepY - step) < 0.01, `${name}: ${fit.stepY} device pixels per desktop pixel`);
    assert.equal(fit.rendering, 'pixelated', name);
    assert.equal(fit.pans, pans, name);
    assert.ok(fit.bottom <= fit.height, `${name}: the desktop's foot is off the screen`);
    if (name === '4K') {
      // The keyboard reaches the canvas through the page's controls, and its
      // focus is drawn; it has a name and a description.
      let tabs = 0;
      while ((await page.evaluate(() => document.activeElement.id)) !== 'screen' && tabs++ < 30) await page.keyboard.press('Tab');
      const canvasLook = await page.$eval('#screen', (c) => ({ outline: getComputedStyle(c).outlineStyle,
        label: c.getAttribute('aria-label'), description: document.getElementById(c.getAttribute('aria-describedby'))?.textContent }));
      assert.notEqual(canvasLook.outline, 'none', 'the canvas\'s focus is not drawn');
      assert.ok(canvasLook.label && canvasLook.description, 'the canvas has no name or description');
      assert.equal(await page.title(), 'Qvx1: six views - Quorvex');
      await page.click('#fullscreen');
      await waitFor(page, () => document.fullscreenElement?.id === 'stage');
      const full = await fitted(page);
      assert.ok(Math.abs(full.step - Math.floor(Math.min(3840 / 1024, 2160 / 768))) < 0.01, `${full.step} in fullscreen`);
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
      await waitFor(page, () => document.fullscreenElement === null);
    }
    if (name === 'phone') {
      // A tap is a click: on View 1's minimise box.
      const view1 = await idAt(page, 10, 50);
      const box = centre((await windowOf(page, view1)).minimizeBox);
      await page.evaluate(() => window.scrollTo(0, 0));
      await touch(page, [['touchStart', [box]], ['touchEnd', []]]);
      await waitFor(page, (i) => qvx.state.windows.find((w) => w.id === i).iconic, view1);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

// The page's server gives out the page's folder and nothing above it, nor
// what a symlink in it points to; it sends validators and compresses.
test('the server keeps to its folder, answers conditional and compressed requests, and outlives its files', async () => {
  const get = (path, headers = {}) => new Promise((resolve, reject) => {
    const target = new URL(url);
    const req = request({ host: target.hostname, port: target.port, path, method: 'GET', headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
  for (const path of ['/..%2F..%2Fetc%2Fpasswd', '/lib/..%2F..%2F..%2Fetc%2Fpasswd', '/%2e%2e/%2e%2e/etc/passwd'])
    assert.ok([403, 404].includes((await get(path)).status), path);
  const pageDir = process.env.QVX_PAGE_DIR;
  rmSync(join(pageDir, 'leak.txt'), { force: true });
  symlinkSync('/etc/passwd', join(pageDir, 'leak.txt'));
  assert.equal((await get('/leak.txt')).status, 403);

  const index = (await get('/')).body.toString();
  const script = /src="(page-[0-9a-f]{10}\.js)"/.exec(index)[1];
  const wasm = /qvx-[0-9a-f]{10}\.wasm/.exec((await get(`/${script}`)).body.toString())[0];
  const module = await get(`/${wasm}`);
  assert.equal(module.status, 200);
  assert.equal(module.headers['content-type'], 'application/wasm');
  assert.match(module.headers['cache-control'], /immutable/);
  assert.equal((await get(`/${wasm}`, { 'If-None-Match': module.headers.etag })).status, 304);
  assert.equal((await get('/', { 'If-Modified-Since': (await get('/')).headers['last-modified'] })).status, 304);
  const packed = await get(`/${wasm}`, { 'Accept-Encoding': 'gzip' });
  assert.equal(packed.headers['content-encoding'], 'gzip');
  assert.ok(gunzipSync(packed.body).equals(module.body));
  assert.ok(packed.body.length < module.body.length);

  // A file that goes while the server runs is not found, and the server goes on.
  copyFileSync(join(pageDir, 'index.html'), join(pageDir, 'gone.html'));
  assert.equal((await get('/gone.html')).status, 200);
  unlinkSync(join(pageDir, 'gone.html'));
  assert.equal((await get('/gone.html')).status, 404);
  assert.equal((await get('/no-such-file')).status, 404);
  assert.equal((await get('/')).status, 200);
  rmSync(join(pageDir, 'leak.txt'), { force: true });
});
