// The WebAssembly module's selftests under node; prints the result as one
// JSON line, and the run's time on stderr.
//   node node_selftest.js BUILD_WEB demo
//   node node_selftest.js BUILD_WEB play MODULE SECONDS
//   node node_selftest.js BUILD_WEB pictures   (the pictures a live run shows)
//   node node_selftest.js BUILD_WEB wav MODULE SECONDS FILE   (the player page's download)
'use strict';
const fs = require('fs');
const path = require('path');

// Node 18 (Debian 12's) has Web Crypto only as node:crypto's webcrypto; the
// engine takes its digest from globalThis.crypto, as a browser has it.
if (!globalThis.crypto) globalThis.crypto = require('node:crypto').webcrypto;

// The demo's pictures as a live run hands them over: how many, and the size
// and lit pixels of the last.
async function pictures(engine, want) {
  let count = 0;
  let last = null;
  const host = {
    picture(rgba, width, height) {
      ++count;
      last = { width, height, lit: 0 };
      for (let i = 0; i < rgba.length; i += 4) if (rgba[i] || rgba[i + 1] || rgba[i + 2]) ++last.lit;
    },
  };
  const run = await engine.runDemo(host, want.pictures);
  return { result: { pictures: count, last }, runMs: run.runMs, code: run.code };
}

async function main() {
  const [dir, kind, modulePath, seconds] = process.argv.slice(2);
  const createRetrace = require(path.resolve(dir, 'retrace.js'));
  const RetraceEngine = require(path.resolve(dir, 'engine.js'));
  const { Engine, want } = RetraceEngine;
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(dir, 'retrace.wasm')));
  const engine = new Engine(createRetrace, compiled);
  let out;
  if (kind === 'demo') {
    out = await engine.demoSelftest();
  } else if (kind === 'play') {
    out = await engine.playSelftest(path.basename(modulePath), fs.readFileSync(modulePath), Number(seconds));
  } else if (kind === 'wav') {
    const r = await engine.renderPlay(path.basename(modulePath), fs.readFileSync(modulePath), Number(seconds), false);
    fs.writeFileSync(process.argv[6], RetraceEngine.wavFile(r.pcm, r.rateHz));
    out = { result: { rateHz: r.rateHz, frames: r.pcm.length / 4 }, runMs: r.runMs, code: r.code };
  } else if (kind === 'pictures') {
    out = await pictures(engine, want);
  } else {
    throw new Error('usage: node_selftest.js BUILD_WEB demo | play MODULE SECONDS | wav MODULE SECONDS FILE | pictures');
  }
  process.stdout.write(JSON.stringify(out.result) + '\n');
  process.stderr.write(`run: ${out.runMs.toFixed(1)} ms, exit code ${out.code}\n`);
}

main().catch((error) => {
  process.stderr.write(`node_selftest: ${error.stack || error}\n`);
  process.exit(1);
});
