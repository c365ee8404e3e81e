// The player page: MOD files opened or dropped play one after another
// through the same loader, player and card as the demo's music, with the
// status of `retrace play`: position, speed and tempo, a level per channel.
import { boot } from './boot.js';
import { wavFile } from './engine.js';
import { Exit, Level, StatusField as F } from './protocol.js';
import { between } from './ring.js';
import { Scopes } from './scopes.js';
import { Controls, Sound, aimSeconds, pollMicros, statsText } from './sound.js';

const $ = (id) => document.getElementById(id);

const player = {
  scopes: new Scopes($('scopes')),
  items: [],        // { name, bytes, check, refused }
  current: -1,
  texts: null,
  rateHz: 0,
  sound: null,
  live: null,       // the worker that plays
  tool: null,       // the worker that checks and renders
  controls: null,
  running: false,
  paused: false,
  afterStop: null,  // what to do once the run has ended
  statusQueue: [],
  status: null,
  cpu: 0,
  requests: 0,
  waiting: new Map(),
};

window.retraceStats = { playing: null, status: null, underruns: 0, lateUnderruns: 0, framesPlayed: 0, refused: [], notes: [], ready: false };

function say(text, error = false) {
  $('message').textContent = text;
  $('message').classList.toggle('error', error);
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
    console.error(data.message);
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
  if (!player.sound) player.sound = await Sound.open(player.rateHz);
  await player.sound.context.resume();
}

// As retrace play: a module unpacked beyond this is no module.
const largestModuleBytes = 64 << 20;

// A gzip-compressed module unpacked (the browser's own inflater), as retrace
// play reads it: named without .gz. xz is refused in one line naming it: no
// browser unpacks it. { name, bytes } or { refused }.
async function unpacked(name, bytes) {
  const plain = name.replace(/\.(gz|xz)$/i, '');
  const named = /\.[^.]+$/.test(plain) ? plain : name;
  if (bytes.length >= 6 && [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00].every((b, i) => bytes[i] === b)) {
    return { refused: `${name}: xz-compressed data, which this page cannot unpack: unxz it first, or play it with retrace play` };
  }
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return { name, bytes };
  try {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > largestModuleBytes) {
        reader.cancel();
        return { refused: `${name}: unpacks to more than ${largestModuleBytes >> 20} MiB, not a module` };
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return { name: named, bytes: out };
  } catch (error) {
    return { refused: `${name}: gzip-compressed data that does not unpack` };
  }
}

async function addFiles(files) {
  try {
    await ensureSound();
  } catch (error) {
    console.error(error);
    say('This browser cannot play the sound.', true);
  }
  for (const file of files) {
    const read = await unpacked(file.name, new Uint8Array(await file.arrayBuffer()));
    if (read.refused) {
      player.items.push({ name: file.name, refused: read.refused });
      window.retraceStats.refused.push(read.refused);
      continue;
    }
    const { name, bytes } = read;
    const { check } = await ask({ type: 'check', name, bytes: bytes.slice() });
    const item = { name, bytes, check, refused: check.refusal || null };
    if (!item.refused && check.code === Exit.notLoaded) item.refused = player.texts.loadFailure(item.name, check.loadError);
    player.items.push(item);
    if (item.refused) window.retraceStats.refused.push(item.refused);
  }
  drawQueue();
  if (!player.running && player.afterStop === null) playNext(player.current, startPosition());
}

function drawQueue() {
  const list = $('queue');
  list.replaceChildren(...player.items.map((item, i) => {
    const li = document.createElement('li');
    li.textContent = item.refused ? `refused: ${item.refused}` :
      `${item.check.description}, ${player.texts.clock(item.check.seconds)}`;
    li.classList.toggle('refused', !!item.refused);
    li.classList.toggle('current', i === player.current);
    li.onclick = () => item.refused || switchTo(i, startPosition());
    return li;
  }));
}

// The start position asked for ({ order, row }), or null: from the start.
function startPosition() {
  const text = $('from').value.trim();
  if (!text) return null;
  const match = /^(\d+)(?::(\d+))?$/.exec(text);
  if (!match) {
    say(`Start at "${text}": give ORDER:ROW or ORDER, as 3:16 or 3.`, true);
    return null;
  }
  return { order: Number(match[1]), row: match[2] === undefined ? 0 : Number(match[2]) };
}

// What a file's check says beside its play: its warnings and length note.
function notesOf(item) {
  const c = item.check;
  return [...(c.warnings || []).map((line) => `warning: ${line}`), ...(c.lengthNote ? [c.lengthNote] : [])];
}

// Plays item i from a position (null: the start).
function start(i, from) {
  const item = player.items[i];
  player.current = i;
  player.paused = false;
  player.status = null;
  player.statusQueue = [];
  const link = player.sound.link();
  player.controls = new Controls(player.live, link.controls);
  player.running = true;
  $('now').textContent = item.check.description;
  const notes = notesOf(item);
  $('notes').textContent = notes.join('\n');
  window.retraceStats.notes = notes;
  $('pause').textContent = 'Pause';
  player.scopes.layout(item.check.channels);
  drawQueue();
  say(from === null ? `Playing ${item.name}.` : `Playing ${item.name} from ${from.order}:${from.row}.`);
  window.retraceStats.playing = item.name;
  player.live.postMessage(Object.assign({
    type: 'live-play', name: item.name, bytes: item.bytes, aimSeconds, pollMicros,
    fromOrder: from === null ? undefined : from.order, fromRow: from === null ? undefined : from.row,
  }, link.message), link.transfer);
  requestAnimationFrame(frame);
}

// Ends the current run, then does what comes next.
function stopThen(next) {
  if (!player.running) {
    next();
    return;
  }
  player.afterStop = next;
  player.controls.stop();
}

function switchTo(i, from) {
  stopThen(() => start(i, from));
}

function playNext(after, from = null) {
  for (let i = after + 1; i < player.items.length; ++i) {
    if (!player.items[i].refused) {
      start(i, from);
      return;
    }
  }
  player.running = false;
  clearStatus();
  window.retraceStats.playing = null;
  say(player.items.length ? 'Every file has been played.' : 'Open or drop MOD files to play them.');
}

// The state after a run: no position, levels at rest.
function clearStatus() {
  player.status = null;
  player.statusQueue = [];
  window.retraceStats.status = null;
  $('position').textContent = '';
  player.scopes.clear();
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
      clearStatus();
      if (next) {
        next();
      } else {
        if (data.code === Exit.notLoaded) say(player.texts.loadFailure(item.name, data.loadError), true);
        else if (!data.reached) say(`${item.name}: its start position never comes.`, true);
        playNext(player.current);
      }
      break;
    }
    case 'error':
      console.error(data.message);
      say('Something went wrong: the play stopped.', true);
      break;
  }
}

function showStatus(values, waves) {
  const item = player.items[player.current];
  const t = player.texts;
  $('position').textContent = `order ${values[F.order]}/${item.check.songLength}  pattern ${values[F.pattern]}  ` +
    `row ${values[F.row]}  speed ${values[F.speed]}  tempo ${values[F.tempo]}  ` +
    `${t.clock(values[F.ms] / 1000)} / ${t.clock(item.check.seconds)}${player.paused ? '  [paused]' : ''}`;
  const levels = Array.from({ length: values[F.channels] }, (_, k) => values[F.levels + k] / Level.full);
  if (waves !== undefined) player.scopes.draw(waves, levels);
  window.retraceStats.status = Array.from(values);
}

function frame() {
  const sound = player.sound;
  const played = sound.playedFrames();
  let latest = null;
  while (player.statusQueue.length && between(player.statusQueue[0].at, played) <= 0) {
    latest = player.statusQueue.shift();
  }
  if (latest && player.running) {
    player.status = latest.values;
    showStatus(latest.values, latest.waves);
  }
  const stats = window.retraceStats;
  stats.underruns = sound.underruns();
  stats.lateUnderruns = sound.lateUnderruns();
  stats.framesPlayed = sound.read();
  if (!$('stats').hidden) $('stats').textContent = statsText(sound, player.cpu);
  if (player.running || player.afterStop) requestAnimationFrame(frame);
}

function currentOrder() {
  return player.status ? player.status[F.order] : 0;
}

// The card's sound at another rate, by the browser's own resampler (a WAV
// decoded into a context of that rate), as a 16-bit WAV.
async function resampled(wav, rateHz) {
  const context = new OfflineAudioContext(2, 1, rateHz);
  const buffer = await context.decodeAudioData(wav.buffer.slice(wav.byteOffset, wav.byteOffset + wav.byteLength));
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0);
  const pcm = new Int16Array(2 * buffer.length);
  const sample = (x) => Math.max(-32768, Math.min(32767, Math.round(x * 32768)));
  for (let i = 0; i < buffer.length; ++i) {
    pcm[2 * i] = sample(left[i]);
    pcm[2 * i + 1] = sample(right[i]);
  }
  return wavFile(new Uint8Array(pcm.buffer), rateHz);
}

const actions = {
  pause() {
    if (!player.running) return;
    player.paused = !player.paused;
    player.controls.pause(player.paused);
    $('pause').textContent = player.paused ? 'Go on' : 'Pause';
    say(`${player.paused ? 'Paused' : 'Playing'} ${player.items[player.current].name}.`);
    if (player.status) showStatus(player.status);
  },
  previous() {
    if (player.running) switchTo(player.current, { order: Math.max(0, currentOrder() - 1), row: 0 });
  },
  nextOrder() {
    if (!player.running) return;
    const order = currentOrder() + 1;
    // Past the last position: the next file.
    if (order >= player.items[player.current].check.songLength) stopThen(() => playNext(player.current));
    else switchTo(player.current, { order, row: 0 });
  },
  nextFile() {
    if (player.running) stopThen(() => playNext(player.current));
  },
  stop() {
    stopThen(() => {
      window.retraceStats.playing = null;
      clearStatus();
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
      say(player.texts.loadFailure(item.name, answer.loadError), true);
      return;
    }
    const choice = $('rate').value;
    const rateHz = choice === 'card' ? answer.rateHz : Number(choice);
    const wav = rateHz === answer.rateHz ? answer.wav : await resampled(answer.wav, rateHz);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    link.download = item.name.replace(/\.[^.]*$/, '') + '.wav';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    const seconds = answer.frames / answer.rateHz;
    say(`${link.download}: ${player.texts.clock(seconds)} at ${rateHz} Hz, rendered in ${Math.round(answer.runMs)} ms.`);
  },
  stats() {
    $('stats').hidden = !$('stats').hidden;
  },
};

function onKey(event) {
  if (event.target.tagName === 'INPUT' || event.target.tagName === 'SELECT') return;
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const key = {
    ' ': actions.pause, ArrowLeft: actions.previous, ArrowRight: actions.nextOrder, n: actions.nextFile,
    N: actions.nextFile, Escape: actions.stop, q: actions.stop, s: actions.stats, S: actions.stats,
  }[event.key];
  if (!key) return;
  event.preventDefault();
  key();
}

async function main() {
  say('Loading the player…');
  let workers;
  try {
    ({ texts: player.texts, workers } = await boot(2));
  } catch (error) {
    console.error(error);
    say('The player could not be loaded.', true);
    return;
  }
  const [live, tool] = workers;
  player.live = live.worker;
  player.rateHz = live.rateHz;
  player.live.onmessage = onLiveMessage;
  player.tool = tool.worker;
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
  $('stats-toggle').onclick = actions.stats;
  document.addEventListener('keydown', onKey);
  say('Open or drop MOD files to play them.');
  window.retraceStats.ready = true;
}

main();
