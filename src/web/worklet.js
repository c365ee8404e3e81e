// Plays the sound ring (ring.js) at the context's rate: the card's frames
// interpolated linearly where the rates differ, silence where the ring runs
// dry, counted as an underrun while a run is playing.
'use strict';

const { slot, state, between, at } = globalThis.RetraceRing;
// A run's first moments, in which the ring is still filling.
const warmUpSeconds = 0.2;

class RetraceSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { header, frames } = globalThis.RetraceRing.views(options.processorOptions.ring);
    this.header = header;
    this.frames = frames;
    this.capacity = header[slot.capacity];
    this.fraction = 0;  // of the way from frame `read` to the next
    this.run = -1;
    this.startedAt = -1;
  }

  process(inputs, outputs) {
    const h = this.header;
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const run = Atomics.load(h, slot.run);
    if (run !== this.run) {
      this.run = run;
      this.startedAt = -1;
    }
    const running = Atomics.load(h, slot.state) === state.running;
    const step = (Atomics.load(h, slot.rateHz) || sampleRate) / sampleRate;
    let read = Atomics.load(h, slot.read);
    let available = between(Atomics.load(h, slot.written), read);
    if (available > 0 && this.startedAt < 0) this.startedAt = currentTime;
    let short = false;
    for (let i = 0; i < left.length; ++i) {
      const f = this.fraction;
      if (available < (f > 0 ? 2 : 1)) {
        left[i] = 0;
        right[i] = 0;
        short = true;
        continue;
      }
      const a = at(read, this.capacity) * 2;
      const b = at(read + 1, this.capacity) * 2;
      left[i] = (this.frames[a] + (f > 0 ? (this.frames[b] - this.frames[a]) * f : 0)) / 32768;
      right[i] = (this.frames[a + 1] + (f > 0 ? (this.frames[b + 1] - this.frames[a + 1]) * f : 0)) / 32768;
      this.fraction += step;
      while (this.fraction >= 1) {
        this.fraction -= 1;
        read = (read + 1) | 0;
        --available;
      }
    }
    Atomics.store(h, slot.read, read);
    Atomics.notify(h, slot.read);
    if (short && running && this.startedAt >= 0) {
      Atomics.add(h, slot.underruns, 1);
      if (currentTime - this.startedAt > warmUpSeconds) Atomics.add(h, slot.lateUnderruns, 1);
    }
    return true;
  }
}

registerProcessor('retrace-sound', RetraceSound);
