// Plays the sound ring (ring.js) at the context's rate: the card's frames
// interpolated linearly where the rates differ, silence where the ring runs
// dry, counted as an underrun while a run is playing. With a shared ring the
// worker writes into it directly; without one, the worker's frames and run
// state come as messages on the port it is given, this side's counters go
// back to it (for its pacing) and to the page (for its pictures and stats).
import { slot, state, between, at, create, views } from './ring.js';

// A run's first moments, in which the ring is still filling.
const warmUpSeconds = 0.2;
// The page hears of the counters every this many render quanta.
const pageEveryQuanta = 4;

class RetraceSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const shared = options.processorOptions.ring;
    const { header, frames } = views(shared || create(false));
    this.header = header;
    this.frames = frames;
    this.capacity = header[slot.capacity];
    this.fraction = 0;  // of the way from frame `read` to the next
    this.run = -1;
    this.startedAt = -1;
    this.worker = null;  // the worker's port, without a shared ring
    this.quanta = 0;
    if (!shared) this.port.onmessage = ({ data }) => this.connect(data.port);
  }

  // A run's port: what is left of an earlier run is dropped, and the worker
  // learns where the ring stands.
  connect(port) {
    if (this.worker) this.worker.close();
    this.worker = port;
    const h = this.header;
    h[slot.written] = h[slot.read];
    this.fraction = 0;
    port.onmessage = ({ data }) => this.receive(data);
    port.postMessage(h[slot.read]);
  }

  // The worker's messages where the ring is not shared.
  receive(message) {
    const h = this.header;
    switch (message.type) {
      case 'frames': {
        const samples = message.samples;
        const n = samples.length / 2;
        const written = h[slot.written];
        for (let i = 0; i < n; ++i) {
          const k = at(written + i, this.capacity) * 2;
          this.frames[k] = samples[2 * i];
          this.frames[k + 1] = samples[2 * i + 1];
        }
        h[slot.written] = (written + n) | 0;
        h[slot.rateHz] = message.rateHz;
        break;
      }
      case 'state':
        h[slot.state] = message.state;
        if (message.newRun) h[slot.run] = (h[slot.run] + 1) | 0;
        break;
    }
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
    const moved = read !== Atomics.load(h, slot.read);
    Atomics.store(h, slot.read, read);
    Atomics.notify(h, slot.read);
    if (short && running && this.startedAt >= 0) {
      Atomics.add(h, slot.underruns, 1);
      if (currentTime - this.startedAt > warmUpSeconds) Atomics.add(h, slot.lateUnderruns, 1);
    }
    if (this.worker) this.report(moved);
    return true;
  }

  // Without a shared ring: the counters to the worker and, now and then, to
  // the page.
  report(moved) {
    const h = this.header;
    if (moved) this.worker.postMessage(h[slot.read]);
    if (++this.quanta % pageEveryQuanta === 0) this.port.postMessage(Int32Array.from(h));
  }
}

registerProcessor('retrace-sound', RetraceSound);
