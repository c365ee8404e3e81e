"""Compares RETRACE.COM's run in dosbox with retrace's run of the same demo on
the emulated PC: the pictures, the sound and the farewell line.

Usage: demo_compare.py DOSBOX_AVI DOSBOX_WAV SCREEN_BIN FRAME_LOG OUR_WAV FAREWELL

Pictures: the same sequence of distinct pictures, each on screen for the
same number of refreshes within one.

Sound: RMS envelopes in 10 ms windows correlate at 0.99 or better over the
whole demo, after aligning the start by cross-correlation, and in every
second with sound the pitch agrees within 0.5 %. Where dosbox's emulation
differs from ours by design, the comparison allows for it:
- Auto-gain: dosbox's GUS lowers its gain by 1/512 for good after every
  clipped sample. The gain at each sample follows from the clipped samples
  before it, and it is divided out before anything is measured.
- Interpolation only for steps below one sample, at 44.1 kHz: above that
  dosbox plays the nearest lower sample, whose images reach up to 22 kHz,
  while our sound ends at half the card's rate (15.4 kHz). Envelopes are
  taken of 20 Hz to 12 kHz. The lower edge drops the DC of stopped and held
  voices, which both emulations keep sounding, each at the sample where its
  voice stood.
- Timing: dosbox mixes the card in blocks of 1 ms, so a register write takes
  effect at the start of the next block, up to 1 ms late (two dosbox runs of
  the demo differ by exactly 1 ms shifts from note to note). A window of
  dosbox's envelope therefore counts as matched by the range ours spans when
  its windows move by up to 1 ms either way (the value in that range
  nearest to dosbox's).
- Pitch: dosbox truncates each voice's step to 1/2048 of a sample, a little
  flat (up to 0.3 % for the lowest notes), so voices in unison get another
  relative phase than ours and may cancel where ours add up. With vibrato,
  slides and notes close together this moves a second's strongest spectral
  peak by up to 3 % even between two dosbox runs. The pitch of a second is
  therefore measured on its whole spectrum: the frequency scale (within
  6 %, a semitone) that maps dosbox's magnitude spectrum onto ours, so that
  the strongest components weigh the most.
"""
import sys
import zlib

import numpy as np

import capture

PICTURE_BYTES = 320 * 200
GATE_COLOUR = 1  # GATE 13 fills the screen with it before the demo starts
ENVELOPE_S = 0.010
TIMING_TOLERANCE_S = 0.001
TOLERANCE_STEP_S = 0.0001
ENVELOPE_BAND_HZ = (20.0, 12000.0)
PITCH_BAND_HZ = (30.0, 5000.0)
PITCH_SEARCH = 0.06
PITCH_GRID = 1e-4  # steps of the logarithmic frequency grid (natural log)
SILENT_RMS = 1e-3
MIN_CORRELATION = 0.99
MAX_PITCH_PERCENT = 0.5
AUTO_AMP_UNITY = 512

failures = []


def report(ok, text):
    print(("ok " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def runs(crcs):
    """[crc, count] for each stretch of equal pictures."""
    out = []
    for c in crcs:
        if out and out[-1][0] == c:
            out[-1][1] += 1
        else:
            out.append([c, 1])
    return out


def compare_pictures(avi_path, frame_log_path):
    log = capture.read_frame_log(frame_log_path)
    ours = runs([entry["crc32"] for entry in log if entry["mode"] == "13h"])
    chunks, fps = capture.avi_video_chunks(avi_path)
    crcs = [zlib.crc32(frame.tobytes()) for frame in capture.zmbv_frames(chunks, 320, 200)]
    # The captured frames before the demo's mode switch (the gate's blue
    # screen, and a frame that is part blue where the switch fell inside it).
    first = next((i for i, c in enumerate(crcs) if c == ours[0][0]), None)
    if first is None:
        report(False, "pictures: the demo's first picture never appears in dosbox's video")
        return
    theirs = runs(crcs[first:])
    print(f"pictures: dosbox video {len(chunks)} frames at {fps:.3f} Hz, "
          f"the demo's from frame {first}; {len(ours)} pictures shown by ours, {len(theirs)} by dosbox")
    for i, ((ours_crc, ours_n), (their_crc, their_n)) in enumerate(zip(ours, theirs)):
        if ours_crc != their_crc:
            report(False, f"pictures: picture {i} differs (crc32 {their_crc:08x} in dosbox, "
                          f"{ours_crc:08x} in ours, after {sum(n for _, n in ours[:i])} refreshes)")
            return
    if len(ours) != len(theirs):
        report(False, f"pictures: {len(theirs)} distinct pictures in dosbox, {len(ours)} in ours")
        return
    differences = [their_n - ours_n for (_, ours_n), (_, their_n) in zip(ours, theirs)]
    worst = max(differences, key=abs)
    counts = {d: differences.count(d) for d in sorted(set(differences))}
    where = [i for i, d in enumerate(differences) if d != 0][:10]
    report(abs(worst) <= 1, f"pictures: the same {len(ours)} pictures in the same order; refreshes on screen, "
                            f"dosbox minus ours: {counts} (pictures per difference; not 0 at {where})")


def undo_auto_amp(samples):
    """samples (n, channels) as dosbox's GUS had them before its auto-gain."""
    interleaved = samples.reshape(-1)
    clipped = (interleaved >= 32767 / 32768) | (interleaved <= -1.0)
    before = np.concatenate([[0], np.cumsum(clipped)[:-1]])
    gain = np.maximum(AUTO_AMP_UNITY - before, 1) / AUTO_AMP_UNITY
    print(f"sound: {int(clipped.sum())} clipped samples in dosbox's capture, gain at the end "
          f"{gain[-1] * AUTO_AMP_UNITY:.0f}/{AUTO_AMP_UNITY}")
    return (interleaved / gain).reshape(samples.shape)


def band(signal, rate, low, high):
    """signal filtered to low..high Hz, with raised-cosine edges from low / 2 and to high * 1.2."""
    n = 1 << int(np.ceil(np.log2(len(signal))))
    spectrum = np.fft.rfft(signal, n)
    f = np.fft.rfftfreq(n, 1 / rate)
    rise = np.clip((f - low / 2) / (low / 2), 0, 1)
    fall = np.clip((high * 1.2 - f) / (high * 0.2), 0, 1)
    gain = (0.5 - 0.5 * np.cos(np.pi * rise)) * (0.5 - 0.5 * np.cos(np.pi * fall))
    return np.fft.irfft(spectrum * gain, n)[:len(signal)]


class Envelope:
    """RMS over windows of any start and length, from a running sum of squares."""

    def __init__(self, signal, rate):
        self.rate = rate
        self.sums = np.concatenate([[0.0], np.cumsum(signal * signal)])

    def windows(self, start_s, count, width_s=ENVELOPE_S):
        edges = np.round((start_s + np.arange(count + 1) * width_s) * self.rate).astype(np.int64)
        edges = np.clip(edges, 0, len(self.sums) - 1)
        power = (self.sums[edges[1:]] - self.sums[edges[:-1]]) / np.maximum(np.diff(edges), 1)
        return np.sqrt(np.maximum(power, 0))

    def seconds(self):
        return (len(self.sums) - 1) / self.rate


def start_offset(theirs, ours):
    """Where ours' start lies in dosbox's capture, in seconds (negative when
    dosbox's capture starts later: its start-up is quicker, so the capture
    may miss some of ours' silence before the music): the 1 ms envelopes by
    cross-correlation, then the 10 ms envelopes to 0.1 ms."""
    a = theirs.windows(0, int(theirs.seconds() / 0.001), 0.001)
    b = ours.windows(0, int(ours.seconds() / 0.001), 0.001)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    xc = np.fft.irfft(np.fft.rfft(a - a.mean(), n) * np.conj(np.fft.rfft(b - b.mean(), n)), n)
    lag = int(np.argmax(xc))
    coarse = (lag - n if lag > n // 2 else lag) * 0.001
    candidates = [coarse + step * TOLERANCE_STEP_S for step in range(-15, 16)]
    return max(candidates, key=lambda offset: np.corrcoef(*overlap(theirs, ours, offset, 0))[0, 1])


def overlap(theirs, ours, offset, margin):
    """The 10 ms envelopes of both where both have sound, from margin on."""
    start = max(0.0, -offset) + margin
    count = int((min(ours.seconds(), theirs.seconds() - offset) - start - margin) / ENVELOPE_S)
    return theirs.windows(start + offset, count), ours.windows(start, count)


def compare_envelopes(theirs, ours, offset):
    steps = int(round(TIMING_TOLERANCE_S / TOLERANCE_STEP_S))
    start = max(0.0, -offset) + TIMING_TOLERANCE_S
    count = int((min(ours.seconds(), theirs.seconds() - offset) - start - TIMING_TOLERANCE_S) / ENVELOPE_S)
    dosbox = theirs.windows(start + offset, count)
    moved = np.array([ours.windows(start + s * TOLERANCE_STEP_S, count) for s in range(-steps, steps + 1)])
    plain = np.corrcoef(dosbox, moved[steps])[0, 1]
    matched = np.clip(dosbox, moved.min(axis=0), moved.max(axis=0))
    r = np.corrcoef(dosbox, matched)[0, 1]
    report(r >= MIN_CORRELATION,
           f"sound: RMS envelopes of {count} windows of 10 ms correlate at {r:.4f} "
           f"with up to 1 ms of timing allowed ({plain:.4f} without), at least {MIN_CORRELATION} wanted")


def log_spectrum(segment, rate, grid):
    window = np.hanning(len(segment))
    n = 4 * len(segment)
    magnitude = np.abs(np.fft.rfft(segment * window, n))
    return np.interp(grid, np.fft.rfftfreq(n, 1 / rate), magnitude)


def scale_between(ours, theirs):
    """The frequency scale that maps theirs onto ours, as a fraction minus 1."""
    shifts = int(round(np.log(1 + PITCH_SEARCH) / PITCH_GRID))
    a = ours / ours.max() - (ours / ours.max()).mean()
    b = theirs / theirs.max() - (theirs / theirs.max()).mean()
    n = 1 << int(np.ceil(np.log2(2 * len(a))))
    xc = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    around = np.concatenate([xc[-shifts:], xc[:shifts + 1]])  # ours shifted by -shifts..shifts steps
    k = int(np.argmax(around))
    fraction = 0.0
    if 0 < k < len(around) - 1:
        y0, y1, y2 = around[k - 1:k + 2]
        fraction = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)
    return np.exp(-(k - shifts + fraction) * PITCH_GRID) - 1


def compare_pitch(theirs, their_rate, ours, our_rate, offset):
    grid = np.exp(np.arange(np.log(PITCH_BAND_HZ[0]), np.log(PITCH_BAND_HZ[1]), PITCH_GRID))
    seconds = int(min(len(ours) / our_rate, len(theirs) / their_rate - offset))
    deviations = []
    for s in range(int(np.ceil(max(0.0, -offset))), seconds):
        o = ours[int(s * our_rate):int((s + 1) * our_rate)]
        if np.sqrt(np.mean(o * o)) < SILENT_RMS:
            continue
        start = int(round((s + offset) * their_rate))
        t = theirs[start:start + their_rate]
        ours_spectrum = log_spectrum(o, our_rate, grid)
        deviation = 100 * scale_between(ours_spectrum, log_spectrum(t, their_rate, grid))
        deviations.append(deviation)
        if abs(deviation) > MAX_PITCH_PERCENT:
            strongest = grid[np.argmax(ours_spectrum)]
            report(False, f"sound: second {s} (strongest pitch {strongest:.1f} Hz): "
                          f"dosbox's pitch {deviation:+.3f} % off")
    deviations = np.array(deviations)
    report(len(deviations) > 0 and np.abs(deviations).max() <= MAX_PITCH_PERCENT,
           f"sound: pitch in {len(deviations)} seconds with sound, dosbox against ours "
           f"{deviations.min():+.3f} % to {deviations.max():+.3f} % (median {np.median(deviations):+.3f} %), "
           f"within {MAX_PITCH_PERCENT} % wanted")


def compare_sound(dosbox_wav, our_wav):
    theirs, their_rate = capture.read_wav(dosbox_wav)
    ours, our_rate = capture.read_wav(our_wav)
    theirs = undo_auto_amp(theirs)
    their_mono = theirs.mean(axis=1)
    our_mono = ours.mean(axis=1)
    their_env = Envelope(band(their_mono, their_rate, *ENVELOPE_BAND_HZ), their_rate)
    our_env = Envelope(band(our_mono, our_rate, *ENVELOPE_BAND_HZ), our_rate)
    offset = start_offset(their_env, our_env)
    print(f"sound: dosbox {len(theirs) / their_rate:.2f} s at {their_rate} Hz, ours {len(ours) / our_rate:.2f} s "
          f"at {our_rate} Hz; ours' start lies {offset:+.4f} s from the start of dosbox's capture")
    if len(theirs) / their_rate - offset < len(ours) / our_rate - 0.5:
        report(False, "sound: dosbox's capture ends before ours")
        return
    compare_envelopes(their_env, our_env, offset)
    compare_pitch(their_mono, their_rate, our_mono, our_rate, offset)


def compare_farewell(screen_path, farewell):
    screen = open(screen_path, "rb").read()
    text = bytes(screen[0:160:2]).rstrip(b" \0")
    want = farewell.encode("cp437")
    row, column = screen[4000], screen[4001]
    report(text == want and (row, column) == (1, 0),
           f"farewell: dosbox's screen reads {text.decode('cp437')!r}, cursor at row {row} column {column}")


def main():
    avi, dosbox_wav, screen, frame_log, our_wav, farewell = sys.argv[1:7]
    compare_pictures(avi, frame_log)
    compare_sound(dosbox_wav, our_wav)
    compare_farewell(screen, farewell)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
