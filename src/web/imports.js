// The functions the WebAssembly module calls: each hands its arguments on to
// Module.host as JavaScript values. Views into the module's memory are valid
// only during the call.
mergeInto(LibraryManager.library, {
  web_sound: function (frames, count, rateHz) {
    Module['host'].sound(HEAP16.subarray(frames >> 1, (frames >> 1) + 2 * count), rateHz);
  },
  web_retrace: function (retrace, mode, crc32) {
    Module['host'].retrace(retrace, mode, crc32 >>> 0);
  },
  web_picture: function (rgba, width, height) {
    Module['host'].picture(HEAPU8.subarray(rgba, rgba + 4 * width * height), width, height);
  },
  web_tick: function (line, length) {
    Module['host'].tick(HEAPU8.subarray(line, line + length));
  },
  web_status: function (status, count) {
    Module['host'].status(HEAPU32.subarray(status >> 2, (status >> 2) + count));
  },
  web_voices: function (samples, frames, channels, rateHz) {
    Module['host'].voices(HEAPF32.subarray(samples >> 2, (samples >> 2) + frames * channels), frames, channels, rateHz);
  },
#if ASYNCIFY
  // The host answers at once (a number) or later (a promise of one): then
  // the run sleeps (Asyncify) and goes on with the answer, so that a page
  // without shared memory paces its runs and hears its keys.
  web_poll__deps: ['$Asyncify'],
  web_poll: function () {
    if (Asyncify.state === Asyncify.State.Normal) {
      var answer = Module['host'].poll();
      if (typeof answer === 'number') return answer;
      return Asyncify.handleSleep(function (wakeUp) {
        answer.then(wakeUp);
      });
    }
    return Asyncify.handleSleep(function () {});  // the rewind: the answer woken with
  },
#else
  // This module's runs cannot wait: the host answers at once.
  web_poll: function () {
    var answer = Module['host'].poll();
    if (typeof answer !== 'number') throw new Error('a poll answered later: the runs of retrace.js cannot wait (those of retrace-paced.js can)');
    return answer;
  },
#endif
});
