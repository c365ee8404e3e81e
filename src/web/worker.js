// The page's worker (a module worker): runs the machine (engine.js) for the
// page, one run at a time. Live runs are paced by the sound: with a shared
// ring (ring.js) the worker waits while the ring holds the latency it aims
// at and reads the page's keys from shared control words at every poll;
// without shared memory it posts the sound to the worklet, and a poll that
// finds the sound far enough ahead, or the run paused, waits (the run
// sleeps) for the worklet's or the page's next message.
import { Engine, wavFile } from './engine.js';
import { Request, Want } from './protocol.js';
import { slot, state, between, control, put, views } from './ring.js';
import { factoryOf } from './resources.js';

const statsEveryMs = 500;
const statusEveryMs = 33;
// Each status carries the latest this many voice samples of every channel,
// every second one (about 33 ms at the card's rate).
const waveSamples = 1024;
const waveStep = 2;
// Without shared memory the sound goes to the worklet in blocks of this many
// frames (about 8 ms at the card's rate).
const batchFrames = 256;

// The latest voice output of each channel, for the page's scopes.
class Waves {
  constructor() {
    this.rings = [];
    this.at = 0;
  }

  add(samples, frames, channels) {
    while (this.rings.length < channels) this.rings.push(new Float32Array(waveSamples));
    for (let c = 0; c < channels; ++c) {
      const ring = this.rings[c];
      for (let i = 0; i < frames; ++i) ring[(this.at + i) % waveSamples] = samples[c * frames + i];
    }
    this.at = (this.at + frames) % waveSamples;
  }

  // Channel c's samples, oldest first, at [c * points + i].
  snapshot() {
    const points = waveSamples / waveStep;
    const out = new Float32Array(this.rings.length * points);
    this.rings.forEach((ring, c) => {
      for (let i = 0; i < points; ++i) out[c * points + i] = ring[(this.at + i * waveStep) % waveSamples];
    });
    return out;
  }
}

let engineReady = null;

// The engine from the page's parts (resources.js): { wasm, script }.
async function makeEngine(parts) {
  return new Engine(await factoryOf(parts), parts.wasm);
}

// What both kinds of live run share: the pictures and the status to the
// page, stamped with the ring position of their sound, and the stats.
class Live {
  constructor(message) {
    this.aimSeconds = message.aimSeconds;
    this.waitedMs = 0;
    this.windowStart = performance.now();
    this.lastStatus = 0;
    this.rateHz = 0;
    this.waves = new Waves();
  }

  host() {
    return {
      sound: (samples, rateHz) => this.sound(samples, rateHz),
      picture: (rgba, width, height) => {
        const copy = rgba.slice();
        postMessage({ type: 'picture', rgba: copy, width, height, at: this.written() }, [copy.buffer]);
      },
      status: (values) => {
        const t = performance.now();
        if (t - this.lastStatus < statusEveryMs) return;
        this.lastStatus = t;
        const waves = this.waves.snapshot();
        postMessage({ type: 'status', values: Array.from(values), waves, at: this.written() }, [waves.buffer]);
      },
      voices: (samples, frames, channels) => this.waves.add(samples, frames, channels),
      poll: () => this.poll(),
    };
  }

  aimFrames(rateHz) {
    return Math.max(256, Math.round(this.aimSeconds * rateHz));
  }

  // The share of the worker's time spent running rather than waiting.
  report() {
    const t = performance.now();
    const elapsed = t - this.windowStart;
    if (elapsed < statsEveryMs) return;
    postMessage({ type: 'stats', cpu: Math.max(0, 1 - this.waitedMs / elapsed) });
    this.windowStart = t;
    this.waitedMs = 0;
  }
}

// A live run on the shared ring and control words.
class SharedLive extends Live {
  constructor(message) {
    super(message);
    const { header, frames } = views(message.ring);
    this.header = header;
    this.frames = frames;
    this.capacity = header[slot.capacity];
    this.control = new Int32Array(message.control);
    Atomics.store(this.control, control.command, Request.none);
    Atomics.store(header, slot.state, state.idle);
    Atomics.add(header, slot.run, 1);
  }

  async ready() {}

  written() {
    return this.header[slot.written];
  }

  stopping() {
    return Atomics.load(this.control, control.command) === Request.stop;
  }

  wait(array, index, value, timeoutMs) {
    const t = performance.now();
    Atomics.wait(array, index, value, timeoutMs);
    this.waitedMs += performance.now() - t;
  }

  sound(samples, rateHz) {
    const h = this.header;
    Atomics.store(h, slot.rateHz, rateHz);
    if (Atomics.load(h, slot.state) === state.idle) Atomics.store(h, slot.state, state.running);
    const aim = Math.min(this.capacity, this.aimFrames(rateHz));
    const count = samples.length / 2;
    let done = 0;
    while (done < count && !this.stopping()) {
      const read = Atomics.load(h, slot.read);
      const written = h[slot.written];
      const room = aim - between(written, read);
      if (room <= 0) {
        this.wait(h, slot.read, read, 50);
        continue;
      }
      const n = Math.min(room, count - done);
      put(this.frames, this.capacity, written, samples, done, n);
      Atomics.store(h, slot.written, (written + n) | 0);
      done += n;
    }
    this.report();
  }

  poll() {
    const c = this.control;
    if (Atomics.load(c, control.paused) === 1 && !this.stopping()) {
      Atomics.store(this.header, slot.state, state.paused);
      while (Atomics.load(c, control.paused) === 1 && !this.stopping()) {
        this.wait(c, control.paused, 1, 200);
        this.report();
      }
      Atomics.store(this.header, slot.state, state.running);
    }
    this.report();
    if (this.stopping()) return Request.stop;
    if (Atomics.compareExchange(c, control.command, Request.breakKey, Request.none) === Request.breakKey) {
      return Request.breakKey;
    }
    return Request.none;
  }

  end() {
    Atomics.store(this.header, slot.state, state.ended);
  }
}

// A live run without shared memory: the sound posted to the worklet's port,
// its read position back from it, the page's keys as messages.
class MessageLive extends Live {
  constructor(message) {
    super(message);
    this.port = message.port;
    this.read = null;   // the worklet's read position, as it last told it
    this.sent = 0;      // frames posted, from the ring position it started at
    this.pending = new Int16Array(2 * batchFrames);
    this.held = 0;      // samples in pending
    this.request = Request.none;
    this.paused = false;
    this.started = false;
    this.wake = null;   // resolves a waiting poll
    this.port.onmessage = ({ data }) => {
      this.read = data;
      this.nudge();
    };
  }

  // The worklet's first word: where its ring stands.
  async ready() {
    while (this.read === null) await new Promise((resolve) => (this.wake = resolve));
    this.base = this.read;
    this.port.postMessage({ type: 'state', state: state.idle, newRun: true });
  }

  written() {
    return (this.base + this.sent + this.held / 2) | 0;
  }

  // A page's message for this run.
  hear(message) {
    if (message.type === 'control') {
      if (message.request === Request.stop || this.request !== Request.stop) this.request = message.request;
    } else if (message.type === 'pause') {
      this.paused = message.paused;
    }
    this.nudge();
  }

  nudge() {
    if (this.wake) {
      const wake = this.wake;
      this.wake = null;
      wake();
    }
  }

  // The sound goes in blocks of batchFrames (fewer messages for the audio
  // thread), and whatever is held before any wait.
  sound(samples, rateHz) {
    if (this.request === Request.stop) return;
    this.rateHz = rateHz;
    if (!this.started) {
      this.started = true;
      this.port.postMessage({ type: 'state', state: state.running });
    }
    let from = 0;
    while (from < samples.length) {
      const n = Math.min(samples.length - from, this.pending.length - this.held);
      this.pending.set(samples.subarray(from, from + n), this.held);
      this.held += n;
      from += n;
      if (this.held === this.pending.length) this.flush();
    }
    this.report();
  }

  flush() {
    if (!this.held) return;
    const block = this.pending.slice(0, this.held);
    this.port.postMessage({ type: 'frames', samples: block, rateHz: this.rateHz }, [block.buffer]);
    this.sent += this.held / 2;
    this.held = 0;
  }

  // What the page asked for since the last poll, taken.
  take() {
    const request = this.request;
    if (request !== Request.stop) this.request = Request.none;
    return request;
  }

  ahead() {
    return this.rateHz > 0 && between(this.written(), this.read) >= this.aimFrames(this.rateHz);
  }

  poll() {
    this.report();
    if (this.request === Request.stop) return Request.stop;
    if (!this.paused && !this.ahead()) return this.take();
    return this.waitThenPoll();
  }

  async waitThenPoll() {
    this.flush();
    const t = performance.now();
    let paused = false;
    while (this.request !== Request.stop && (this.paused || this.ahead())) {
      if (this.paused !== paused) {
        paused = this.paused;
        this.port.postMessage({ type: 'state', state: paused ? state.paused : state.running });
      }
      // Woken by the worklet's next word or the page's (a key, the pause).
      await new Promise((resolve) => (this.wake = resolve));
    }
    if (paused) this.port.postMessage({ type: 'state', state: state.running });
    this.waitedMs += performance.now() - t;
    this.report();
    return this.take();
  }

  end() {
    this.flush();
    this.port.postMessage({ type: 'state', state: state.ended });
    this.port.close();
  }
}

let live = null;

async function liveRun(message, run) {
  const l = message.ring ? new SharedLive(message) : new MessageLive(message);
  live = l;
  try {
    await l.ready();
    return await run(l);
  } finally {
    l.end();
    live = null;
  }
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

function baseName(url) {
  return decodeURIComponent(new URL(url, self.location.href).pathname.split('/').pop());
}

async function handle(message) {
  const engine = await engineReady;
  switch (message.type) {
    case 'selftest-demo': {
      const out = await engine.demoSelftest();
      postMessage({ type: 'selftest', result: out.result, runMs: out.runMs, code: out.code, rateHz: out.rateHz });
      break;
    }
    case 'selftest-play': {
      const bytes = await fetchBytes(message.url);
      const out = await engine.playSelftest(baseName(message.url), bytes, message.seconds);
      postMessage({ type: 'selftest', result: out.result, runMs: out.runMs, code: out.code, rateHz: out.rateHz });
      break;
    }
    case 'measure-demo': {
      // The demo's length: its sound's frames at their rate.
      let frames = 0;
      let rateHz = 0;
      await engine.runDemo({ sound: (samples, rate) => ((frames += samples.length / 2), (rateHz = rate)) }, 0);
      postMessage({ type: 'measured', seconds: rateHz ? frames / rateHz : 0 });
      break;
    }
    case 'check': {
      // What the file is, and for one that plays, the song's length.
      const check = await engine.checkModule(message.name, message.bytes);
      if (!check.refusal) Object.assign(check, await engine.measureSong(message.name, message.bytes));
      postMessage({ type: 'checked', id: message.id, check });
      break;
    }
    case 'live-demo': {
      const run = await liveRun(message, (l) => engine.runDemo(l.host(), Want.pictures, message.pollMicros));
      postMessage({ type: 'ended', code: run.code });
      break;
    }
    case 'live-play': {
      const run = await liveRun(message, (l) => engine.runPlay(l.host(), Want.status | Want.scopes, message.name, message.bytes, {
        fromOrder: message.fromOrder, fromRow: message.fromRow, pollMicros: message.pollMicros,
      }));
      postMessage(Object.assign({ type: 'ended', id: message.id }, run));
      break;
    }
    case 'render': {
      const r = await engine.renderPlay(message.name, message.bytes, message.capSeconds, false);
      if (!r.rateHz) {
        postMessage({ type: 'rendered', id: message.id, code: r.code, loadError: r.loadError });
        break;
      }
      const wav = wavFile(r.pcm, r.rateHz);
      postMessage({ type: 'rendered', id: message.id, wav, frames: r.frames, rateHz: r.rateHz, code: r.code,
        runMs: r.runMs },
        [wav.buffer]);
      break;
    }
    default:
      throw new Error(`unknown request ${message.type}`);
  }
}

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  if (data.type === 'engine') {
    // The first message: the engine's parts; the answer says the rate of its sound.
    engineReady = makeEngine(data.parts);
    engineReady.then((engine) => engine.cardRate()).then(
      (rateHz) => postMessage({ type: 'ready', rateHz }),
      (error) => postMessage({ type: 'error', message: String((error && error.message) || error) }));
    return;
  }
  // Keys and pause reach a live run at once, not after it.
  if (data.type === 'control' || data.type === 'pause') {
    if (live instanceof MessageLive) live.hear(data);
    return;
  }
  queue = queue.then(() => handle(data)).catch((error) => {
    postMessage({ type: 'error', message: String((error && error.message) || error) });
  });
};
