// The page's worker: runs the machine (engine.js) for the page, one run at a
// time. Live runs are paced by the sound ring (ring.js): the worker waits
// while the ring holds the latency it aims at, and reads the page's keys from
// a shared control word at every poll, so they act within a poll quantum.
'use strict';

importScripts('ring.js', 'retrace.js', 'engine.js');

const { Engine, want, request } = self.RetraceEngine;
const { slot, state, between, at } = self.RetraceRing;

// The control words the page writes (demo.js, player.js).
const control = { command: 0, paused: 1 };
const statsEveryMs = 500;
const statusEveryMs = 33;

const engineReady = (async () => {
  const compiled = await WebAssembly.compileStreaming(fetch('retrace.wasm'));
  return new Engine(self.createRetrace, compiled);
})();

// One live run: the sound into the ring, the pictures and the status to the
// page, the page's keys out of the control words.
class Live {
  constructor(message) {
    const { header, frames } = self.RetraceRing.views(message.ring);
    this.header = header;
    this.frames = frames;
    this.capacity = header[slot.capacity];
    this.control = new Int32Array(message.control);
    this.aimSeconds = message.aimSeconds;
    this.waitedMs = 0;
    this.windowStart = performance.now();
    this.lastStatus = 0;
    Atomics.store(this.control, control.command, request.none);
    Atomics.store(header, slot.state, state.idle);
    Atomics.add(header, slot.run, 1);
  }

  host() {
    return {
      sound: (samples, rateHz) => this.sound(samples, rateHz),
      picture: (rgba, width, height) => {
        const copy = rgba.slice();
        postMessage({ type: 'picture', rgba: copy, width, height, at: this.header[slot.written] }, [copy.buffer]);
      },
      status: (values) => {
        const t = performance.now();
        if (t - this.lastStatus < statusEveryMs) return;
        this.lastStatus = t;
        postMessage({ type: 'status', values: Array.from(values), at: this.header[slot.written] });
      },
      poll: () => this.poll(),
    };
  }

  stopping() {
    return Atomics.load(this.control, control.command) === request.stop;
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
    const aim = Math.min(this.capacity, Math.max(256, Math.round(this.aimSeconds * rateHz)));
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
      for (let i = 0; i < n; ++i) {
        const k = at(written + i, this.capacity) * 2;
        this.frames[k] = samples[2 * (done + i)];
        this.frames[k + 1] = samples[2 * (done + i) + 1];
      }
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
    if (this.stopping()) return request.stop;
    if (Atomics.compareExchange(c, control.command, request.breakKey, request.none) === request.breakKey) {
      return request.breakKey;
    }
    return request.none;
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

  end() {
    Atomics.store(this.header, slot.state, state.ended);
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
      postMessage({ type: 'selftest', result: out.result, runMs: out.runMs, code: out.code });
      break;
    }
    case 'selftest-play': {
      const bytes = await fetchBytes(message.url);
      const out = await engine.playSelftest(baseName(message.url), bytes, message.seconds);
      postMessage({ type: 'selftest', result: out.result, runMs: out.runMs, code: out.code });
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
      const live = new Live(message);
      const run = await engine.runDemo(live.host(), want.pictures, message.pollMicros);
      live.end();
      postMessage({ type: 'ended', code: run.code });
      break;
    }
    case 'live-play': {
      const live = new Live(message);
      const run = await engine.runPlay(live.host(), want.status, message.name, message.bytes, {
        fromOrder: message.fromOrder, pollMicros: message.pollMicros,
      });
      live.end();
      postMessage(Object.assign({ type: 'ended', id: message.id }, run));
      break;
    }
    case 'render': {
      const r = await engine.renderPlay(message.name, message.bytes, message.capSeconds, false);
      if (!r.rateHz) {
        postMessage({ type: 'rendered', id: message.id, code: r.code, loadError: r.loadError });
        break;
      }
      const wav = self.RetraceEngine.wavFile(r.pcm, r.rateHz);
      postMessage({ type: 'rendered', id: message.id, wav, code: r.code, runMs: r.runMs }, [wav.buffer]);
      break;
    }
    default:
      throw new Error(`unknown request ${message.type}`);
  }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(() => handle(event.data)).catch((error) => {
    postMessage({ type: 'error', message: String((error && error.message) || error) });
  });
};
