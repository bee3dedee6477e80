// The page: runs the chosen program of the WebAssembly module against the
// canvas, queues the user's input for it, and saves the screen as a PNG.
//
// The module's front end (host/web_window.cpp) calls the functions of
// `host` below: it takes queued input at its own times, waits for input
// while the program waits, yields to the browser while it renders, and
// presents the composed screen. `window.qvx` is the same object, for tests
// and for curious users: the presented window titles and layouts, the title
// changes with their times, beeps and the program's exit code.

const PROGRAMS = { qvx1: [1, 'Qvx1'], qvxdemo2: [2, 'QvxDemo2'], viewer: [3, 'QvxViewer'] };
// Event numbers shared with host/web_window.cpp and host/web_main.cpp.
const EVENT = { down: 1, up: 2, move: 3, keyDown: 4, keyUp: 5, close: 6 };
const PROGRAM_EVENT = 16;
const VIEWER = { mode: 1, zoom: 2, model: 3, jug: 4 };
const SCREENSHOT_KEY = 7;

const params = new URLSearchParams(location.search);
const programKey = (params.get('program') || 'qvx1').toLowerCase();
const [programNumber, programName] = PROGRAMS[programKey] || PROGRAMS.qvx1;
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
const statusLine = document.getElementById('status');

for (const link of document.querySelectorAll('#programs a'))
  link.classList.toggle('current', link.dataset.program === (PROGRAMS[programKey] ? programKey : 'qvx1'));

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

  waitForInput(timeoutMs) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => { host.waiter = null; resolve(); }, timeoutMs);
      host.waiter = () => { clearTimeout(timer); host.waiter = null; resolve(); };
    });
  },
  // A macrotask without the clamping of nested timers: input and painting
  // get their turn, and the program goes on at once after them.
  yieldToBrowser() {
    return new Promise((resolve) => { yieldResolvers.push(resolve); yieldChannel.port2.postMessage(0); });
  },
  present(bytes, width, height, stateJson) {
    context.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length),
                                       width, height), 0, 0);
    host.presents++;
    if (host.firstPresentMs === null) host.firstPresentMs = performance.now();
    host.state = JSON.parse(stateJson);
  },
  titleChanged(id, title) { host.titleLog.push([performance.now(), id, title]); },
  beep() { host.beeps++; playTone(); },
  hostKey(key) { if (key === SCREENSHOT_KEY) savePicture(); },
};
window.qvx = host;

function queue(event) {
  const last = host.events[host.events.length - 1];
  // Moves pile up while the program renders: only the latest one matters.
  if (event[0] === EVENT.move && last && last[0] === EVENT.move) host.events[host.events.length - 1] = event;
  else host.events.push(event);
  host.waiter?.();
}

// --- Input ------------------------------------------------------------------
function desktopPoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * canvas.width / box.width);
  const y = Math.floor((event.clientY - box.top) * canvas.height / box.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}

function modifiers(event) { return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0); }

const now = () => Math.floor(performance.now());

canvas.addEventListener('pointerdown', (event) => {
  if (event.button !== 0) return;
  canvas.focus();
  canvas.setPointerCapture(event.pointerId);
  queue([EVENT.down, ...desktopPoint(event), 0, modifiers(event), now()]);
  event.preventDefault();
});
canvas.addEventListener('pointermove', (event) => queue([EVENT.move, ...desktopPoint(event), 0, 0, now()]));
canvas.addEventListener('pointerup', (event) => {
  if (event.button !== 0) return;
  queue([EVENT.up, ...desktopPoint(event), 0, modifiers(event), now()]);
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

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

document.addEventListener('keydown', (event) => {
  if (event.key === 'F5' && event.ctrlKey && !event.altKey) {
    event.preventDefault();
    if (!event.repeat) savePicture();
  }
});
for (const [type, kind] of [['keydown', EVENT.keyDown], ['keyup', EVENT.keyUp]]) {
  canvas.addEventListener(type, (event) => {
    if (event.key === 'F5' && event.ctrlKey) return;
    const key = virtualKey(event);
    if (!key) return;
    event.preventDefault();
    queue([kind, 0, 0, key, modifiers(event), now()]);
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
document.getElementById('save').addEventListener('click', savePicture);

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

// --- The model viewer's controls -------------------------------------------------
async function setUpViewer() {
  document.getElementById('viewer-controls').hidden = false;
  document.getElementById('hint').textContent =
    'Drag in the window to orbit, turn the wheel to zoom, keys 1-6 for the modes; drop an OBJ, STL or PLY file on the page.';
  const models = await import('./models.js');
  const select = document.getElementById('model');
  select.add(new Option('jug (built in)', ''));
  const bundled = await fetch('models/models.json').then((r) => r.json()).catch(() => []);
  for (const entry of bundled) select.add(new Option(entry.title, entry.file));

  const offer = async (name, bytes) => {
    try {
      const mesh = models.meshFromFile(name, bytes);
      host.pendingModel = { name, positions: mesh.positions, normals: mesh.normals };
      queue([PROGRAM_EVENT + VIEWER.model, 0, 0, 0, 0, now()]);
      statusLine.textContent = `${name}: ${mesh.positions.length / 9} triangles`;
    } catch (error) {
      statusLine.textContent = `${name}: ${error.message}`;
    }
  };
  host.offerModel = offer;  // for tests: the same path as a dropped file
  select.addEventListener('change', async () => {
    if (!select.value) {
      queue([PROGRAM_EVENT + VIEWER.jug, 0, 0, 0, 0, now()]);
      return;
    }
    const bytes = await fetch(select.value).then((r) => r.arrayBuffer());
    await offer(select.value.split('/').pop(), bytes);
  });
  document.getElementById('file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) await offer(file.name, await file.arrayBuffer());
  });
  document.getElementById('mode').addEventListener('change', (event) =>
    queue([PROGRAM_EVENT + VIEWER.mode, 0, 0, Number(event.target.value), 0, now()]));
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
    if (file) await offer(file.name, await file.arrayBuffer());
  });
}

// --- Running the program ----------------------------------------------------------
function hostOptions() {
  const options = [];
  // The viewer draws as fast as it can unless told otherwise; the demos
  // keep the live pace.
  if (programNumber === 3) options.push('--speed', 'max');
  for (const name of ['speed', 'stop-after']) {
    const value = params.get(name);
    if (value !== null && /^[A-Za-z0-9]+$/.test(value)) options.push(`--${name}`, value);
  }
  return options.join(' ');
}

async function run() {
  const module = await createQvxModule({
    qvxHost: host,
    print: (text) => console.log(text),
    printErr: (text) => { console.warn(text); statusLine.textContent = text; },
  });
  if (programNumber === 3) setUpViewer();
  statusLine.textContent = `${programName} running`;
  const code = await module.ccall('qvx_web_run', 'number', ['number', 'string'], [programNumber, hostOptions()],
                                  { async: true });
  host.exitCode = code;
  statusLine.textContent = `${programName} ended (exit code ${code}); choose a program to run it again.`;
}

run().catch((error) => {
  host.error = String(error);
  statusLine.textContent = `failed: ${error}`;
  console.error(error);
});
