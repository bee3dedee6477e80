// The page: runs the chosen program of the WebAssembly module against the
// canvas, queues the user's input for it, fits the desktop to the window,
// offers the session's controls, and saves the screen as a PNG.
//
// The module's front end (host/web_window.cpp) calls the functions of
// `host` below: it takes queued input at its own times, waits for input
// while the program waits, yields to the browser while it renders, and
// presents the composed screen. `window.qvx` is the same object, for tests
// and for curious users: the presented window titles and layouts, the title
// changes with their times, beeps, the run's state and its exit code.

// The page's programs in the module's order: number, the program's name,
// the page's title and the line of help beside the canvas.
const PROGRAMS = {
  qvx1: [1, 'Qvx1', 'Qvx1: six views - Quorvex',
    'Six views draw the jug in the six modes, one after another. Each window has a system-menu box at the left of ' +
    'its caption; View 6\'s menu has Stop while it renders. When all six are done the demo waits: Close in a ' +
    'system menu (or Alt+F4) ends it.'],
  qvxdemo2: [2, 'QvxDemo2', 'QvxDemo2: four viewports - Quorvex',
    'One window with four viewports, drawn one after another. Its system-menu box (left of the caption) has Stop ' +
    'while it renders; when the four are done the demo waits: Close in the system menu (or Alt+F4) ends it.'],
  viewer: [3, 'QvxViewer', 'Model viewer - Quorvex',
    'Drag in the window (or with a finger) to orbit, turn the wheel or pinch to zoom, keys 1-6 for the modes; ' +
    'open or drop an OBJ, STL or PLY file. Close in the system menu ends the viewer; a file chosen then starts it again.'],
};
// Event numbers shared with host/web_window.cpp and apps/entry/web_main.cpp.
const EVENT = { down: 1, up: 2, move: 3, keyDown: 4, keyUp: 5, close: 6 };
const PROGRAM_EVENT = 16;
const VIEWER = { mode: 1, zoom: 2, model: 3, jug: 4 };
const SCREENSHOT_KEY = 7;
const MODIFIER = { shift: 1, ctrl: 2, alt: 4 };
const DEFAULT_SPEED = { 1: '17000', 2: '17000', 3: 'max' };  // the host's live pace; the viewer draws at once

const params = new URLSearchParams(location.search);
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
const statusLine = document.getElementById('status');
const timingLine = document.getElementById('timing');
const $ = (id) => document.getElementById(id);

// --- What the address asks for -----------------------------------------------
// Every problem with it is said on the page; nothing is dropped silently.
const problems = [];
const programKey = (params.get('program') || 'qvx1').toLowerCase();
if (!PROGRAMS[programKey]) problems.push(`there is no program "${params.get('program')}" (choose one above)`);
const [programNumber, programName, pageTitle, help] = PROGRAMS[programKey] || PROGRAMS.qvx1;
document.title = pageTitle;
$('hint').textContent = help;

// Host options from the address, as a command line gives them. The host
// judges the values (and says what is wrong); a value that cannot be one
// word of a command line is refused here.
function addressOption(name) {
  const value = params.get(name);
  if (value === null) return null;
  if (!/^\S+$/.test(value)) {
    problems.push(`?${name}= must be one word, not "${value}"`);
    return null;
  }
  return value;
}
let speed = addressOption('speed') ?? DEFAULT_SPEED[programNumber];
const stopAfter = addressOption('stop-after');

for (const link of document.querySelectorAll('#programs a')) {
  const current = link.dataset.program === programKey;
  link.classList.toggle('current', current);
  if (current) link.setAttribute('aria-current', 'page');
}
function keepSpeedInLinks() {
  for (const link of document.querySelectorAll('#programs a')) {
    const target = new URLSearchParams({ program: link.dataset.program });
    if (params.get('speed') !== null) target.set('speed', speed);
    link.href = `?${target}`;
  }
}
keepSpeedInLinks();

// --- What the module calls ------------------------------------------------
const yieldChannel = new MessageChannel();
const yieldResolvers = [];
yieldChannel.port1.onmessage = () => yieldResolvers.shift()?.();

const host = {
  program: programName,
  events: [],
  pendingModel: null,
  waiter: null,
  presents: 0,
  firstPresentMs: null,  // performance.now() of the first picture in the canvas
  startMs: performance.now(),
  state: { windows: [], menu: [] },  // as of the last present
  titleLog: [],  // [ms, window id, title], every title change the module saw
  beeps: 0,
  savedPictures: 0,
  exitCode: null,
  error: null,
  runs: 0,  // programs started on this page
  phase: 'loading',  // loading, rendering, waiting (for the user), paused, ended, failed
  paused: false,
  resumeWaiters: [],
  sixModeMs: null,  // Qvx1: from the first render to the end of the sixth

  // A run that was restarted is never resumed: its module is left
  // suspended and dropped.
  waitForInput(timeoutMs, forUser) {
    setPhase(forUser ? 'waiting' : 'rendering');
    const run = host.runs;
    return new Promise((resolve) => {
      const timer = setTimeout(() => { if (host.runs !== run) return; host.waiter = null; resolve(); }, timeoutMs);
      host.waiter = () => { clearTimeout(timer); host.waiter = null; resolve(); };
    }).then(untilResumed);
  },
  // A macrotask without the clamping of nested timers: input and painting
  // get their turn, and the program goes on at once after them.
  yieldToBrowser() {
    setPhase('rendering');
    const run = host.runs;
    return new Promise((resolve) => {
      yieldResolvers.push(() => { if (host.runs === run) resolve(); });
      yieldChannel.port2.postMessage(0);
    }).then(untilResumed);
  },
  // changed: [left, top, width, height] of what differs from the canvas
  // (width 0: nothing); bytes: that rectangle's pixels, RGBA, row after row.
  present(bytes, changed, stateJson) {
    const [left, top, width, height] = changed;
    if (width > 0 && height > 0) {
      const picture = new ImageData(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length), width, height);
      context.putImageData(picture, left, top);
    }
    host.presents++;
    if (host.firstPresentMs === null) host.firstPresentMs = performance.now();
    host.state = JSON.parse(stateJson);
    if (host.afterStart && host.state.windows.length > 0) {
      const ready = host.afterStart;
      host.afterStart = null;
      ready();
    }
  },
  titleChanged(id, title) {
    host.titleLog.push([performance.now(), id, title]);
    if (programNumber === 1) noteSixModes();
    if (programNumber === 3) followViewerTitle(title);
  },
  beep() { host.beeps++; playTone(); },
  hostKey(key) { if (key === SCREENSHOT_KEY) savePicture(); },
  toggleFullscreen() { toggleFullscreen(); },
};
window.qvx = host;

// While paused the module is not resumed: it stays where it yielded.
function untilResumed() {
  if (!host.paused) return undefined;
  return new Promise((resolve) => host.resumeWaiters.push(resolve));
}

function queue(event) {
  if (host.phase === 'ended' || host.phase === 'failed') return;
  const last = host.events[host.events.length - 1];
  // Moves pile up while the program renders: only the latest one matters.
  if (event[0] === EVENT.move && last && last[0] === EVENT.move) host.events[host.events.length - 1] = event;
  else host.events.push(event);
  host.waiter?.();
}

// --- The state line ------------------------------------------------------------
const PHASE_TEXT = {
  loading: () => `${programName}: loading`,
  rendering: () => `${programName}: drawing`,
  waiting: () => (programNumber === 3 ? `${programName}: waiting for you` :
    `${programName}: done, waiting for Close (in a system menu, or Alt+F4)`),
  paused: () => `${programName}: paused`,
};
function setPhase(phase) {
  if (host.phase === phase || host.phase === 'ended' || host.phase === 'failed') return;
  if (host.paused && phase !== 'paused') return;
  host.phase = phase;
  if (PHASE_TEXT[phase] && !host.notice) showStatus(PHASE_TEXT[phase]());
}
function showStatus(text, problem = false) {
  statusLine.textContent = text;
  statusLine.classList.toggle('problem', problem);
}
// A word about a model or a key, shown until the state next changes.
function notice(text, problem = false) {
  host.notice = text;
  showStatus(text, problem);
  clearTimeout(notice.timer);
  notice.timer = setTimeout(() => { host.notice = null; if (PHASE_TEXT[host.phase]) showStatus(PHASE_TEXT[host.phase]()); }, 6000);
}

// --- Fitting the screen ----------------------------------------------------------
// The desktop is shown at a whole number of device pixels per desktop pixel,
// the largest that fits the window (or the screen, in fullscreen), crisp.
// Where even one CSS pixel per desktop pixel does not fit the width (a
// phone), the largest whole step that fits the height is taken and the
// desktop pans sideways.
const stage = $('stage');
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const fullscreen = document.fullscreenElement === stage;
  const top = fullscreen ? 0 : stage.getBoundingClientRect().top + window.scrollY;
  const below = fullscreen ? 0 : document.querySelector('footer').offsetHeight;
  const width = (fullscreen ? window.innerWidth : document.documentElement.clientWidth) * ratio;
  const height = Math.max(window.innerHeight - top - below, 200) * ratio;
  let step = Math.floor(Math.min(width / canvas.width, height / canvas.height));
  if (step < ratio) step = Math.max(1, Math.min(Math.floor(height / canvas.height), Math.ceil(ratio)));
  canvas.style.width = `${(canvas.width * step) / ratio}px`;
  canvas.style.height = `${(canvas.height * step) / ratio}px`;
  host.scale = step;  // device pixels per desktop pixel
}
window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', () => {
  fit();
  $('fullscreen').textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
  // In fullscreen the keys the browser keeps (Alt+F4, Ctrl+Esc, Alt+Tab)
  // can come to the desktop where the browser offers the Keyboard Lock.
  if (document.fullscreenElement) navigator.keyboard?.lock?.().catch(() => {});
  else navigator.keyboard?.unlock?.();
  canvas.focus();
});
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else stage.requestFullscreen?.().catch((error) => notice(`fullscreen is not offered here: ${error.message}`, true));
}
$('fullscreen').addEventListener('click', toggleFullscreen);
new ResizeObserver(fit).observe(document.querySelector('header'));
fit();

// --- Input ------------------------------------------------------------------
function desktopPoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * canvas.width / box.width);
  const y = Math.floor((event.clientY - box.top) * canvas.height / box.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}

function modifiers(event) {
  return (event.shiftKey ? MODIFIER.shift : 0) | (event.ctrlKey ? MODIFIER.ctrl : 0) | (event.altKey ? MODIFIER.alt : 0);
}

const now = () => Math.floor(performance.now());

// One pointer drives the desktop's mouse: the first pressed. A touch is a
// press, its moves are drags and its lift a release; a second finger on the
// viewer pinches the zoom. A cancelled pointer (the browser took the
// gesture) is a release where it last was, so that no button stays held.
const pointers = new Map();  // pointerId -> [clientX, clientY] of every pressed pointer
let mousePointer = null;     // the pointer whose press went to the desktop
let lastPress = null;        // a touch press: [time, x, y], so that a second tap near it is a double click
let pinch = null;

function press(event) {
  let [x, y] = desktopPoint(event);
  if (event.pointerType !== 'mouse') {
    // A finger lands a little off the first tap: a second tap within the
    // double-click time lands where the first one did.
    const t = now();
    if (lastPress && t - lastPress[0] < 500 && Math.hypot(x - lastPress[1], y - lastPress[2]) < 16) [x, y] = lastPress.slice(1);
    lastPress = [t, x, y];
  }
  queue([EVENT.down, x, y, 0, modifiers(event), now()]);
  return [x, y];
}
function release(event, at) {
  queue([EVENT.up, ...(at ?? desktopPoint(event)), 0, modifiers(event), now()]);
}

canvas.addEventListener('pointerdown', (event) => {
  if (event.pointerType === 'mouse' && event.button !== 0) return;
  canvas.focus({ preventScroll: true });
  canvas.setPointerCapture(event.pointerId);
  pointers.set(event.pointerId, [event.clientX, event.clientY]);
  event.preventDefault();
  if (pointers.size === 2 && programNumber === 3 && mousePointer !== null) {
    // Two fingers: the drag ends where it was, and the pinch begins.
    release(event, mousePointer.at);
    mousePointer = null;
    pinch = { distance: pinchDistance() };
    return;
  }
  if (mousePointer !== null || pinch) return;
  mousePointer = { id: event.pointerId, at: press(event) };
});
canvas.addEventListener('pointermove', (event) => {
  if (pointers.has(event.pointerId)) pointers.set(event.pointerId, [event.clientX, event.clientY]);
  if (pinch) {
    const distance = pinchDistance();
    const steps = Math.trunc(Math.log(distance / pinch.distance) / Math.log(1.15));
    if (steps !== 0) {
      queue([PROGRAM_EVENT + VIEWER.zoom, 0, 0, steps, 0, now()]);
      pinch.distance *= 1.15 ** steps;
    }
    return;
  }
  if (mousePointer !== null && event.pointerId !== mousePointer.id) return;
  if (mousePointer === null && event.pointerType !== 'mouse') return;  // a hovering pen, a finger after a pinch
  const at = desktopPoint(event);
  if (mousePointer) mousePointer.at = at;
  if (mousePointer && programNumber === 3) orbitTo([EVENT.move, ...at, 0, 0, now()]);
  else queue([EVENT.move, ...at, 0, 0, now()]);
});

// The viewer draws the whole model again after every move of a drag: with
// a big model a move would come before any picture is done, and none would
// ever be seen. While it draws, the latest move waits (at most 150 ms) for
// the picture to be done.
const orbit = { held: null, sentMs: 0, drawing: false, timer: 0 };
function orbitTo(event) {
  if (orbit.drawing && now() - orbit.sentMs < 150) {
    orbit.held = event;
    clearTimeout(orbit.timer);
    orbit.timer = setTimeout(sendHeldOrbit, 150 - (now() - orbit.sentMs));
    return;
  }
  orbit.held = null;
  orbit.sentMs = now();
  orbit.drawing = true;
  queue(event);
}
function sendHeldOrbit() {
  clearTimeout(orbit.timer);
  if (orbit.held) orbitTo(orbit.held);
}
function viewerPictureDone() {
  orbit.drawing = false;
  sendHeldOrbit();
}
function lift(event) {
  pointers.delete(event.pointerId);
  if (pinch && pointers.size < 2) pinch = null;
  if (mousePointer === null || event.pointerId !== mousePointer.id) return;
  if (orbit.held) {
    queue(orbit.held);
    orbit.held = null;
  }
  release(event, event.type === 'pointercancel' ? mousePointer.at : undefined);
  mousePointer = null;
}
canvas.addEventListener('pointerup', lift);
canvas.addEventListener('pointercancel', lift);
canvas.addEventListener('lostpointercapture', (event) => { if (mousePointer?.id === event.pointerId) lift(event); });
canvas.addEventListener('contextmenu', (event) => event.preventDefault());
canvas.addEventListener('focus', () => canvas.classList.add('focused'));
canvas.addEventListener('blur', () => canvas.classList.remove('focused'));
function pinchDistance() {
  const [a, b] = [...pointers.values()];
  return Math.max(Math.hypot(a[0] - b[0], a[1] - b[1]), 1);
}

// Keys the desktop knows, by their key codes (the same numbers as its
// virtual keys): Backspace, Tab, Return, Shift, Ctrl, Alt, Escape, the
// cursor block, digits, letters and F1 to F12.
function virtualKey(event) {
  const code = event.keyCode;
  if ([8, 9, 13, 16, 17, 18, 27].includes(code)) return code;
  if ((code >= 32 && code <= 40) || code === 45 || code === 46) return code;
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 112 && code <= 123)) return code;
  return 0;
}

// Keys go to the desktop once the page has been clicked, wherever the focus
// is, except in the page's own controls (a list, a button, a file box),
// which keep theirs. Tab leaves the canvas as on any page.
const ownsKeys = (target) => target instanceof Element && target.closest('select, input, button, a, textarea');
let pageClicked = false;
document.addEventListener('pointerdown', () => { pageClicked = true; }, { capture: true });
for (const [type, kind] of [['keydown', EVENT.keyDown], ['keyup', EVENT.keyUp]]) {
  document.addEventListener(type, (event) => {
    if (event.key === 'F5' && event.ctrlKey && !event.altKey) {
      event.preventDefault();
      if (type === 'keydown' && !event.repeat) savePicture();
      return;
    }
    if (event.key === 'Enter' && event.altKey && !event.ctrlKey) {
      event.preventDefault();
      if (type === 'keydown' && !event.repeat) toggleFullscreen();
      return;
    }
    if (ownsKeys(event.target)) return;
    if (event.target !== canvas && !pageClicked) return;
    if (event.key === 'Tab' && event.target !== canvas) return;
    const key = virtualKey(event);
    if (!key) return;
    event.preventDefault();
    queue([kind, 0, 0, key, modifiers(event), now()]);
  });
}

// The keys the browser or the window manager take for themselves, as buttons.
const KEY_BUTTONS = { 'alt-space': [32, MODIFIER.alt], 'alt-f4': [115, MODIFIER.alt], 'ctrl-esc': [27, MODIFIER.ctrl] };
for (const button of document.querySelectorAll('#keys button')) {
  button.addEventListener('click', () => {
    const [key, held] = KEY_BUTTONS[button.dataset.key];
    queue([EVENT.keyDown, 0, 0, key, held, now()]);
    queue([EVENT.keyUp, 0, 0, key, held, now()]);
    canvas.focus({ preventScroll: true });
  });
}

// --- Saving the screen --------------------------------------------------------
function savePicture() {
  const number = String(++host.savedPictures).padStart(4, '0');
  canvas.toBlob((blob) => {
    if (!blob) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${programName}-${number}.png`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}
$('save').addEventListener('click', savePicture);

// --- The beep ------------------------------------------------------------------
let audio = null;
function playTone() {
  try {
    audio ??= new AudioContext();
    if (audio.state !== 'running') return;  // no sound before the user's first gesture
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = 880;
    gain.gain.setValueAtTime(0.15, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.12);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + 0.12);
  } catch { /* no sound */ }
}
canvas.addEventListener('pointerdown', () => audio?.resume?.(), { once: true });

// --- Qvx1's timing line -------------------------------------------------------------
// The six modes' phase: from the first View's start to the sixth's end, by
// the titles' times, as the test measures it.
function noteSixModes() {
  if (host.sixModeMs !== null) return;
  const log = host.titleLog;
  const start = log.findIndex((entry) => entry[2] === 'Rendering Wireframe');
  const sixth = log.findIndex((entry) => entry[2] === 'Rendering Phongshading');
  if (start < 0 || sixth < 0) return;
  const end = log.findIndex((entry, i) => i > sixth && entry[2] === 'Phong Shading');
  if (end < 0) return;
  host.sixModeMs = log[end][0] - log[start][0];
  timingLine.textContent = `The six modes took ${host.sixModeMs.toFixed(1)} ms at ${speed === 'max' ? 'full speed' :
    `the pace of ${speed} polls a second`} (run ${host.runs} on this page${host.runs === 1 ? ', a cold start' : ''}).`;
  console.log(`qvx: six_mode_phase_ms ${host.sixModeMs.toFixed(1)} speed ${speed} run ${host.runs}`);
}

// --- The session's controls ----------------------------------------------------------
const speedSelect = $('speed');
if (![...speedSelect.options].some((option) => option.value === speed)) speedSelect.add(new Option(speed, speed));
speedSelect.value = speed;
speedSelect.addEventListener('change', () => {
  speed = speedSelect.value;
  params.set('speed', speed);
  history.replaceState(null, '', `?${params}`);
  keepSpeedInLinks();
  restart();
});
$('restart').addEventListener('click', () => restart());
$('pause').addEventListener('click', () => setPaused(!host.paused));
function setPaused(paused) {
  if (host.phase === 'ended' || host.phase === 'failed') paused = false;
  host.paused = paused;
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  $('pause').setAttribute('aria-pressed', String(paused));
  if (paused) {
    host.phase = 'paused';
    showStatus(PHASE_TEXT.paused());
    return;
  }
  if (host.phase === 'paused') host.phase = 'rendering';
  for (const resume of host.resumeWaiters.splice(0)) resume();
}

// --- Running the program ----------------------------------------------------------
// The module is compiled once; every run instantiates it afresh, so that a
// restart starts from a clean memory as a new process would.
let compiled = null;
// eslint-disable-next-line no-undef
const WASM_FILE = typeof QVX_WASM === 'string' ? QVX_WASM : 'qvx.wasm';  // named by tools/build-web.sh
function instantiateWasm(imports, done) {
  compiled ??= WebAssembly.compileStreaming(fetch(new URL(WASM_FILE, document.baseURI)));
  compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => done(instance, null))
    .catch((error) => fail(`the module could not be loaded: ${error.message}`));
  return {};
}

function hostOptions() {
  const options = ['--speed', speed];
  if (stopAfter !== null) options.push('--stop-after', stopAfter);
  return options.join(' ');
}

function fail(text) {
  host.error = text;
  host.phase = 'failed';
  showStatus(`${programName} could not run: ${text}`, true);
  $('restart').textContent = 'Start again';
}

let running = null;  // the run under way, a promise
async function run() {
  host.runs++;
  host.events = [];
  host.exitCode = null;
  host.error = null;
  host.titleLog = [];
  host.sixModeMs = null;
  host.firstPresentMs = null;
  host.startMs = performance.now();
  host.notice = null;
  host.phase = 'loading';
  host.state = { windows: [], menu: [] };
  $('restart').textContent = 'Restart';
  showStatus(PHASE_TEXT.loading());
  const errors = [];
  const module = await createQvxModule({
    qvxHost: host,
    instantiateWasm,
    print: (text) => console.log(text),
    printErr: (text) => { console.warn(text); errors.push(text); },
  });
  if (programNumber === 3) viewerStarted();
  const code = await module.ccall('qvx_web_run', 'number', ['number', 'string'], [programNumber, hostOptions()],
                                  { async: true });
  host.exitCode = code;
  const reasons = errors.filter((line) => !/ended with exit code/.test(line));
  if (code === 2 && reasons.length > 0) {
    fail(reasons.join(' '));
    return;
  }
  host.phase = 'ended';
  setPaused(false);
  $('restart').textContent = 'Start again';
  showStatus(code === 0 ? `${programName} has ended. Start again, or choose a program above.` :
    `${programName} ended with exit code ${code}${reasons.length ? `: ${reasons.join(' ')}` : ''}. Start again, or choose a program above.`,
  code !== 0);
  $('restart').focus({ preventScroll: true });
}

// A run that is under way is left where it is (its module is dropped with
// its memory) and a new one starts.
function restart(afterStart) {
  host.resumeWaiters.length = 0;
  setPaused(false);
  host.waiter = null;
  yieldResolvers.length = 0;
  host.afterStart = afterStart ?? null;
  running = run().catch((error) => fail(String(error?.message ?? error)));
  return running;
}

// --- The model viewer's controls -------------------------------------------------
let models = null;  // the model reader, loaded when the viewer is chosen
const modeSelect = $('mode');

function followViewerTitle(title) {
  // "<model> - <mode name>": the list shows the mode the viewer drew, also
  // when a key chose it.
  const names = ['Wire Frame', 'Hidden Line', 'Non-Shading', 'Flat Shading', 'Gouraud Shading', 'Phong Shading'];
  const found = names.findIndex((name) => title.endsWith(` - ${name}`));
  if (found < 0) return;
  if (document.activeElement !== modeSelect) modeSelect.value = String(found + 1);
  viewerPictureDone();
}

// A model is handed to the running viewer; when the viewer has ended, it
// starts again and shows the model.
let lastModel = null;  // what the viewer shows: null for the jug, else {name, bytes}
function showModel(mesh) {
  const send = () => {
    host.pendingModel = mesh;
    queue([PROGRAM_EVENT + VIEWER.model, 0, 0, 0, 0, now()]);
  };
  if (host.phase === 'ended' || host.phase === 'failed') restart(send);
  else if (host.state.windows.length === 0) host.afterStart = send;
  else send();
}

async function offer(name, bytes) {
  lastModel = { name, bytes };
  notice(`${name}: reading`);
  const result = await models.read(name, bytes, $('up').value);
  if (result.error) {
    notice(`${name}: ${result.error}`, true);
    return;
  }
  showModel({ name, positions: result.positions, normals: result.normals });
  notice(`${name}: ${result.triangles} triangles`);
}

function viewerStarted() {
  if (host.viewerSetUp) return;
  host.viewerSetUp = true;
  $('viewer-controls').hidden = false;
  const select = $('model');
  select.add(new Option('jug (built in)', ''));
  fetch('models/models.json').then((r) => r.json()).catch(() => []).then((bundled) => {
    for (const entry of bundled) select.add(new Option(entry.title, entry.file));
  });
  host.offerModel = offer;  // for tests: the same path as a dropped file
  select.addEventListener('change', async () => {
    if (!select.value) {
      lastModel = null;
      if (host.phase === 'ended') restart();
      else queue([PROGRAM_EVENT + VIEWER.jug, 0, 0, 0, 0, now()]);
      return;
    }
    const bytes = await fetch(select.value).then((r) => r.arrayBuffer());
    await offer(select.value.split('/').pop(), bytes);
  });
  $('file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) await offer(file.name, await models.fileBytes(file));
  });
  $('up').addEventListener('change', () => { if (lastModel) offer(lastModel.name, lastModel.bytes); });
  modeSelect.addEventListener('change', () =>
    queue([PROGRAM_EVENT + VIEWER.mode, 0, 0, Number(modeSelect.value), 0, now()]));
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    queue([PROGRAM_EVENT + VIEWER.zoom, 0, 0, event.deltaY < 0 ? 1 : -1, 0, now()]);
  }, { passive: false });
  document.addEventListener('dragover', (event) => { event.preventDefault(); canvas.classList.add('dropping'); });
  document.addEventListener('dragleave', () => canvas.classList.remove('dropping'));
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    canvas.classList.remove('dropping');
    const file = event.dataTransfer?.files?.[0];
    if (file) await offer(file.name, await models.fileBytes(file));
  });
}

async function start() {
  if (location.protocol === 'file:') return;  // index.html says why
  if (typeof createQvxModule !== 'function') {
    fail('its script (qvx.js) did not load');
    return;
  }
  if (problems.length > 0) {
    host.phase = 'failed';
    host.error = problems.join('; ');
    showStatus(`Not started: ${host.error}.`, true);
    return;
  }
  if (programNumber === 3) models = await import('./models.js');
  restart();
}
start();
