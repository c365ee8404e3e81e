// The WebAssembly module's runs, for the page's worker and for node. Every
// run gets a fresh instance, as a freshly loaded DOS program starts from its
// initial state; the module is compiled once.
'use strict';

(function (global) {
  // What a run hands to its host (entry.cpp's Want).
  const want = { crcs: 1, pictures: 2, ticks: 4, status: 8 };
  // What the host's poll answers (entry.cpp's JsHost::Poll).
  const request = { none: 0, stop: 1, breakKey: 2 };
  const exitStopped = 130;

  // The play status fields (entry.cpp's StatusField).
  const statusField = { ms: 0, order: 1, pattern: 2, row: 3, speed: 4, hz: 5, channels: 6, levels: 7 };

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

  const silentHost = {
    sound() {},
    retrace() {},
    picture() {},
    tick() {},
    status() {},
    poll() {
      return request.none;
    },
  };

  function now() {
    return typeof performance !== 'undefined' ? performance.now() : Date.now();
  }

  async function sha256Hex(bytes) {
    const digest = await global.crypto.subtle.digest('SHA-256', bytes);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function bytesOf(view) {
    return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  }

  class Engine {
    // factory: emscripten's createRetrace; compiled: the WebAssembly.Module.
    constructor(factory, compiled) {
      this.factory = factory;
      this.compiled = compiled;
    }

    async instance(host) {
      const compiled = this.compiled;
      return this.factory({
        host: Object.assign({}, silentHost, host),
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
          return {};
        },
        print() {},
        printErr() {},
      });
    }

    // The demo: { code, runMs }.
    async runDemo(host, wants, pollMicros = 0) {
      const M = await this.instance(host);
      const start = now();
      const code = M._web_run_demo(wants, pollMicros);
      return { code, runMs: now() - start };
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
      const code = M.ccall('web_run_play', 'number',
        ['string', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number'],
        [name, o.loops, o.capSeconds, o.cutSeconds, o.fromOrder, o.fromRow, wants, o.pollMicros, o.card ? 1 : 0]);
      return {
        code,
        loadError: M._web_play_load_error(),
        seconds: M._web_play_seconds(),
        reached: M._web_play_reached() !== 0,
        runMs: now() - start,
      };
    }

    // What the player says of a file before loading it: { refusal, warning,
    // title, tag, channels, songLength }.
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
    // sound cut there. { pcm (16-bit stereo bytes), rateHz, ticks (tick-log
    // bytes, when asked), tickCount, code, loadError, runMs }.
    async renderPlay(name, bytes, capSeconds, withTicks) {
      const start = now();
      const measured = await this.measureSong(name, bytes, capSeconds);
      const cut = measured.code === 0 ? measured.seconds : capSeconds;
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
      const run = await this.runPlay(host, withTicks ? want.ticks : 0, name, bytes, { capSeconds, cutSeconds: cut });
      return {
        pcm: pcm.bytes(), rateHz, ticks: ticks.bytes(), tickCount, code: run.code, loadError: run.loadError,
        runMs: now() - start,
      };
    }

    // index.html?selftest=demo: { result, runMs }.
    async demoSelftest() {
      const crcs = [];
      const pcm = new ByteSink(1 << 24);
      const host = {
        retrace(retrace, mode, crc) {
          crcs.push(crc);
        },
        sound(samples) {
          pcm.append(bytesOf(samples));
        },
      };
      const run = await this.runDemo(host, want.crcs);
      const result = {
        retraces: crcs.length, crc32: crcs, frames: pcm.length / 4, audio_sha256: await sha256Hex(pcm.bytes()),
      };
      return { result, runMs: run.runMs, code: run.code };
    }

    // index.html?selftest=play: { result, runMs }.
    async playSelftest(name, bytes, seconds) {
      const r = await this.renderPlay(name, bytes, seconds, true);
      const result = {
        frames: r.pcm.length / 4, ticks: r.tickCount, ticks_sha256: await sha256Hex(r.ticks),
        audio_sha256: await sha256Hex(r.pcm),
      };
      return { result, runMs: r.runMs, code: r.code };
    }
  }

  // A WAV file of 16-bit stereo PCM bytes.
  function wavFile(pcm, rateHz) {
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
    header.setUint32(28, rateHz * 4, true);
    header.setUint16(32, 4, true);
    header.setUint16(34, 16, true);
    text(36, 'data');
    header.setUint32(40, pcm.length, true);
    const file = new Uint8Array(44 + pcm.length);
    file.set(new Uint8Array(header.buffer), 0);
    file.set(pcm, 44);
    return file;
  }

  const api = { Engine, want, request, exitStopped, statusField, wavFile, sha256Hex };
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
  else global.RetraceEngine = api;
})(typeof self !== 'undefined' ? self : globalThis);
