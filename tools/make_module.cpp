// make_module OUTFILE: composes the demo's module, "mervolan.mod": 4 channels,
// tag M.K., about two minutes in A minor, from samples synthesized here.
//
// Channels: 0 drums, 1 bass, 2 lead, 3 pad. The sections follow the picture
// sequence: flashing intro, build-up, scroller, the "YES" stabs, main theme,
// starfield, the explosions at a heavier tempo, and a slow, calm end that
// jumps back to the start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modwriter.h"

namespace {

using modwriter::Cell;
using modwriter::Module;
using modwriter::Pattern;
using modwriter::Sample;

constexpr double pi = std::numbers::pi;
// Playback rate of a sample at C-3 (period 214) and C-2 (period 428).
constexpr double rateC3 = 3546895.0 / 214;
constexpr double rateC2 = 3546895.0 / 428;

// --- Synthesis --------------------------------------------------------

class Rng {
public:
    explicit Rng(uint32_t start) : state_(start) {}
    // White noise in [-1, 1).
    double Noise() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return (state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state_;
};

// Scales to a peak of 'peak' of full scale and quantises to 8 bits.
std::vector<int8_t> Quantise(const std::vector<double>& wave, double peak = 0.95) {
    double max = 1e-9;
    for (double v : wave) {
        max = std::max(max, std::abs(v));
    }
    std::vector<int8_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        out[i] = static_cast<int8_t>(std::lround(std::clamp(wave[i] / max * peak * 127.0, -127.0, 127.0)));
    }
    return out;
}

// A band-limited sawtooth at 'phase' (in cycles) with harmonics up to
// 'harmonics', each softened by a low-pass at harmonic 'cutoff'.
double Saw(double phase, int harmonics, double cutoff) {
    double v = 0;
    for (int k = 1; k <= harmonics; ++k) {
        const double lp = 1.0 / (1.0 + (k / cutoff) * (k / cutoff));
        v += std::sin(2 * pi * k * phase) / k * lp;
    }
    return v;
}

// A band-limited pulse of duty 'width' (0..1).
double Pulse(double phase, double width, int harmonics) {
    double v = 0;
    for (int k = 1; k <= harmonics; ++k) {
        const double soft = 1.0 / (1.0 + 0.02 * k * k);
        v += 2.0 / (k * pi) * std::sin(pi * k * width) * std::cos(2 * pi * k * (phase - width / 2)) * soft;
    }
    return v;
}

Sample Kick() {
    const int n = static_cast<int>(0.32 * rateC3);
    std::vector<double> w(n);
    double phase = 0;
    Rng rng(0x4B1Cu);
    for (int i = 0; i < n; ++i) {
        const double t = i / rateC3;
        const double f = 46 + 125 * std::exp(-t / 0.03);
        phase += f / rateC3;
        const double tail = std::min(1.0, (n - i) / (0.03 * rateC3));
        double v = std::sin(2 * pi * phase) * std::exp(-t / 0.15) * tail;
        if (t < 0.003) {
            v += rng.Noise() * 0.4 * (1 - t / 0.003);
        }
        w[i] = std::tanh(1.6 * v);
    }
    return {"kick", Quantise(w), 0, 64, 0, 0};
}

Sample Snare() {
    const int n = static_cast<int>(0.22 * rateC3);
    std::vector<double> w(n);
    Rng rng(0x5A4Eu);
    double last = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rateC3;
        const double noise = rng.Noise();
        const double bright = noise - 0.5 * last;  // a gentle high-pass
        last = noise;
        const double tone = 0.6 * std::sin(2 * pi * 185 * t) * std::exp(-t / 0.04) +
                            0.3 * std::sin(2 * pi * 330 * t) * std::exp(-t / 0.025);
        w[i] = tone + 0.75 * bright * std::exp(-t / 0.065);
    }
    return {"snare", Quantise(w), 0, 52, 0, 0};
}

Sample Hat(const char* name, double seconds, double decay, uint8_t volume) {
    const int n = static_cast<int>(seconds * rateC3);
    std::vector<double> w(n);
    Rng rng(0x4A7u);
    double last = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rateC3;
        const double noise = rng.Noise();
        w[i] = (noise - last) * std::exp(-t / decay) * std::min(1.0, (n - i) / 200.0);
        last = noise;
    }
    return {name, Quantise(w, 0.8), 0, volume, 0, 0};
}

// Explosion: a falling thump under low-passed noise that darkens as it decays.
Sample Boom() {
    const int n = static_cast<int>(1.4 * rateC2);
    std::vector<double> w(n);
    Rng rng(0xB00Du);
    double lp = 0, phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rateC2;
        const double cutoff = 0.05 + 0.6 * std::exp(-t / 0.12);
        lp += cutoff * (rng.Noise() - lp);
        phase += (35 + 60 * std::exp(-t / 0.2)) / rateC2;
        const double env = std::exp(-t / 0.45) * std::min(1.0, (n - i) / 400.0);
        w[i] = std::tanh(1.5 * (1.4 * lp + 0.8 * std::sin(2 * pi * phase)) * env);
    }
    return {"boom", Quantise(w), 0, 64, 0, 0};
}

// Bass: 64 bytes per cycle (C-1 sounds 65 Hz). A bright attack whose filter
// closes over 24 cycles, then a loop of 4 dark cycles.
Sample Bass() {
    constexpr int cycle = 64, attackCycles = 24, loopCycles = 4;
    std::vector<double> w;
    for (int c = 0; c < attackCycles + loopCycles; ++c) {
        const double cutoff = c < attackCycles ? 3.0 + 11.0 * std::exp(-c / 6.0) : 3.0;
        const double level = c < attackCycles ? 0.8 + 0.2 * std::exp(-c / 8.0) : 0.8;
        for (int i = 0; i < cycle; ++i) {
            const double ph = static_cast<double>(i) / cycle;
            w.push_back(level * (Saw(ph, 20, cutoff) + 0.35 * std::sin(2 * pi * ph)));
        }
    }
    return {"bass", Quantise(w), 0, 52, attackCycles * cycle, loopCycles * cycle};
}

// Lead: 32 bytes per cycle (C-2 sounds 259 Hz). A pulse whose width sweeps
// once around a 64-cycle loop, after a brighter square attack.
Sample Lead() {
    constexpr int cycle = 32, attackCycles = 8, loopCycles = 64;
    std::vector<double> w;
    for (int c = 0; c < attackCycles + loopCycles; ++c) {
        for (int i = 0; i < cycle; ++i) {
            const double ph = static_cast<double>(i) / cycle;
            if (c < attackCycles) {
                w.push_back(Pulse(ph, 0.5, 13) * (1.1 - 0.1 * c / attackCycles));
            } else {
                const double lfo = static_cast<double>((c - attackCycles) * cycle + i) / (loopCycles * cycle);
                w.push_back(Pulse(ph, 0.5 + 0.28 * std::sin(2 * pi * lfo), 11));
            }
        }
    }
    return {"lead", Quantise(w), 0, 40, attackCycles * cycle, loopCycles * cycle};
}

// A soft, slowly beating pad from detuned saws. 'voices' gives each
// oscillator's cycles per loop; the root has 'rootCycles' cycles of 32 bytes.
// The loop is preceded by a fade-in of half its length.
Sample Pad(const char* name, int rootCycles, const std::vector<double>& voices, uint8_t volume) {
    const int loop = rootCycles * 32;
    const int attack = loop / 2;
    std::vector<double> w(attack + loop);
    for (int i = 0; i < attack + loop; ++i) {
        const double pos = static_cast<double>(i % loop) / loop;
        double v = 0;
        for (double cycles : voices) {
            const int harmonics = std::max(1, static_cast<int>(loop / 2 / cycles * 0.6));
            v += Saw(pos * cycles, std::min(harmonics, 10), 3.0);
        }
        const double fade = i < attack ? static_cast<double>(i) / attack : 1.0;
        w[i] = v * fade;
    }
    return {name, Quantise(w, 0.9), 0, volume, static_cast<uint32_t>(attack), static_cast<uint32_t>(loop)};
}

// A chord in just intonation: root, third, fifth and the root an octave
// down, each doubled one cycle per loop sharp. 120 root cycles make every
// voice complete its cycles within the loop.
Sample ChordPad(const char* name, double third, uint8_t volume) {
    constexpr int root = 120;
    std::vector<double> voices;
    for (double ratio : {1.0, third, 1.5}) {
        voices.push_back(root * ratio);
        voices.push_back(root * ratio + 1);
    }
    voices.push_back(root / 2.0);
    return Pad(name, root, voices, volume);
}

// --- Composition ------------------------------------------------------

enum Instrument : uint8_t {
    kick = 1, snare, hat, openHat, boom, bass, lead, pad, padMinor, padMajor,
};

std::vector<Sample> Instruments() {
    return {Kick(),  Snare(), Hat("hat", 0.07, 0.012, 34), Hat("open hat", 0.4, 0.11, 28),
            Boom(),  Bass(),  Lead(), Pad("pad", 128, {127, 128, 129}, 30),
            ChordPad("pad minor", 1.2, 30), ChordPad("pad major", 1.25, 30)};
}

struct Chord {
    const char* name;
    const char* bassRoot;  // for the bass, octave 1
    const char* padRoot;   // for the pad samples
    bool minor;
};

const Chord& ChordNamed(std::string_view name) {
    static const Chord chords[] = {
        {"Am", "A-1", "A-1", true}, {"F", "F-1", "F-1", false}, {"C", "C-2", "C-2", false},
        {"G", "G-1", "G-1", false}, {"Em", "E-1", "E-1", true}, {"E", "E-1", "E-1", false},
        {"Dm", "D-1", "D-2", true},
    };
    for (const Chord& c : chords) {
        if (name == c.name) {
            return c;
        }
    }
    throw std::invalid_argument("no chord " + std::string(name));
}

int NoteOffset(const char* root, int semitones) {
    return modwriter::NoteIndex(root) + semitones;
}

std::string NoteName(int index) {
    static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(names[index % 12]) + static_cast<char>('1' + index / 12);
}

// Writes one channel of a pattern from a line of tokens, one per row from
// 'firstRow' on ('|' separates bars and takes no row):
//   .            nothing
//   C-2, F#3     a note with the track's sample
//   ~C-2         a note without a sample number (keeps the volume)
//   C-2/9        a note with sample 9
//   K S H O B    kick, snare, hat, open hat, boom
//   :A04         an effect (command and parameter in hex), after any of the above
//   =            the previous effect again, without a note
class Track {
public:
    Track(Pattern& pattern, int channel, uint8_t sample) : pattern_(pattern), channel_(channel), sample_(sample) {}

    Track& At(int row) {
        row_ = row;
        return *this;
    }

    Track& operator()(std::string_view line) {
        size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '|')) {
                ++pos;
            }
            if (pos == line.size()) {
                break;
            }
            size_t end = line.find_first_of(" |", pos);
            if (end == std::string_view::npos) {
                end = line.size();
            }
            Put(line.substr(pos, end - pos));
            pos = end;
        }
        return *this;
    }

private:
    void Put(std::string_view token) {
        if (row_ >= modwriter::rowsPerPattern) {
            throw std::invalid_argument("track runs past row 63 at " + std::string(token));
        }
        Cell& cell = pattern_.At(row_++, channel_);
        if (token == ".") {
            return;
        }
        if (token == "=") {
            cell.effect = lastEffect_;
            cell.param = lastParam_;
            return;
        }
        const size_t colon = token.find(':');
        std::string_view head = token.substr(0, colon);
        if (colon != std::string_view::npos) {
            const std::string fx(token.substr(colon + 1));
            if (fx.size() != 3) {
                throw std::invalid_argument("bad effect " + fx);
            }
            const unsigned value = std::stoul(fx, nullptr, 16);
            cell.effect = lastEffect_ = static_cast<uint8_t>(value >> 8);
            cell.param = lastParam_ = static_cast<uint8_t>(value);
        }
        if (head.empty()) {
            return;
        }
        static const std::map<char, std::pair<uint8_t, const char*>> drums = {
            {'K', {kick, "C-3"}}, {'S', {snare, "C-3"}}, {'H', {hat, "C-3"}},
            {'O', {openHat, "C-3"}}, {'B', {boom, "C-2"}},
        };
        if (head.size() == 1) {
            const auto& [sample, note] = drums.at(head[0]);
            cell.sample = sample;
            cell.period = modwriter::Period(note);
            return;
        }
        bool withSample = true;
        if (head[0] == '~') {
            withSample = false;
            head.remove_prefix(1);
        }
        uint8_t sample = sample_;
        const size_t slash = head.find('/');
        if (slash != std::string_view::npos) {
            sample = static_cast<uint8_t>(std::stoi(std::string(head.substr(slash + 1))));
            head = head.substr(0, slash);
        }
        cell.period = modwriter::Period(head);
        cell.sample = withSample ? sample : 0;
    }

    Pattern& pattern_;
    int channel_;
    uint8_t sample_;
    int row_ = 0;
    uint8_t lastEffect_ = 0;
    uint8_t lastParam_ = 0;
};

// Puts a global effect (speed, tempo, break, jump) on a cell whose effect
// column is free.
void Global(Pattern& p, int row, int channel, uint8_t effect, uint8_t param) {
    Cell& cell = p.At(row, channel);
    if (cell.effect != 0 || cell.param != 0) {
        throw std::logic_error("effect column taken at row " + std::to_string(row));
    }
    cell.effect = effect;
    cell.param = param;
}

// The pad: one held chord sample per bar of 16 rows.
void HeldChords(Pattern& p, int firstRow, std::initializer_list<const char*> chords) {
    int row = firstRow;
    for (const char* name : chords) {
        const Chord& c = ChordNamed(name);
        Cell& cell = p.At(row, 3);
        cell.sample = c.minor ? padMinor : padMajor;
        cell.period = modwriter::Period(c.padRoot);
        row += 16;
    }
}

// The pad as an arpeggio: the single pad sample struck each bar, the
// chord's third and fifth played by 037 or 047 on every row.
void ArpChords(Pattern& p, int firstRow, std::initializer_list<const char*> chords) {
    int row = firstRow;
    for (const char* name : chords) {
        const Chord& c = ChordNamed(name);
        for (int r = 0; r < 16; ++r) {
            Cell& cell = p.At(row + r, 3);
            if (r == 0) {
                cell.sample = pad;
                cell.period = modwriter::Period(c.padRoot);
            }
            cell.effect = modwriter::fx::arpeggio;
            cell.param = c.minor ? 0x37 : 0x47;
        }
        row += 16;
    }
}

enum class BassStyle { pulse, drive, ghost, held };

// One bar of bass on the chord's root per style.
void BassBar(Pattern& p, int row, const char* chord, BassStyle style) {
    const char* root = ChordNamed(chord).bassRoot;
    const std::string r = root, o = NoteName(NoteOffset(root, 12)), f = NoteName(NoteOffset(root, 7));
    Track t(p, 1, bass);
    t.At(row);
    switch (style) {
    case BassStyle::pulse:  // eighths, the off-beats cut short
        t(r + " . " + r + ":EC3 . " + o + ":EC4 . " + r + " . " + r + " . " + r + ":EC3 . " + o +
          ":EC4 . " + f + " .");
        break;
    case BassStyle::drive:  // eighths with sixteenth pick-ups, dark ghost notes from the offset
        t(r + " . " + r + ":904 " + r + ":904 " + o + ":EC3 . " + r + " " + r + ":904 " + r + " . " +
          r + ":904 " + r + ":904 " + o + ":EC3 . " + f + ":EC3 " + o + ":EC2");
        break;
    case BassStyle::ghost:  // sparse, half time
        t(r + " . . . . . " + r + ":904 . " + o + ":EC4 . " + r + " . . . " + r + ":904 .");
        break;
    case BassStyle::held:
        t(r);
        break;
    }
}

void Bass(Pattern& p, int row, std::initializer_list<const char*> chords, BassStyle style) {
    for (const char* name : chords) {
        BassBar(p, row, name, style);
        row += 16;
    }
}

// Drum bars (channel 0), 16 rows each.
constexpr std::string_view beatBasic = "K . H . S . H H:C14 K . H K:C28 S . H H:C14";
constexpr std::string_view beatSwing = "K . H . S . H:ED3 . K . H K S . H:ED3 S:C18";
constexpr std::string_view beatFull = "K H:C18 H H:C18 S H:C18 H K K H:C18 H K S H:C18 H:ED3 S:C20";

void Drums(Pattern& p, int row, std::string_view bar, int bars) {
    Track t(p, 0, kick);
    t.At(row);
    for (int b = 0; b < bars; ++b) {
        t(bar);
    }
}

// ---- The sections, each a pattern ----

// Intro 1: hats on every flash, the pad fades in, an echoing call.
Pattern Intro1() {
    Pattern p;
    Track drums(p, 0, kick);
    // A hat on every flash of the picture (every 0.2 s, two rows), growing.
    drums("K . H:C08 . H:C0A . H:C0C . H:C0E . H:C10 . H:C12 . H:C14 ."
          "|K . H:C14 . H:C16 . H:C18 . H:C1A . H:C1C . H:C1E . H:C20 ."
          "|K . H:C18 . H:C1A . H:C1C . H:C1E . H:C20 . H:C22 . H:C24 ."
          "|K . H:C1C . H:C20 . H:C24 . H:C28 . H:C2C . H:C30 . H:C34 .");
    Track(p, 1, bass).At(0)("A-1:C18").At(16)("F-1:C1C").At(32)("C-2:C20").At(48)("G-1:C24");
    Track(p, 2, lead)
        .At(32)("E-3:C14 . . E-3:C0C . . E-3:C06 . . . . . . . . ."
                "|D-3:C14 . . D-3:C0C . . D-3:C06 . . . . . . . . .");
    Track(p, 3, padMinor)("A-1:C00 :A10 = = = = = . . . . . . . . ."
                          "|F-1/10 . . . . . . . . . . . . . . ."
                          "|C-2/10 . . . . . . . . . . . . . . ."
                          "|G-1/10 . . . . . . . :EA2 . :EA2 . :EA2 . :EA2 .");
    Global(p, 0, 0, modwriter::fx::setSpeed, 6);
    Global(p, 0, 2, modwriter::fx::setSpeed, 0x96);  // 60 ticks per second: a row is 0.1 s
    return p;
}

// Intro 2, 40 rows: the bass pulse begins, a snare roll, the bass slides up.
Pattern Intro2() {
    Pattern p;
    Drums(p, 0, "K . H . K . H . K . H . K . H:ED2 H", 2);
    Track(p, 0, kick).At(32)("S:E93 S:E93 S:E92 S:E92 S:E92 S:E91 S:E91 S:E91");
    Bass(p, 0, {"Am", "F"}, BassStyle::pulse);
    Track(p, 1, bass).At(32)("G-1 . :102 = = = = =");
    Track(p, 2, lead)("C-3:C14 . . C-3:C0C . . C-3:C06 . . . . . . . . ."
                      "|A-2:C14 . . A-2:C0C . . A-2:C06 . . . . . . . . ."
                      "|B-2:C10 :A02 = = = = = =");
    HeldChords(p, 0, {"Am", "F", "G"});
    Track(p, 3, padMajor).At(33)(":EA3 . :EA3 . :EA3 . :D00");
    return p;
}

// Build-up: the beat and the bass arrive; then the lead.
Pattern Build1() {
    Pattern p;
    Drums(p, 0, beatBasic, 4);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::pulse);
    Track(p, 2, lead)("E-3:C14 . . E-3:C0C . . E-3:C06 . . . . . . . . ."
                      "|C-3:C14 . . C-3:C0C . . C-3:C06 . . . . . . . . ."
                      "|E-3:C14 . . E-3:C0C . . E-3:C06 . . . . . . . . ."
                      "|D-3:C14 . . D-3:C0C . . D-3:C06 . . . . . . . . .");
    HeldChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

Pattern Build2() {
    Pattern p;
    Drums(p, 0, beatBasic, 3);
    Drums(p, 48, beatSwing, 1);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::drive);
    Track(p, 2, lead)("A-2:C10 . . . . . . . . . . . . . . ."
                      "|. . . . . . . . . . . . . . . ."
                      "|G-2:C10 . . . . . . . . . . . . . . ."
                      "|B-2:C10 . . . . . . . :A01 = = = = = = =");
    ArpChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

Pattern Theme1() {
    Pattern p;
    Drums(p, 0, beatBasic, 3);
    Drums(p, 48, beatSwing, 1);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::drive);
    Track(p, 2, lead)("E-3 . . . . . :443 = D-3 . C-3 . . . B-2 ."
                      "|C-3 . . . A-2 . . . :443 = = = C-3 . D-3 ."
                      "|E-3 . . . G-3 . . . E-3 . D-3 . C-3 . . ."
                      "|D-3 . . . :443 = = = B-2 . . . ~D-3:304 = = .");
    ArpChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

Pattern Theme2() {
    Pattern p;
    Drums(p, 0, beatBasic, 3);
    Drums(p, 48, beatSwing, 1);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::drive);
    Track(p, 2, lead)("E-3 . . . . . . . A-3 . . . G-3 . E-3 ."
                      "|F-3 . . . :443 = = = E-3 . C-3 . . . A-2 ."
                      "|G-2 . C-3 . E-3 . G-3 . . . E-3 . C-3 . . ."
                      "|B-2 . . . D-3 . . . :E21 = = = :A02 = = =");
    HeldChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

// The climax of the build: the lead in chord arpeggios, a snare roll and a
// rising lead at the end.
Pattern Build3() {
    Pattern p;
    Drums(p, 0, beatFull, 3);
    Track(p, 0, kick).At(48)("K . S . K . S . S:E93 S:E93 S:E93 S:E93 S:E92 S:E92 S:E91 S:E91");
    Bass(p, 0, {"Am", "F", "C"}, BassStyle::drive);
    Track(p, 1, bass).At(48)("G-1 . G-1 . G-2:EC3 . G-1 . G-1 . :101 = = = = =");
    Track(p, 2, lead)("A-2:037 = = = A-2:037 = = = C-3:049 = = = A-2:037 = = ="
                      "|F-2:047 = = = A-2:038 = = = C-3:059 = = = F-2:047 = = ="
                      "|G-2:059 = = = C-3:047 = = = E-2:038 = = = C-3:047 = = ="
                      "|G-2:047 = = = = = = = G-2 :102 = = = = = =");
    ArpChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

// The scroller: a skipping riff over Am G F G, then 48 rows of Am F E that
// end in a break.
Pattern Scroll(bool second) {
    Pattern p;
    const std::initializer_list<const char*> first = {"Am", "G", "F", "G"};
    const std::initializer_list<const char*> other = {"Am", "F", "E"};
    const auto& chords = second ? other : first;
    Drums(p, 0, beatSwing, static_cast<int>(chords.size()));
    Bass(p, 0, chords, BassStyle::drive);
    ArpChords(p, 0, chords);
    Track riff(p, 2, lead);
    riff("A-2:EC3 . C-3:EC3 . E-3 . . . D-3:EC3 . C-3:EC3 . A-2 . . .");
    if (!second) {
        riff("|G-2:EC3 . B-2:EC3 . D-3 . . . C-3:EC3 . B-2:EC3 . G-2 . . ."
             "|F-2:EC3 . A-2:EC3 . C-3 . . . E-3 . :E12 = D-3 . C-3 ."
             "|B-2 . . . :038 = = = D-3 . . . :446 = = =");
    } else {
        riff("|F-2:EC3 . A-2:EC3 . C-3 . F-3 . E-3 . C-3 . A-2 . . ."
             "|G#2 . . . B-2 . . D-3:ED2 E-3 . . . :E12 = :A02 :D00");
    }
    return p;
}

// "YES": three stabs (F, G, Am) on every cycle of the picture, then a fill
// at double speed.
Pattern Yes() {
    Pattern p;
    Track drums(p, 0, kick);
    Track bassTrack(p, 1, bass);
    Track leadTrack(p, 2, lead);
    Track padTrack(p, 3, padMajor);
    for (int i = 0; i < 6; ++i) {
        drums("K . H . H . S . ");
        bassTrack(":C00 . F-1 . G-1 . A-1 . ");
        leadTrack(":C00 . C-3 . D-3 . E-3:EC4 . ");
        padTrack(":C00 . F-1/10 . G-1/10 . A-1/9 . ");
    }
    drums("S S S S S:E91 S:E91 S:E91 S:E91");
    bassTrack("E-1 . . . . . . .");
    leadTrack("A-2 B-2 C-3 D-3 E-3 F-3 G-3 G#3");
    padTrack("E-1/10:C10 :A40 = = = = = :D00");
    Global(p, 48, 1, modwriter::fx::setSpeed, 3);
    return p;
}

// The main theme, full band.
Pattern Main1() {
    Pattern p;
    Drums(p, 0, beatFull, 4);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::drive);
    Track(p, 2, lead)("A-2 . C-3 . E-3 . . . D-3 . C-3 . D-3 . E-3 ."
                      "|F-3 . . :443 = = E-3 . C-3 . . . A-2 . . ."
                      "|G-2 . C-3 . E-3 . . . ~G-3:306 = = :443 E-3 . . ."
                      "|D-3 . . . :446 = B-2 . G-2 . . . B-2 . D-3 .");
    ArpChords(p, 0, {"Am", "F", "C", "G"});
    Global(p, 0, 0, modwriter::fx::setSpeed, 6);
    return p;
}

Pattern Main2() {
    Pattern p;
    Drums(p, 0, beatFull, 3);
    Drums(p, 48, beatSwing, 1);
    Bass(p, 0, {"Am", "F", "C", "G"}, BassStyle::drive);
    Track(p, 2, lead)("E-3 . . . A-3 . . . :446 = G-3 . E-3 . . ."
                      "|F-3 . E-3 . C-3 . . . D-3 . C-3 . A-2 . . ."
                      "|G-2 . . . C-3 . E-3 . G-3 . . . :E22 = E-3 ."
                      "|D-3 . . . B-2 . . . :602 = = = = = = .");
    HeldChords(p, 0, {"Am", "F", "C", "G"});
    return p;
}

// 48 rows, Am F G, ending in a break.
Pattern Main3() {
    Pattern p;
    Drums(p, 0, beatFull, 2);
    Track(p, 0, kick).At(32)("K . S . K . S . K S:E93 S K S:E92 S:E92 S:E91 S:E91");
    Bass(p, 0, {"Am", "F", "G"}, BassStyle::drive);
    Track(p, 2, lead)("A-3 . . . G-3 . E-3 . D-3 . E-3 . . . C-3 ."
                      "|A-2 . . . C-3 . . . F-3 . E-3 . D-3 . C-3 ."
                      "|B-2 . . . D-3 . . . ~E-3:308 = :501 = = = = :D00");
    ArpChords(p, 0, {"Am", "F", "G"});
    return p;
}

// The starfield: trembling vibrato, a gated pad, hats shimmering.
Pattern Shiver() {
    Pattern p;
    Drums(p, 0, "K . H:E93 . H . H:E92 . O . H:E93 . H . H:E91 .", 4);
    Bass(p, 0, {"Am", "Em", "F", "E"}, BassStyle::ghost);
    Track(p, 2, lead)("E-3 . :468 = = = = = = = = = D-3 . C-3 ."
                      "|B-2 . :468 = = = = = = = = = G-2 . B-2 ."
                      "|C-3 . :468 = = = = = A-2 . :468 = = = = ."
                      "|G#2 . :468 = = = = = B-2 . :602 = = = = .");
    // The pad gated on and off every row; the offset skips its slow fade-in.
    Track pads(p, 3, padMinor);
    for (const char* chord : {"A-1/9", "E-1/9", "F-1/10", "E-1/10"}) {
        for (int i = 0; i < 8; ++i) {
            pads(std::string(chord) + ":908 :C00");
        }
    }
    return p;
}

// 24 rows of tension before the explosions: Dm, then E with a rising lead.
Pattern Rise() {
    Pattern p;
    Drums(p, 0, "K . . . S . S .", 1);
    Track(p, 0, kick).At(8)("S:E93 S:E93 S:E93 S:E93 S:E93 S:E93 S:E93 S:E93 "
                            "S:E92 S:E92 S:E92 S:E92 S:E91 S:E91 S:E91 S:E91");
    Track(p, 1, bass)("D-1 . . . . . . . | E-1 . . . :201 = = = = = = = = = = =");
    Track(p, 2, lead)("D-3 . F-3 . A-3 . :446 = | A-2 . :102 = = = = = = = = = = = = =");
    Track(p, 3, padMinor)("D-2 . . . . . . . | E-1/10:C08 :A10 = = = = = = = = = = = = = :D00");
    return p;
}

// The explosions, at 47 ticks per second: a boom on every half bar, its
// pitch dropping, over Am F Dm E.
Pattern Blast(int variant) {
    Pattern p;
    Drums(p, 0, "B :208 = = = . . . B :206 = = S . S:ED3 .", 2);
    Drums(p, 32, "B :208 = = = . . . B:904 :208 = = S K S S:E93", 2);
    Bass(p, 0, {"Am", "F", "Dm", "E"}, BassStyle::ghost);
    if (variant == 0) {
        Track(p, 2, lead)("A-3 . . . . . :446 = = = ~G-3:305 = E-3 . . ."
                          "|F-3 . . . :446 = = = E-3 . . . C-3 . . ."
                          "|D-3 . . . F-3 . . . A-3 . . . :446 = = ="
                          "|G#3 . . . :446 = = = ~B-3:306 = = = :602 = = .");
    } else {
        Track(p, 2, lead)("A-2:037 = = = = = = = C-3:049 = = = = = = ="
                          "|F-2:047 = = = = = = = A-2:038 = = = = = = ="
                          "|D-3:037 = = = = = = = A-2:058 = = = = = = ="
                          "|G#2:038 = = = B-2 . ~E-3:310 = :446 = = = :602 = = .");
    }
    HeldChords(p, 0, {"Am", "F", "Dm", "E"});
    if (variant == 0) {
        Global(p, 0, 3, modwriter::fx::setSpeed, 0x76);  // 47 ticks per second
    }
    return p;
}

// 32 rows: F and E, the last booms, then a break.
Pattern BlastEnd() {
    Pattern p;
    Drums(p, 0, "B :208 = = = . . . B:908 :208 = = S . S:ED3 .", 1);
    Track(p, 0, kick).At(16)("B :204 = = = = = = . . . . . . . .");
    Bass(p, 0, {"F", "E"}, BassStyle::ghost);
    Track(p, 2, lead)("C-3 . . . A-2 . . . F-3 . . . E-3 . :446 = | G#2 . :446 = = = = = :601 = = = = = = .");
    HeldChords(p, 0, {"F", "E"});
    Track(p, 3, padMajor).At(17)(":EB2 . :EB2 . :EB2 . :EB2 . :EB2 . :EB2 . :EB2 . :D00");
    return p;
}

// The calm end, at 37 ticks per second: held chords swelling and fading, a
// slow melody, then a jump back to the start.
Pattern Ending() {
    Pattern p;
    Drums(p, 0, ". . . . H:C0C . . . H:C10 . . . H:C0C . . .", 2);
    Track(p, 1, bass)("F-1:C20 . . . . . . . . . . . . . . . | ~G-1 . . . . . . . . . . . . . . ."
                      "|~A-1 . . . . . . . . . . . . . . . | :A01 = = = = = = = = = = = = = = =");
    // Softer than elsewhere: notes without a sample number keep the volume.
    Track(p, 2, lead)("A-2:C28 . . . . . :443 = ~C-3 . . . :443 = = ="
                      "|~B-2 . . . . . :443 = ~D-3 . . . :443 = = ="
                      "|~E-3 . . . . . . . :443 = = = = = = ="
                      "|:601 = = = = = = = = = = = = = = :B00");
    Track(p, 3, padMajor)("F-1:C10 :EA4 . :EA4 . :EA4 . :EA4 . . . . . . . ."
                          "|G-1 . . . . . . . . . . . . . . ."
                          "|A-1/9 . . . . . . . :EB2 . :EB2 . :EB2 . :EB2 ."
                          "|:A02 = = = = = = = = = = = = = = =");
    Global(p, 0, 0, modwriter::fx::setSpeed, 0x5D);  // 37 ticks per second
    return p;
}

Module Compose() {
    Module m = modwriter::NewModule("M.K.");
    m.title = "retrace: mervolan";
    // As ProTracker writes them: a sample without a loop, and an empty slot,
    // have a loop of one word; the restart byte is 7Fh (play goes on at 0).
    for (Sample& s : Instruments()) {
        if (s.loopLength == 0) {
            s.loopLength = 2;
        }
        m.AddSample(std::move(s));
    }
    while (m.samples.size() < 31) {
        m.AddSample({"", {}, 0, 0, 0, 2});
    }
    m.restartPos = 0x7F;
    const std::vector<Pattern> sections = {
        Intro1(),  Intro2(),       Build1(),       Build2(), Theme1(), Theme2(), Build3(),
        Scroll(false), Scroll(true), Yes(), Main1(), Main2(), Main3(), Shiver(), Rise(),
        Blast(0), Blast(1), BlastEnd(), Ending(),
    };
    m.patterns = sections;
    // Pattern numbers in order of play; the first main pattern comes back once.
    m.orders = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 12, 13, 14, 15, 16, 17, 18};
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_module OUTFILE\n");
        return 2;
    }
    try {
        modwriter::WriteFile(argv[1], modwriter::Serialise(Compose()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_module: %s\n", e.what());
        return 1;
    }
    return 0;
}
