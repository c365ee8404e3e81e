// Where the pages' parts come from: beside this module, or, in the single
// file retrace-demo.html, from the bundle it carries (a JSON object in
// <script id="retrace-bundle">: the worker's and the worklet's code, the
// WebAssembly module's script and the module itself, base64), as blob URLs.

const bundled = (() => {
  if (typeof document === 'undefined') return null;
  const element = document.getElementById('retrace-bundle');
  return element ? JSON.parse(element.textContent) : null;
})();

const blobUrls = new Map();

function blobUrl(name, type = 'text/javascript') {
  if (!blobUrls.has(name)) blobUrls.set(name, URL.createObjectURL(new Blob([bundled[name]], { type })));
  return blobUrls.get(name);
}

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The page's worker, a module worker.
export function startWorker() {
  const url = bundled ? blobUrl('worker') : new URL('./worker.js', import.meta.url);
  return new Worker(url, { type: 'module' });
}

export function workletUrl() {
  return bundled ? blobUrl('worklet') : new URL('./worklet.js', import.meta.url).href;
}

async function compileWasm() {
  if (bundled) return WebAssembly.compile(bytesOfBase64(bundled.wasm));
  const url = new URL('./retrace.wasm', import.meta.url);
  try {
    return await WebAssembly.compileStreaming(fetch(url));
  } catch (error) {
    // A host that does not say application/wasm.
    const response = await fetch(url);
    if (!response.ok) throw new Error(`retrace.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
}

// What makes the engine, for this page and its workers: the compiled module
// and the module's script, by URL or, in the single file, as its text (a
// worker makes its own blob URL of it).
export async function engineParts() {
  const wasm = await compileWasm();
  if (bundled) return { wasm, scriptSource: bundled.retrace, script: blobUrl('retrace') };
  return { wasm, script: new URL('./retrace.js', import.meta.url).href };
}

// The parts as a message to a worker.
export function partsForWorker(parts) {
  return parts.scriptSource ? { wasm: parts.wasm, scriptSource: parts.scriptSource } : parts;
}

// The module's factory (emscripten's createRetrace).
export async function factoryOf(parts) {
  const url = parts.script || URL.createObjectURL(new Blob([parts.scriptSource], { type: 'text/javascript' }));
  return (await import(url)).default;
}
