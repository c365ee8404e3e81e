// Where the pages' parts come from: beside this module, or, in the single
// file retrace-demo.html, from the bundle it carries (a JSON object in
// <script id="retrace-bundle">: the worker's and the worklet's code, the
// WebAssembly module's script and the module itself, base64). A page opened
// from disk has an opaque origin, for which a browser loads no module script
// from a blob URL: the single file's worker is a classic script (one bundle)
// from a blob URL, its worklet and module scripts come as data: URLs.

const bundled = (() => {
  if (typeof document === 'undefined') return null;
  const element = document.getElementById('retrace-bundle');
  return element ? JSON.parse(element.textContent) : null;
})();

function dataUrl(code) {
  return 'data:text/javascript;charset=utf-8,' + encodeURIComponent(code);
}

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The page's worker: a module worker, or the single file's bundle.
export function startWorker() {
  if (bundled) return new Worker(URL.createObjectURL(new Blob([bundled.worker], { type: 'text/javascript' })));
  return new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
}

export function workletUrl() {
  return bundled ? dataUrl(bundled.worklet) : new URL('./worklet.js', import.meta.url).href;
}

async function compileWasm(name) {
  if (bundled) return WebAssembly.compile(bytesOfBase64(bundled.wasm));
  const url = new URL(`./${name}.wasm`, import.meta.url);
  try {
    return await WebAssembly.compileStreaming(fetch(url));
  } catch (error) {
    // A host that does not say application/wasm.
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${name}.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
}

// What makes the engine, for this page and its workers: the compiled module
// and the module's script by URL. paced: retrace-paced.js, whose runs can
// wait for the page at a poll (a live run without shared memory needs it);
// else retrace.js, whose runs never wait there and go faster. The single file
// carries the first alone.
export async function engineParts(paced) {
  const name = paced ? 'retrace-paced' : 'retrace';
  const wasm = await compileWasm(name);
  const script = bundled ? dataUrl(bundled.retrace) : new URL(`./${name}.js`, import.meta.url).href;
  return { wasm, script };
}

// The module's factory (emscripten's createRetrace).
export async function factoryOf(parts) {
  return (await import(parts.script)).default;
}
