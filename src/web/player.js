// The player page: MOD files opened or dropped play one after another
// through the same loader, player and card as the demo's music, with the
// status of `retrace play`: position, speed and tempo, a level per channel.
'use strict';

const cardRateHz = 30870;
const aimSeconds = 0.03;
const pollMicros = 2000;
const fullLevel = 64;

const $ = (id) => document.getElementById(id);

const player = {
  items: [],        // { name, bytes, check, refused }
  current: -1,
  sound: null,
  live: null,       // the worker that plays
  tool: null,       // the worker that checks and renders
  control: null,
  running: false,
  paused: false,
  afterStop: null,  // what to do once the run has ended
  statusQueue: [],
  status: null,
  cpu: 0,
  requests: 0,
  waiting: new Map(),
};

window.retraceStats = { playing: null, status: null, underruns: 0, lateUnderruns: 0, framesPlayed: 0, refused: [] };

function say(text, error = false) {
  $('message').textContent = text;
  $('message').classList.toggle('error', error);
}

function clockText(seconds) {
  const tenths = Math.round(Math.max(0, seconds) * 10);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
}

// As `retrace play` names a module: its tag or layout, channels and title.
function describe(item) {
  const c = item.check;
  let text = `${item.name} (${c.tag || '15 samples'}, ${c.channels} channels`;
  if (c.title) text += `, "${c.title}"`;
  return text + ')';
}

function loadFailure(item, code) {
  return `cannot load ${item.name}: ` +
    (code === 3 ? 'not enough conventional memory for its patterns' : 'the player could not open it');
}

// The tool worker answers requests by id.
function ask(message, transfer = []) {
  const id = ++player.requests;
  return new Promise((resolve, reject) => {
    player.waiting.set(id, { resolve, reject });
    player.tool.postMessage(Object.assign({ id }, message), transfer);
  });
}

function onToolMessage({ data }) {
  if (data.type === 'error') {
    say(data.message, true);
    for (const { reject } of player.waiting.values()) reject(new Error(data.message));
    player.waiting.clear();
    return;
  }
  const waiting = player.waiting.get(data.id);
  if (!waiting) return;
  player.waiting.delete(data.id);
  waiting.resolve(data);
}

async function ensureSound() {
  if (!player.sound) player.sound = await Sound.open(cardRateHz);
  await player.sound.context.resume();
}

async function addFiles(files) {
  try {
    await ensureSound();
  } catch (error) {
    say(`No sound: ${error.message}`, true);
  }
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { check } = await ask({ type: 'check', name: file.name, bytes: bytes.slice() });
    const item = { name: file.name, bytes, check, refused: check.refusal || null };
    if (!item.refused && check.code === 1) item.refused = loadFailure(item, check.loadError);
    player.items.push(item);
    if (item.refused) window.retraceStats.refused.push(item.refused);
  }
  drawQueue();
  if (!player.running && player.afterStop === null) playNext(player.current);
}

function drawQueue() {
  const list = $('queue');
  list.replaceChildren(...player.items.map((item, i) => {
    const li = document.createElement('li');
    li.textContent = item.refused ? `refused: ${item.refused}` :
      `${describe(item)}, ${clockText(item.check.seconds)}`;
    li.classList.toggle('refused', !!item.refused);
    li.classList.toggle('current', i === player.current);
    li.onclick = () => item.refused || switchTo(i, null);
    return li;
  }));
}

// Plays item i from an order position (null: the start).
function start(i, fromOrder) {
  const item = player.items[i];
  player.current = i;
  player.paused = false;
  player.status = null;
  player.statusQueue = [];
  player.control = new Int32Array(new SharedArrayBuffer(8));
  player.running = true;
  $('now').textContent = describe(item);
  $('notes').textContent = item.check.warning ? `warning: ${item.check.warning}` : '';
  $('pause').textContent = 'Pause';
  drawLevels(item.check.channels);
  drawQueue();
  say(fromOrder === null ? `Playing ${item.name}.` : `Playing ${item.name} from order position ${fromOrder}.`);
  window.retraceStats.playing = item.name;
  player.live.postMessage({
    type: 'live-play', name: item.name, bytes: item.bytes, ring: player.sound.ring,
    control: player.control.buffer, aimSeconds, pollMicros, fromOrder: fromOrder === null ? undefined : fromOrder,
  });
  requestAnimationFrame(frame);
}

// Ends the current run, then does what comes next.
function stopThen(next) {
  if (!player.running) {
    next();
    return;
  }
  player.afterStop = next;
  Atomics.store(player.control, 0, 1);
}

function switchTo(i, fromOrder) {
  stopThen(() => start(i, fromOrder));
}

function playNext(after) {
  for (let i = after + 1; i < player.items.length; ++i) {
    if (!player.items[i].refused) {
      start(i, null);
      return;
    }
  }
  player.running = false;
  window.retraceStats.playing = null;
  say(player.items.length ? 'Every file has been played.' : 'Open or drop MOD files to play them.');
}

function onLiveMessage({ data }) {
  switch (data.type) {
    case 'status':
      player.statusQueue.push(data);
      if (player.statusQueue.length > 256) player.statusQueue.shift();
      break;
    case 'stats':
      player.cpu = data.cpu;
      break;
    case 'ended': {
      player.running = false;
      const item = player.items[player.current];
      const next = player.afterStop;
      player.afterStop = null;
      if (next) {
        next();
      } else {
        if (data.code === 1) say(loadFailure(item, data.loadError), true);
        playNext(player.current);
      }
      break;
    }
    case 'error':
      say(data.message, true);
      break;
  }
}

function drawLevels(channels) {
  $('levels').replaceChildren(...Array.from({ length: channels }, (_, k) => {
    const level = document.createElement('div');
    level.className = 'level';
    level.append(document.createElement('div'), Object.assign(document.createElement('span'), { textContent: k + 1 }));
    return level;
  }));
}

function showStatus(values) {
  const f = RetraceEngine.statusField;
  const item = player.items[player.current];
  const tempo = Math.floor((values[f.hz] * 5) / 2);
  $('position').textContent = `order ${values[f.order]}/${item.check.songLength}  pattern ${values[f.pattern]}  ` +
    `row ${values[f.row]}  speed ${values[f.speed]}  tempo ${tempo}  ` +
    `${clockText(values[f.ms] / 1000)} / ${clockText(item.check.seconds)}${player.paused ? '  [paused]' : ''}`;
  const bars = $('levels').children;
  for (let k = 0; k < values[f.channels] && k < bars.length; ++k) {
    bars[k].firstChild.style.height = `${(100 * Math.min(values[f.levels + k], fullLevel)) / fullLevel}%`;
  }
  window.retraceStats.status = Array.from(values);
}

function frame() {
  const sound = player.sound;
  const played = sound.playedFrames();
  let latest = null;
  while (player.statusQueue.length && RetraceRing.between(player.statusQueue[0].at, played) <= 0) {
    latest = player.statusQueue.shift();
  }
  if (latest) {
    player.status = latest.values;
    showStatus(latest.values);
  }
  const stats = window.retraceStats;
  stats.underruns = sound.underruns();
  stats.lateUnderruns = sound.lateUnderruns();
  stats.framesPlayed = Atomics.load(sound.header, RetraceRing.slot.read);
  if (!$('stats').hidden) $('stats').textContent = statsText(sound, player.cpu);
  if (player.running || player.afterStop) requestAnimationFrame(frame);
}

function currentOrder() {
  return player.status ? player.status[RetraceEngine.statusField.order] : 0;
}

const actions = {
  pause() {
    if (!player.running) return;
    player.paused = !player.paused;
    Atomics.store(player.control, 1, player.paused ? 1 : 0);
    Atomics.notify(player.control, 1);
    $('pause').textContent = player.paused ? 'Go on' : 'Pause';
    say(`${player.paused ? 'Paused' : 'Playing'} ${player.items[player.current].name}.`);
    if (player.status) showStatus(player.status);
  },
  previous() {
    if (player.running) switchTo(player.current, Math.max(0, currentOrder() - 1));
  },
  nextOrder() {
    if (!player.running) return;
    const order = currentOrder() + 1;
    // Past the last position: the next file.
    if (order >= player.items[player.current].check.songLength) stopThen(() => playNext(player.current));
    else switchTo(player.current, order);
  },
  nextFile() {
    if (player.running) stopThen(() => playNext(player.current));
  },
  stop() {
    stopThen(() => {
      window.retraceStats.playing = null;
      say('Stopped.');
    });
  },
  async download() {
    const item = player.items[player.current];
    if (!item) {
      say('Play a file first: its render is what downloads.', true);
      return;
    }
    say(`Rendering ${item.name}…`);
    const answer = await ask({ type: 'render', name: item.name, bytes: item.bytes.slice(), capSeconds: 1800 });
    if (!answer.wav) {
      say(loadFailure(item, answer.loadError), true);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([answer.wav], { type: 'audio/wav' }));
    link.download = item.name.replace(/\.[^.]*$/, '') + '.wav';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say(`${link.download}: ${clockText(answer.wav.length / 4 / cardRateHz)} at the card's rate, rendered in ${Math.round(answer.runMs)} ms.`);
  },
};

function onKey(event) {
  if (event.target.tagName === 'INPUT') return;
  const key = {
    ' ': actions.pause, ArrowLeft: actions.previous, ArrowRight: actions.nextOrder, n: actions.nextFile,
    N: actions.nextFile, Escape: actions.stop, q: actions.stop, s: () => ($('stats').hidden = !$('stats').hidden),
    S: () => ($('stats').hidden = !$('stats').hidden),
  }[event.key];
  if (!key) return;
  event.preventDefault();
  key();
}

function main() {
  const problem = isolationProblem();
  if (problem) {
    say(problem, true);
    return;
  }
  player.live = new Worker('worker.js');
  player.live.onmessage = onLiveMessage;
  player.tool = new Worker('worker.js');
  player.tool.onmessage = onToolMessage;
  $('open').onclick = () => $('files').click();
  $('files').onchange = () => addFiles([...$('files').files]);
  const drop = $('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles([...event.dataTransfer.files]);
  });
  $('pause').onclick = actions.pause;
  $('previous').onclick = actions.previous;
  $('next-order').onclick = actions.nextOrder;
  $('next-file').onclick = actions.nextFile;
  $('stop').onclick = actions.stop;
  $('download').onclick = actions.download;
  $('stats-toggle').onclick = () => ($('stats').hidden = !$('stats').hidden);
  document.addEventListener('keydown', onKey);
  say('Open or drop MOD files to play them.');
}

main();
