// The audio side shared by both pages: a context at the card's rate where the
// browser takes it (it then resamples), the worklet and the ring. Where the
// page is cross-origin isolated the ring and the run's control words are
// shared memory; elsewhere they travel as messages (Sound.link), with the
// same pacing and the same frames.
import * as ring from './ring.js';
import { Request } from './protocol.js';
import { workletUrl } from './resources.js';

// The sound a live run's worker keeps ahead of the worklet.
export const aimSeconds = 0.03;
// A live run's virtual time between two looks at the page's keys.
export const pollMicros = 2000;

export class Sound {
  static async open(cardRateHz) {
    let context;
    try {
      context = new AudioContext({ sampleRate: cardRateHz, latencyHint: 'interactive' });
    } catch (error) {
      context = new AudioContext({ latencyHint: 'interactive' });  // the worklet resamples
    }
    await context.audioWorklet.addModule(workletUrl());
    const shared = ring.canShare();
    const buffer = ring.create(shared);
    const node = new AudioWorkletNode(context, 'retrace-sound', {
      numberOfInputs: 0, outputChannelCount: [2], processorOptions: { ring: shared ? buffer : null },
    });
    const gain = new GainNode(context);
    node.connect(gain).connect(context.destination);
    await context.resume();
    return new Sound(context, node, gain, buffer, shared);
  }

  constructor(context, node, gain, buffer, shared) {
    this.context = context;
    this.node = node;
    this.gain = gain;
    this.shared = shared;
    this.buffer = buffer;
    // Without shared memory: the worklet's counters as it last told them.
    this.header = ring.views(buffer).header;
    if (!shared) {
      node.port.onmessage = ({ data }) => this.header.set(data);
    }
  }

  // What a live run's message to the worker carries so that its sound
  // reaches the worklet and the page's controls reach it (transfer: what
  // the message hands over).
  link() {
    if (this.shared) {
      const controls = new Int32Array(new SharedArrayBuffer(4 * ring.controlWords));
      return { message: { ring: this.buffer, control: controls.buffer }, transfer: [], controls };
    }
    const channel = new MessageChannel();
    this.node.port.postMessage({ port: channel.port1 }, [channel.port1]);
    return { message: { port: channel.port2 }, transfer: [channel.port2], controls: null };
  }

  // The volume, 0 to 1 (0: muted).
  setVolume(volume) {
    this.gain.gain.setTargetAtTime(volume, this.context.currentTime, 0.01);
  }

  rateHz() {
    return Atomics.load(this.header, ring.slot.rateHz) || this.context.sampleRate;
  }

  read() {
    return Atomics.load(this.header, ring.slot.read);
  }

  // Frames of the ring that have reached the speaker.
  playedFrames() {
    const delay = (this.context.baseLatency || 0) + (this.context.outputLatency || 0);
    return (this.read() - Math.round(delay * this.rateHz())) | 0;
  }

  // From the machine's sound to the audio device: the ring and the context's
  // own buffering, in seconds.
  latency() {
    const h = this.header;
    const queued = ring.between(Atomics.load(h, ring.slot.written), Atomics.load(h, ring.slot.read));
    return queued / this.rateHz() + (this.context.baseLatency || 0);
  }

  // What the audio device adds, as the browser reports it.
  outputLatency() {
    return this.context.outputLatency || 0;
  }

  underruns() {
    return Atomics.load(this.header, ring.slot.underruns);
  }

  lateUnderruns() {
    return Atomics.load(this.header, ring.slot.lateUnderruns);
  }
}

// The page's say in a live run: its keys and pause, in the run's control
// words (shared memory) or as messages to the worker.
export class Controls {
  constructor(worker, words) {
    this.worker = worker;
    this.words = words;
  }

  send(request) {
    if (this.words) Atomics.store(this.words, ring.control.command, request);
    else this.worker.postMessage({ type: 'control', request });
  }

  stop() {
    this.send(Request.stop);
  }

  breakKey() {
    this.send(Request.breakKey);
  }

  pause(paused) {
    if (this.words) {
      Atomics.store(this.words, ring.control.paused, paused ? 1 : 0);
      Atomics.notify(this.words, ring.control.paused);
    } else {
      this.worker.postMessage({ type: 'pause', paused });
    }
  }
}

// The stats line: latency, underruns, the worker's processor share, the rates
// and how the sound travels.
export function statsText(sound, cpu) {
  return `latency ${Math.round(sound.latency() * 1000)} ms (+${Math.round(sound.outputLatency() * 1000)} ms device) · ` +
    `underruns ${sound.underruns()} · ` +
    `CPU ${Math.round(cpu * 100)}% · ${sound.rateHz()} Hz → ${sound.context.sampleRate} Hz · ` +
    `${sound.shared ? 'shared ring' : 'messages'}`;
}
