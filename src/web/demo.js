// The demo page: the demo in real time with its sound, or, with
// ?selftest=demo or ?selftest=play&module=URL&seconds=S, a run as fast as it
// goes whose result lands in <pre id="result"> as one JSON object.
'use strict';

// The card's output rate with the 20 voices that its reset sets.
const cardRateHz = 30870;
// The sound the worker keeps ahead of the worklet.
const aimSeconds = 0.03;
// Virtual time between two looks at the keys.
const pollMicros = 2000;

const page = {
  screen: new Screen(document.getElementById('screen')),
  start: document.getElementById('start'),
  message: document.getElementById('message'),
  stats: document.getElementById('stats'),
  worker: null,
  sound: null,
  control: null,
  running: false,
  cpu: 0,
};

// What the tests read of a real-time run.
window.retraceStats = { pictures: 0, framesPlayed: 0, underruns: 0, lateUnderruns: 0, latencyMs: 0, cpu: 0, exitCode: null };

function say(text, error = false) {
  page.message.textContent = text;
  page.message.classList.toggle('error', error);
}

function startWorker() {
  const worker = new Worker('worker.js');
  worker.onerror = (event) => say(`The worker failed: ${event.message}`, true);
  return worker;
}

async function selftest(params) {
  const result = document.getElementById('result');
  const timing = document.getElementById('timing');
  result.hidden = false;
  say('Running the self-test…');
  const worker = startWorker();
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
      const musicSeconds = (data.result.frames || 0) / cardRateHz;
      timing.textContent = JSON.stringify({ runMs: data.runMs, realTime: musicSeconds / (data.runMs / 1000), exitCode: data.code });
      timing.hidden = false;
      say(`Self-test done in ${Math.round(data.runMs)} ms.`);
    } else if (data.type === 'error') {
      result.textContent = JSON.stringify({ error: data.message });
      say(data.message, true);
    }
  };
}

function send(command) {
  if (page.control && page.running) Atomics.store(page.control, 0, command);
}

async function startDemo() {
  page.start.hidden = true;
  try {
    if (!page.sound) page.sound = await Sound.open(cardRateHz);
    await page.sound.context.resume();
  } catch (error) {
    say(`No sound: ${error.message}`, true);
    page.start.hidden = false;
    return;
  }
  if (!page.worker) {
    page.worker = startWorker();
    page.worker.onmessage = onWorkerMessage;
  }
  page.control = new Int32Array(new SharedArrayBuffer(8));
  page.running = true;
  window.retraceStats.exitCode = null;
  say('The demo is running.');
  page.worker.postMessage({ type: 'live-demo', ring: page.sound.ring, control: page.control.buffer, aimSeconds, pollMicros });
  requestAnimationFrame(frame);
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
      page.running = false;
      page.screen.flush();
      window.retraceStats.exitCode = data.code;
      const how = data.code === 130 ? 'stopped' : `ended with exit code ${data.code}`;
      say(`The demo ${how}.`);
      page.start.firstChild.textContent = 'Click to run the demo again';
      page.start.hidden = false;
      break;
    }
    case 'error':
      say(data.message, true);
      break;
  }
}

function frame() {
  const sound = page.sound;
  page.screen.present(sound.playedFrames());
  const stats = window.retraceStats;
  stats.pictures = page.screen.shown;
  stats.framesPlayed = Atomics.load(sound.header, RetraceRing.slot.read);
  stats.underruns = sound.underruns();
  stats.lateUnderruns = sound.lateUnderruns();
  stats.latencyMs = sound.latency() * 1000;
  stats.cpu = page.cpu;
  if (!page.stats.hidden) page.stats.textContent = statsText(sound, page.cpu);
  if (page.running) requestAnimationFrame(frame);
}

function toggleStats() {
  page.stats.hidden = !page.stats.hidden;
}

function toggleFullscreen() {
  const stage = document.getElementById('stage');
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((error) => say(`No fullscreen: ${error.message}`, true));
}

function onKey(event) {
  const breakKey = event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel' || event.code === 'KeyC');
  if (breakKey) {
    send(2);
  } else if (event.key === 'Escape') {
    send(1);
  } else if (event.key === 'f' || event.key === 'F') {
    toggleFullscreen();
  } else if (event.key === 's' || event.key === 'S') {
    toggleStats();
  } else {
    return;
  }
  event.preventDefault();
}

function main() {
  const params = new URLSearchParams(location.search);
  document.getElementById('stats-toggle').onclick = toggleStats;
  document.getElementById('fullscreen').onclick = toggleFullscreen;
  if (params.has('selftest')) {
    selftest(params);
    return;
  }
  const problem = isolationProblem();
  if (problem) {
    say(problem, true);
    return;
  }
  page.start.hidden = false;
  page.start.onclick = startDemo;
  document.addEventListener('keydown', onKey);
}

main();
