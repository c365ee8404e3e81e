// The WebAssembly module's runs, for the page's worker, the pages and node.
// Every run gets a fresh instance, as a freshly loaded DOS program starts
// from its initial state; the module is compiled once. A host's poll may
// answer with a promise: the run then waits for it (imports.js).
import { Exit, Request, Want } from './protocol.js';

// Bytes appended in pieces, kept in one growing buffer.
class ByteSink {
  constructor(initial = 1 << 20) {
    this.buffer = new Uint8Array(initial);
    this.length = 0;
  }
  append(bytes) {
    if (this.length + bytes.length > this.buffer.length) {
      let size = this.buffer.length;
      while (size < this.length + bytes.length) size *= 2;
      const grown = new Uint8Array(size);
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
    }
    this.buffer.set(bytes, this.length);
    this.length += bytes.length;
  }
  bytes() {
    return this.buffer.subarray(0, this.length);
  }
}

// 16-bit stereo: the bytes of one frame.
export const bytesPerFrame = 4;

const silentHost = {
  sound() {},
  retrace() {},
  picture() {},
  tick() {},
  status() {},
  voices() {},
  poll() {
    return Request.none;
  },
};

function now() {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// SHA-256 of bytes, as hex: the browser's digest, or node's where node has
// no Web Crypto global (node 18).
export async function sha256Hex(bytes) {
  const subtle = globalThis.crypto && globalThis.crypto.subtle;
  if (subtle) return hex(new Uint8Array(await subtle.digest('SHA-256', bytes)));
  const { createHash } = await import('node:crypto');
  return createHash('sha256').update(bytes).digest('hex');
}

function bytesOf(view) {
  return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
}

// The texts both front ends show, from the engine (one instance kept).
class Texts {
  constructor(M) {
    this.M = M;
  }
  // m:ss.s
  clock(seconds) {
    return this.M.ccall('web_clock_text', 'string', ['number'], [seconds]);
  }
  // Why a module did not load, by the loader's code.
  loadFailure(name, code) {
    return this.M.ccall('web_load_failure', 'string', ['string', 'number'], [name, code]);
  }
}

export class Engine {
  // factory: emscripten's createRetrace; compiled: the WebAssembly.Module.
  constructor(factory, compiled) {
    this.factory = factory;
    this.compiled = compiled;
    this.texts = null;
  }

  async instance(host) {
    const compiled = this.compiled;
    return this.factory({
      host: Object.assign({}, silentHost, host),
      // The module comes compiled: no file is looked for (a blob URL is no base for one).
      locateFile: (name) => name,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
        return {};
      },
      print() {},
      printErr() {},
    });
  }

  async textsInstance() {
    if (!this.texts) this.texts = new Texts(await this.instance({}));
    return this.texts;
  }

  // The demo: { code, runMs }.
  async runDemo(host, wants, pollMicros = 0) {
    const M = await this.instance(host);
    const start = now();
    const code = await M.ccall('web_run_demo', 'number', ['number', 'number'], [wants, pollMicros], { async: true });
    return { code, runMs: now() - start };
  }

  // The rate of the card's sound: a demo run until its first sound.
  async cardRate() {
    let rateHz = 0;
    const host = {
      sound(samples, rate) {
        rateHz = rateHz || rate;
      },
      poll: () => (rateHz ? Request.stop : Request.none),
    };
    await this.runDemo(host, 0);
    return rateHz;
  }

  // One module: { code, loadError, seconds, reached, runMs }. options:
  // loops, capSeconds, cutSeconds, fromOrder, fromRow, card, pollMicros.
  async runPlay(host, wants, name, bytes, options = {}) {
    const M = await this.instance(host);
    M.FS.mkdir('/mods');
    M.FS.writeFile('/mods/' + name, bytes);
    const o = { loops: 1, capSeconds: 1800, cutSeconds: -1, fromOrder: -1, fromRow: -1, card: true, pollMicros: 0 };
    for (const key of Object.keys(options)) if (options[key] !== undefined) o[key] = options[key];
    const start = now();
    const code = await M.ccall('web_run_play', 'number',
      ['string', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number'],
      [name, o.loops, o.capSeconds, o.cutSeconds, o.fromOrder, o.fromRow, wants, o.pollMicros, o.card ? 1 : 0],
      { async: true });
    return {
      code,
      loadError: M._web_play_load_error(),
      seconds: M._web_play_seconds(),
      reached: M._web_play_reached() !== 0,
      runMs: now() - start,
    };
  }

  // What the player says of a file before loading it: { refusal, warnings,
  // warning, lengthNote, description, title, tag, channels, songLength }.
  async checkModule(name, bytes) {
    const M = await this.instance({});
    const at = M._malloc(bytes.length || 1);
    M.HEAPU8.set(bytes, at);
    const text = M.ccall('web_check_module', 'string', ['string', 'number', 'number'], [name, at, bytes.length]);
    M._free(at);
    return JSON.parse(text);
  }

  // The song's length as `retrace play` measures it: a run without the
  // card to the song's end or the cap. { code, loadError, seconds }.
  async measureSong(name, bytes, capSeconds = 1800) {
    const run = await this.runPlay({}, 0, name, bytes, { capSeconds, card: false });
    return { code: run.code, loadError: run.loadError, seconds: run.seconds };
  }

  // A module rendered as `retrace play NAME --seconds S --native-rate`
  // renders it: the song's length measured without the card, then the
  // sound cut there. { pcm (16-bit stereo bytes), frames, rateHz, ticks
  // (tick-log bytes, when asked), tickCount, code, loadError, runMs }.
  async renderPlay(name, bytes, capSeconds, withTicks) {
    const start = now();
    const measured = await this.measureSong(name, bytes, capSeconds);
    const cut = measured.code === Exit.ok ? measured.seconds : capSeconds;
    const pcm = new ByteSink(1 << 22);
    const ticks = new ByteSink();
    let rateHz = 0;
    let tickCount = 0;
    const host = {
      sound(samples, rate) {
        if (!rateHz) rateHz = rate;
        pcm.append(bytesOf(samples));
      },
      tick(line) {
        ticks.append(line);
        ++tickCount;
      },
    };
    const run = await this.runPlay(host, withTicks ? Want.ticks : 0, name, bytes, { capSeconds, cutSeconds: cut });
    return {
      pcm: pcm.bytes(), frames: pcm.length / bytesPerFrame, rateHz, ticks: ticks.bytes(), tickCount, code: run.code, loadError: run.loadError,
      runMs: now() - start,
    };
  }

  // index.html?selftest=demo: { result, runMs, rateHz }.
  async demoSelftest() {
    const crcs = [];
    const pcm = new ByteSink(1 << 24);
    let rateHz = 0;
    const host = {
      retrace(retrace, mode, crc) {
        crcs.push(crc);
      },
      sound(samples, rate) {
        rateHz = rateHz || rate;
        pcm.append(bytesOf(samples));
      },
    };
    const run = await this.runDemo(host, Want.crcs);
    const result = {
      retraces: crcs.length, crc32: crcs, frames: pcm.length / bytesPerFrame, audio_sha256: await sha256Hex(pcm.bytes()),
    };
    return { result, runMs: run.runMs, code: run.code, rateHz };
  }

  // index.html?selftest=play: { result, runMs, rateHz }.
  async playSelftest(name, bytes, seconds) {
    const r = await this.renderPlay(name, bytes, seconds, true);
    const result = {
      frames: r.frames, ticks: r.tickCount, ticks_sha256: await sha256Hex(r.ticks),
      audio_sha256: await sha256Hex(r.pcm),
    };
    return { result, runMs: r.runMs, code: r.code, rateHz: r.rateHz };
  }
}

// A WAV file of 16-bit stereo PCM bytes.
export function wavFile(pcm, rateHz) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  header.setUint32(4, 36 + pcm.length, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);  // PCM
  header.setUint16(22, 2, true);  // stereo
  header.setUint32(24, rateHz, true);
  header.setUint32(28, rateHz * bytesPerFrame, true);
  header.setUint16(32, bytesPerFrame, true);
  header.setUint16(34, 16, true);
  text(36, 'data');
  header.setUint32(40, pcm.length, true);
  const file = new Uint8Array(44 + pcm.length);
  file.set(new Uint8Array(header.buffer), 0);
  file.set(pcm, 44);
  return file;
}
