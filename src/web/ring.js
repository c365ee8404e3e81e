// The sound ring between the worker that runs the machine and the audio
// worklet that plays it: one SharedArrayBuffer, a header of counters followed
// by 16-bit stereo frames. The worker writes and waits on `read`; the worklet
// reads and notifies it. The counters wrap at 2^32 (in 39 hours at the
// card's rate): differences are taken modulo 2^32 (`| 0`) and the capacity
// is a power of two, so that positions in the ring go on across the wrap.
'use strict';

(function (global) {
  const slot = {
    written: 0,       // frames written since the ring was made
    read: 1,          // frames taken by the worklet
    rateHz: 2,        // the card's rate of the frames
    state: 3,
    underruns: 4,     // render quanta the worklet could not fill while running
    lateUnderruns: 5, // of them, those later than the first 200 ms of a run
    capacity: 6,      // frames the ring holds
    run: 7,           // counts the runs, so the worklet knows when one starts
  };
  const state = { idle: 0, running: 1, paused: 2, ended: 3 };
  const headerSlots = 8;

  // Frames from counter b to counter a.
  function between(a, b) {
    return (a - b) | 0;
  }

  // Where counter n is in the ring.
  function at(n, capacity) {
    return (n >>> 0) % capacity;
  }

  function create(capacityFrames) {
    const buffer = new SharedArrayBuffer(headerSlots * 4 + capacityFrames * 4);
    new Int32Array(buffer, 0, headerSlots)[slot.capacity] = capacityFrames;
    return buffer;
  }

  function views(buffer) {
    return { header: new Int32Array(buffer, 0, headerSlots), frames: new Int16Array(buffer, headerSlots * 4) };
  }

  global.RetraceRing = { slot, state, create, views, between, at };
})(globalThis);
