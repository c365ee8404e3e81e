// What both pages do first, before any click: the WebAssembly module
// compiled, the engine's texts at hand on the page, and workers that have
// the engine ready and know the rate of its sound.
import { Engine } from './engine.js';
import { engineParts, factoryOf, startWorker } from './resources.js';
import { canShare } from './ring.js';

// A worker with the engine: { worker, rateHz } once it has answered.
function engineWorker(parts) {
  const worker = startWorker();
  worker.postMessage({ type: 'engine', parts });
  return new Promise((resolve, reject) => {
    const listen = ({ data }) => {
      if (data.type !== 'ready' && data.type !== 'error') return;
      worker.removeEventListener('message', listen);
      if (data.type === 'ready') resolve({ worker, rateHz: data.rateHz });
      else reject(new Error(data.message));
    };
    worker.addEventListener('message', listen);
    worker.addEventListener('error', (event) => reject(new Error(event.message || 'the worker did not start')));
  });
}

// { texts, workers: [{ worker, rateHz }] }. paced: the engine whose runs can
// wait for the page (resources.js), which live runs need without shared
// memory; a page that runs nothing live (a self-test) does without.
export async function boot(workerCount, paced = !canShare()) {
  const parts = await engineParts(paced);
  const engine = new Engine(await factoryOf(parts), parts.wasm);
  const [texts, ...workers] = await Promise.all([
    engine.textsInstance(), ...Array.from({ length: workerCount }, () => engineWorker(parts)),
  ]);
  return { texts, workers };
}
