// The demo page: the demo in real time with its sound, or, with
// ?selftest=demo or ?selftest=play&module=URL&seconds=S, a run as fast as it
// goes whose result lands in <pre id="result"> as one JSON object.
import { boot } from './boot.js';
import { Exit } from './protocol.js';
import { Screen } from './screen.js';
import { Controls, Sound, aimSeconds, pollMicros, statsText } from './sound.js';

const $ = (id) => document.getElementById(id);

const page = {
  screen: new Screen($('screen')),
  texts: null,
  worker: null,
  rateHz: 0,
  sound: null,
  controls: null,
  running: false,
  startRead: 0,       // the ring's read position when the run's sound began
  totalSeconds: null, // the demo's length, once measured
  elapsed: 0,         // of the run, in seconds
  volume: 1,
  muted: false,
  cpu: 0,
};

// What the tests read of a real-time run.
window.retraceStats = {
  pictures: 0, framesPlayed: 0, underruns: 0, lateUnderruns: 0, latencyMs: 0, cpu: 0, exitCode: null, shared: null,
  contextSeconds: 0, rateHz: 0, ready: false,
};

function say(text) {
  $('message').textContent = text;
}

// A fault the visitor cannot mend: plain words on the page, the details in
// the console for whoever looks.
function fail(words, error) {
  console.error(error);
  say(words);
  $('start').hidden = true;
}

async function selftest(params) {
  const result = $('result');
  const timing = $('timing');
  result.hidden = false;
  say('Running the self-test…');
  let worker;
  try {
    ({ workers: [{ worker }] } = await boot(1, false));
  } catch (error) {
    result.textContent = JSON.stringify({ error: String(error.message || error) });
    return;
  }
  const kind = params.get('selftest');
  if (kind === 'demo') {
    worker.postMessage({ type: 'selftest-demo' });
  } else if (kind === 'play' && params.get('module')) {
    worker.postMessage({ type: 'selftest-play', url: params.get('module'), seconds: Number(params.get('seconds') || 30) });
  } else {
    result.textContent = JSON.stringify({ error: 'selftest=demo, or selftest=play&module=URL&seconds=S' });
    return;
  }
  worker.onmessage = ({ data }) => {
    if (data.type === 'selftest') {
      result.textContent = JSON.stringify(data.result);
      const musicSeconds = (data.result.frames || 0) / data.rateHz;
      timing.textContent = JSON.stringify({ runMs: data.runMs, realTime: musicSeconds / (data.runMs / 1000), exitCode: data.code });
      timing.hidden = false;
      say(`Self-test done in ${Math.round(data.runMs)} ms.`);
    } else if (data.type === 'error') {
      result.textContent = JSON.stringify({ error: data.message });
    }
  };
}

function setRunning(running) {
  page.running = running;
  $('stop').disabled = !running;
  $('break').disabled = !running;
}

async function startDemo() {
  $('start').hidden = true;
  try {
    if (!page.sound) {
      page.sound = await Sound.open(page.rateHz);
      page.sound.setVolume(page.muted ? 0 : page.volume);
    }
    await page.sound.context.resume();
  } catch (error) {
    fail('This browser cannot play the demo\'s sound.', error);
    return;
  }
  const link = page.sound.link();
  page.controls = new Controls(page.worker, link.controls);
  page.startRead = page.sound.read();
  page.elapsed = 0;
  setRunning(true);
  $('break-sign').hidden = true;
  window.retraceStats.exitCode = null;
  window.retraceStats.shared = page.sound.shared;
  say('');
  page.worker.postMessage(Object.assign({ type: 'live-demo', aimSeconds, pollMicros }, link.message), link.transfer);
  requestAnimationFrame(frame);
}

// The words at the end of a run, by the demo's exit code.
function endWords(code) {
  switch (code) {
    case Exit.ok:
      return 'The demo ended.';
    case Exit.breakKey:
      return 'Stopped with the break key.';
    case Exit.stopped:
      return 'Stopped.';
    default:
      return 'The demo ended early.';
  }
}

function onWorkerMessage({ data }) {
  switch (data.type) {
    case 'picture':
      page.screen.enqueue(data);
      break;
    case 'stats':
      page.cpu = data.cpu;
      break;
    case 'ended': {
      setRunning(false);
      page.screen.flush();
      window.retraceStats.exitCode = data.code;
      $('break-sign').hidden = true;
      say(endWords(data.code));
      $('start-title').textContent = 'Run the demo again';
      $('start').hidden = false;
      break;
    }
    case 'error':
      setRunning(false);
      fail('Something went wrong: the demo stopped.', new Error(data.message));
      break;
  }
}

// The time played and the demo's length; between runs, where the last stopped.
function showClock() {
  if (page.running) {
    const sound = page.sound;
    page.elapsed = Math.max(0, (sound.playedFrames() - page.startRead) | 0) / sound.rateHz();
  }
  const total = page.totalSeconds === null ? '' : ` / ${page.texts.clock(page.totalSeconds)}`;
  $('clock').textContent = page.texts.clock(page.elapsed) + total;
}

function frame() {
  const sound = page.sound;
  page.screen.present(sound.playedFrames());
  const stats = window.retraceStats;
  stats.pictures = page.screen.shown;
  stats.framesPlayed = sound.read();
  stats.underruns = sound.underruns();
  stats.lateUnderruns = sound.lateUnderruns();
  stats.latencyMs = sound.latency() * 1000;
  stats.cpu = page.cpu;
  stats.contextSeconds = sound.context.currentTime;
  stats.rateHz = sound.rateHz();
  if (!$('stats').hidden) $('stats').textContent = statsText(sound, page.cpu);
  showClock();
  if (page.running) requestAnimationFrame(frame);
}

const actions = {
  stop() {
    if (page.running) page.controls.stop();
  },
  breakKey() {
    if (!page.running) return;
    page.controls.breakKey();
    $('break-sign').hidden = false;
  },
  mute() {
    page.muted = !page.muted;
    $('mute').setAttribute('aria-pressed', String(page.muted));
    $('mute').textContent = page.muted ? 'Unmute' : 'Mute';
    if (page.sound) page.sound.setVolume(page.muted ? 0 : page.volume);
  },
  volume() {
    page.volume = Number($('volume').value);
    if (page.muted && page.volume > 0) actions.mute();
    else if (page.sound) page.sound.setVolume(page.muted ? 0 : page.volume);
  },
  fullscreen() {
    const stage = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  },
  stats() {
    $('stats').hidden = !$('stats').hidden;
  },
};

// Keys with Ctrl, Alt or Meta are the browser's, but for the break key.
function onKey(event) {
  const breakKey = event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel');
  if (breakKey) {
    actions.breakKey();
  } else if (event.ctrlKey || event.altKey || event.metaKey) {
    return;
  } else if (event.key === 'Escape' && page.running) {
    actions.stop();
  } else if (event.key === 'f' || event.key === 'F') {
    actions.fullscreen();
  } else if (event.key === 'm' || event.key === 'M') {
    actions.mute();
  } else if (event.key === 's' || event.key === 'S') {
    actions.stats();
  } else {
    return;
  }
  event.preventDefault();
}

async function main() {
  const params = new URLSearchParams(location.search);
  if (params.has('selftest')) {
    selftest(params);
    return;
  }
  $('stop').onclick = actions.stop;
  $('break').onclick = actions.breakKey;
  $('mute').onclick = actions.mute;
  $('volume').oninput = actions.volume;
  $('fullscreen').onclick = actions.fullscreen;
  if (!document.fullscreenEnabled) $('fullscreen').hidden = true;
  document.addEventListener('keydown', onKey);
  if (typeof AudioWorkletNode === 'undefined' || typeof WebAssembly === 'undefined') {
    fail('This browser cannot run the demo: it needs WebAssembly and Web Audio worklets.',
      new Error('no AudioWorkletNode or WebAssembly'));
    return;
  }
  let workers;
  try {
    ({ texts: page.texts, workers } = await boot(2));
  } catch (error) {
    fail('The demo could not be loaded.', error);
    return;
  }
  const [live, tool] = workers;
  page.worker = live.worker;
  page.rateHz = live.rateHz;
  page.worker.onmessage = onWorkerMessage;
  // The demo's length, from a run as fast as it goes beside the page, before
  // the start (so that it takes no processor time from the run).
  page.totalSeconds = await new Promise((resolve) => {
    tool.worker.onmessage = ({ data }) => {
      if (data.type === 'measured') resolve(data.seconds);
      else if (data.type === 'error') resolve(null);
    };
    tool.worker.postMessage({ type: 'measure-demo' });
  });
  tool.worker.terminate();
  showClock();
  $('start-title').textContent = 'Start the demo';
  $('spinner').hidden = true;
  $('start').disabled = false;
  $('start').onclick = startDemo;
  window.retraceStats.ready = true;
}

main();
