// The WebAssembly module's selftests under node; prints the result as one
// JSON line, and the run's time on stderr. The build's scripts are ES
// modules, imported as the pages' worker imports them.
//   node node_selftest.mjs BUILD_WEB demo
//   node node_selftest.mjs BUILD_WEB play MODULE SECONDS
//   node node_selftest.mjs BUILD_WEB pictures   (the pictures a live run shows)
//   node node_selftest.mjs BUILD_WEB wav MODULE SECONDS FILE   (the player page's download)
//   node node_selftest.mjs BUILD_WEB paced      (a demo run whose polls wait, as without shared memory:
//                                                retrace-paced.js; every other run is retrace.js's)
//   node node_selftest.mjs BUILD_WEB unpaced    (the same run on retrace.js: what it says)
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The demo's pictures as a live run hands them over: how many, and the size
// and lit pixels of the last.
async function pictures(engine, Want) {
  let count = 0;
  let last = null;
  const host = {
    picture(rgba, width, height) {
      ++count;
      last = { width, height, lit: 0 };
      for (let i = 0; i < rgba.length; i += 4) if (rgba[i] || rgba[i + 1] || rgba[i + 2]) ++last.lit;
    },
  };
  const run = await engine.runDemo(host, Want.pictures);
  return { result: { pictures: count, last }, runMs: run.runMs, code: run.code };
}

// The demo's self-test with every tenth poll answered later (a promise), as
// the page without shared memory answers when the sound is far enough ahead:
// the run sleeps there and must go on to the same result.
function waitingPolls(engine, Request) {
  const plain = engine.instance.bind(engine);
  let polls = 0;
  let waits = 0;
  engine.instance = (host) => plain(Object.assign({}, host, {
    poll() {
      if (++polls % 10) return Request.none;
      ++waits;
      return new Promise((resolve) => setImmediate(() => resolve(Request.none)));
    },
  }));
  return () => `${waits} of ${polls} polls waited`;
}

async function paced(engine, Request) {
  const said = waitingPolls(engine, Request);
  const out = await engine.demoSelftest();
  process.stderr.write(said() + '\n');
  return out;
}

// retrace.js's runs cannot wait: a poll answered later ends the run with why.
async function unpaced(engine, Request) {
  waitingPolls(engine, Request);
  try {
    await engine.demoSelftest();
    return { result: { refused: '' }, runMs: 0, code: -1 };
  } catch (error) {
    return { result: { refused: String(error.message || error) }, runMs: 0, code: -1 };
  }
}

async function main() {
  const [dir, kind, modulePath, seconds] = process.argv.slice(2);
  const from = (name) => import(pathToFileURL(path.resolve(dir, name)).href);
  const name = kind === 'paced' ? 'retrace-paced' : 'retrace';
  const { default: createRetrace } = await from(`${name}.js`);
  const { Engine, wavFile } = await from('engine.js');
  const { Want, Request } = await from('protocol.js');
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(dir, `${name}.wasm`)));
  const engine = new Engine(createRetrace, compiled);
  let out;
  if (kind === 'demo') {
    out = await engine.demoSelftest();
  } else if (kind === 'paced') {
    out = await paced(engine, Request);
  } else if (kind === 'unpaced') {
    out = await unpaced(engine, Request);
  } else if (kind === 'play') {
    out = await engine.playSelftest(path.basename(modulePath), fs.readFileSync(modulePath), Number(seconds));
  } else if (kind === 'wav') {
    const r = await engine.renderPlay(path.basename(modulePath), fs.readFileSync(modulePath), Number(seconds), false);
    fs.writeFileSync(process.argv[6], wavFile(r.pcm, r.rateHz));
    out = { result: { rateHz: r.rateHz, frames: r.pcm.length / 4 }, runMs: r.runMs, code: r.code };
  } else if (kind === 'pictures') {
    out = await pictures(engine, Want);
  } else {
    throw new Error('usage: node_selftest.mjs BUILD_WEB demo | paced | unpaced | play MODULE SECONDS | wav MODULE SECONDS FILE | pictures');
  }
  process.stdout.write(JSON.stringify(out.result) + '\n');
  process.stderr.write(`run: ${out.runMs.toFixed(1)} ms, exit code ${out.code}\n`);
}

main().catch((error) => {
  process.stderr.write(`node_selftest: ${error.stack || error}\n`);
  process.exit(1);
});
