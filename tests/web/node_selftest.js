// The WebAssembly module's selftests under node; prints the result as one
// JSON line, and the run's time on stderr.
//   node node_selftest.js BUILD_WEB demo
//   node node_selftest.js BUILD_WEB play MODULE SECONDS
'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
  const [dir, kind, modulePath, seconds] = process.argv.slice(2);
  const createRetrace = require(path.resolve(dir, 'retrace.js'));
  const { Engine } = require(path.resolve(dir, 'engine.js'));
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(dir, 'retrace.wasm')));
  const engine = new Engine(createRetrace, compiled);
  let out;
  if (kind === 'demo') {
    out = await engine.demoSelftest();
  } else if (kind === 'play') {
    out = await engine.playSelftest(path.basename(modulePath), fs.readFileSync(modulePath), Number(seconds));
  } else {
    throw new Error('usage: node_selftest.js BUILD_WEB demo | play MODULE SECONDS');
  }
  process.stdout.write(JSON.stringify(out.result) + '\n');
  process.stderr.write(`run: ${out.runMs.toFixed(1)} ms, exit code ${out.code}\n`);
}

main().catch((error) => {
  process.stderr.write(`node_selftest: ${error.stack || error}\n`);
  process.exit(1);
});
