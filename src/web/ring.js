// The sound ring between the worker that runs the machine and the audio
// worklet that plays it: a header of counters followed by 16-bit stereo
// frames. Where the page is cross-origin isolated the ring is one
// SharedArrayBuffer: the worker writes and waits on `read`, the worklet reads
// and notifies it. Elsewhere each side keeps its own copy (local memory) and
// the frames and counters travel as messages (worker.js, worklet.js). The
// counters wrap at 2^32 (in 39 hours at the card's rate): differences are
// taken modulo 2^32 (`| 0`) and the capacity is a power of two, so that
// positions in the ring go on across the wrap.

export const slot = Object.freeze({
  written: 0,       // frames written since the ring was made
  read: 1,          // frames taken by the worklet
  rateHz: 2,        // the card's rate of the frames
  state: 3,
  underruns: 4,     // render quanta the worklet could not fill while running
  lateUnderruns: 5, // of them, those later than the first 200 ms of a run
  capacity: 6,      // frames the ring holds
  run: 7,           // counts the runs, so the worklet knows when one starts
});
export const state = Object.freeze({ idle: 0, running: 1, paused: 2, ended: 3 });
const headerSlots = 8;
export const capacityFrames = 1 << 15;

// The page's control words (shared memory) or the same as messages.
export const control = Object.freeze({ command: 0, paused: 1 });
export const controlWords = 2;

// Shared memory is there: the ring and the control words can be shared.
export function canShare() {
  return typeof SharedArrayBuffer !== 'undefined' && globalThis.crossOriginIsolated === true;
}

// Frames from counter b to counter a.
export function between(a, b) {
  return (a - b) | 0;
}

// Where counter n is in the ring.
export function at(n, capacity) {
  return (n >>> 0) % capacity;
}

// A ring's memory: shared, or local to one side.
export function create(shared, capacity = capacityFrames) {
  const bytes = headerSlots * 4 + capacity * 4;
  const buffer = shared ? new SharedArrayBuffer(bytes) : new ArrayBuffer(bytes);
  new Int32Array(buffer, 0, headerSlots)[slot.capacity] = capacity;
  return buffer;
}

export function views(buffer) {
  return { header: new Int32Array(buffer, 0, headerSlots), frames: new Int16Array(buffer, headerSlots * 4) };
}

// Copies n interleaved stereo frames from samples (from frame `from`) into
// the ring at counter `written`.
export function put(frames, capacity, written, samples, from, n) {
  for (let i = 0; i < n; ++i) {
    const k = at(written + i, capacity) * 2;
    frames[k] = samples[2 * (from + i)];
    frames[k + 1] = samples[2 * (from + i) + 1];
  }
}
