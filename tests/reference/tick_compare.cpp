#include "tick_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "card/card.h"
#include "player/state.h"

namespace reference {

TickLogResult ReadTickLog(const std::filesystem::path& path) {
    TickLogResult result;
    std::ifstream in(path);
    if (!in) {
        result.error = "cannot read " + path.string();
        return result;
    }
    std::string line;
    while (std::getline(in, line)) {
        OurTick t;
        int used = 0;
        if (std::sscanf(line.c_str(),
                        "{\"ms\": %ld, \"order\": %d, \"row\": %d, \"tick\": %d, \"speed\": %d, \"hz\": %d, \"ch\": [%n",
                        &t.ms, &t.order, &t.row, &t.tick, &t.speed, &t.hz, &used) != 6 ||
            used == 0) {
            result.error = "malformed tick-log line: " + line;
            return result;
        }
        const char* at = line.c_str() + used;
        OurChannel c;
        int step = 0;
        while (std::sscanf(at, "%*[ ,][%d, %d, %d, %d]%n", &c.period, &c.volume, &c.freqControl, &c.instrument,
                           &step) == 4 ||
               std::sscanf(at, "[%d, %d, %d, %d]%n", &c.period, &c.volume, &c.freqControl, &c.instrument, &step) == 4) {
            t.channels.push_back(c);
            at += step;
        }
        if (std::string(at) != "]}") {
            result.error = "malformed tick-log line: " + line;
            return result;
        }
        result.ticks.push_back(std::move(t));
    }
    return result;
}

namespace {

using Key = std::tuple<int, int, int>;
Key KeyOf(const OurTick& t) { return {t.order, t.row, t.tick}; }
Key KeyOf(const XmpTick& t) { return {t.order, t.row, t.tick}; }

// Ticks searched ahead to bring the walks back in step: a pattern loop over a
// whole pattern at speed 31 repeated 15 times stays within it.
constexpr size_t resyncWindow = 32768;
constexpr size_t exampleLimit = 12;

// The card's frequency at a period, 0 outside the table.
int FreqAt(long period) {
    if (period < 0 || period >= freqTableSize) return 0;
    return freqTable[period];
}

// Our frequency is the card's frequency at a period within 0.25 % (4.3
// cents) or one unit of libxmp's: libxmp computes its periods from the equal
// temperament, ProTracker's table rounds them (678 for 679.41).
constexpr double periodTolerance = 0.0025;
bool PitchAgrees(int freqControl, double period) {
    double margin = std::max(1.0, period * periodTolerance);
    for (long q = std::lround(std::ceil(period - margin)); q <= std::lround(std::floor(period + margin)); ++q) {
        if (FreqAt(q) == freqControl) return true;
    }
    return false;
}

// The rules in which this player and ProTracker (as libxmp plays it) differ,
// each with the difference it makes in the tick log.
namespace rule {
// Pitch.
const char* const vibrato = "vibrato (4xy, 6xy): position advanced before use, first half-wave lowers the period "
                            "(ProTracker: after use, raises): libxmp's next tick mirrored about the note";
const char* const vibratoEnd = "vibrato (4xy, 6xy) on its last tick: libxmp has no next vibrato tick to match";
const char* const offsetKept = "vibrato or arpeggio offset (or fine slide) kept until a note or a command 7-F";
const char* const arpeggio = "arpeggio from the note periodToNote gives, clamped at note 35";
const char* const portaTarget = "tone portamento target set by every note (ProTracker: by 3xx/5xy notes)";
const char* const portaSample = "tone portamento with a sample number: its finetune sets the target at once (libxmp "
                                "keeps the old sample to its loop end)";
const char* const delayedNote = "note delay (EDx): the sample's volume at the row tick, the old effect dropped "
                                "(libxmp holds the whole cell until the note)";
const char* const emptyNote = "a note with an empty sample: the period stands for a later sample swap (libxmp drops "
                              "the note)";
const char* const finetune = "set finetune (E5x) is ignored";
const char* const glissando = "glissando (E3x) is ignored";
// Volume.
const char* const playedOut = "libxmp's voice stopped (one-shot sample at its end): it reports volume 0";
const char* const standing = "the player's voice stands still (no note yet, or a note cut, which keeps the volume): "
                             "libxmp reports volume 0";
const char* const held63 = "volume 64 held as 63, then slid: one below";
const char* const tremolo = "tremolo (7xy) is ignored";
const char* const emptySample = "empty sample selected: the voice plays nothing, the volume is the header's";
// Song position.
const char* const patternDelay = "pattern delay (EEx) is ignored";
const char* const patternLoop = "pattern loop (E6x) is ignored";
const char* const jumpAndBreak = "B and D on one row: D's row stands (ProTracker: a B to the right cancels it)";
}  // namespace rule

// What a channel's row events have set up so far, for the rules that explain
// a difference.
struct ChannelHistory {
    int command = -1, param = 0;          // the current row's effect
    int prevCommand = -1, prevParam = 0;  // the row before
    bool note = false;                    // a note on the current row
    bool sample = false;                  // a sample number on the current row
    bool finetuneSet = false;             // E5x since the last note with a sample number
    bool glissando = false;               // E3x with x != 0 in force
    bool from64 = false;                  // the volume came from a 64, which the player holds as 63
    bool xmpStopped = false;              // libxmp's voice fell silent without a volume effect
    int xmpVolume = 0;                    // libxmp's volume at the tick before
    double xmpRowPeriod = 0;              // libxmp's period on the row tick (no vibrato there)
    int freqBefore = -1;                  // the player's frequency at the tick before
    bool emptyNote = false;               // a note named an empty sample since the last note
    const char* pitchCarry = nullptr;     // an explained difference in the period, until the next note
    const char* volumeCarry = nullptr;    // an explained difference in the volume, until the next volume set
};

bool IsVibrato(int command) { return command == 0x4 || command == 0x6; }
bool IsArpeggio(int command, int param) { return command == 0x0 && param != 0; }
bool IsPorta(int command) { return command == 0x3 || command == 0x5; }
bool IsExtended(int command, int param, int sub) { return command == 0xE && (param >> 4) == sub; }

bool InRowZero(int period) {
    for (uint16_t p : periodTable[0]) {
        if (p == period) return true;
    }
    return false;
}

// An arpeggio tick on which the player's rule gives another note than
// ProTracker's: the base note snapped through periodToNote (a period between
// table notes, a negative finetune) or a note past 35 clamped.
bool ArpeggioDiffers(const OurChannel& o, int param) {
    int offset = std::max(param >> 4, param & 0xF);
    int note = periodToNote.note[std::min(o.period, static_cast<int>(periodToNoteSize) - 1)];
    return !InRowZero(o.period) || note + offset > noteCount - 1;
}

bool ChangesVolume(int command, int param) {
    switch (command) {
        case 0x5: case 0x6: case 0x7: case 0xA: case 0xC: return true;
        case 0xE: return (param >> 4) == 0xA || (param >> 4) == 0xB || (param >> 4) == 0xC;
        default: return false;
    }
}

// The row's events, taken on its row tick.
void TakeRow(ChannelHistory& h, const XmpChannel& x, bool emptySample) {
    h.prevCommand = h.command;
    h.prevParam = h.param;
    h.command = x.command;
    h.param = x.param;
    h.note = x.note != 0;
    h.sample = x.sample != 0;
    bool setsFinetune = IsExtended(x.command, x.param, 0x5);
    if (h.note && h.sample && !setsFinetune) h.finetuneSet = false;
    if (setsFinetune) h.finetuneSet = true;
    if (IsExtended(x.command, x.param, 0x3)) h.glissando = (x.param & 0xF) != 0;
    // Both players take a note's period from the note, and a volume from a
    // sample number or a set volume.
    bool delayed = IsExtended(x.command, x.param, 0xD) && (x.param & 0xF) != 0;
    if (h.note && !IsPorta(x.command) && !delayed) {
        h.pitchCarry = nullptr;
        h.emptyNote = h.sample && emptySample;
    }
    if (h.sample || x.command == 0xC) h.volumeCarry = nullptr;
}

// Why libxmp's walk has ticks the player's has not (or the other way), from
// the events of the row where the walks part.
const char* FlowRule(const XmpTick& row) {
    bool jump = false, brk = false;
    for (const XmpChannel& x : row.channels) {
        if (IsExtended(x.command, x.param, 0xE)) return rule::patternDelay;
        if (IsExtended(x.command, x.param, 0x6)) return rule::patternLoop;
        jump |= x.command == 0xB;
        brk |= x.command == 0xD;
    }
    return jump && brk ? rule::jumpAndBreak : nullptr;
}

void Count(Comparison& c, const char* rule) { ++c.allowed[rule]; }

std::string Position(const OurTick& t, size_t k) {
    char text[64];
    std::snprintf(text, sizeof text, "order %d row %d tick %d ch %zu", t.order, t.row, t.tick, k);
    return text;
}

}  // namespace

Comparison Compare(const std::vector<OurTick>& ours, const XmpSong& theirs) {
    BuildFreqTable();
    Comparison c;
    c.oursTicks = ours.size();
    c.xmpTicks = theirs.ticks.size();
    size_t channels = theirs.ticks.empty() ? 0 : theirs.ticks[0].channels.size();
    std::vector<ChannelHistory> history(channels);
    auto emptySample = [&](int instrument) {
        return instrument > 0 && static_cast<size_t>(instrument) < theirs.sampleLength.size() &&
               theirs.sampleLength[instrument] == 0;
    };

    size_t i = 0, j = 0;
    while (i < ours.size() && j < theirs.ticks.size()) {
        const OurTick& o = ours[i];
        const XmpTick& x = theirs.ticks[j];
        if (KeyOf(o) != KeyOf(x)) {
            const char* why = j > 0 ? FlowRule(theirs.ticks[j - 1]) : nullptr;
            size_t skipX = 0, skipO = 0;
            for (size_t d = 1; d < resyncWindow && j + d < theirs.ticks.size(); ++d) {
                if (KeyOf(theirs.ticks[j + d]) == KeyOf(o)) {
                    skipX = d;
                    break;
                }
            }
            for (size_t d = 1; d < resyncWindow && i + d < ours.size(); ++d) {
                if (KeyOf(ours[i + d]) == KeyOf(x)) {
                    skipO = d;
                    break;
                }
            }
            if (why == rule::jumpAndBreak || (skipX == 0 && skipO == 0)) {
                char text[160];
                std::snprintf(text, sizeof text, "player at order %d row %d tick %d, libxmp at order %d row %d tick %d",
                              o.order, o.row, o.tick, x.order, x.row, x.tick);
                c.lostStepAt = text;
                c.lostStepRule = why ? why : "";
                break;
            }
            if (skipX != 0 && (skipO == 0 || skipX <= skipO)) {
                c.xmpOnlyTicks += skipX;
                j += skipX;
            } else {
                c.oursOnlyTicks += skipO;
                i += skipO;
            }
            if (why) {
                c.allowed[why] += std::max(skipX, skipO);
                for (ChannelHistory& h : history) h.pitchCarry = h.volumeCarry = why;
            } else {
                c.unexplainedSteps += std::max(skipX, skipO);
            }
            continue;
        }
        ++c.ticksCompared;
        if (o.speed != x.speed) ++c.speedDiffers;
        size_t n = std::min({channels, o.channels.size(), x.channels.size()});
        for (size_t k = 0; k < n; ++k) {
            const OurChannel& oc = o.channels[k];
            const XmpChannel& xc = x.channels[k];
            ChannelHistory& h = history[k];
            if (x.tick == 0) {
                TakeRow(h, xc, emptySample(xc.sample));
                h.xmpRowPeriod = xc.period;
            }
            // libxmp falls silent without a volume effect only when its voice
            // has stopped; a retrigger does not wake it.
            if (xc.ended || (xc.volume == 0 && h.xmpVolume > 0 && !ChangesVolume(h.command, h.param) && !h.sample)) {
                h.xmpStopped = true;
            }
            if (xc.volume > 0) h.xmpStopped = false;
            h.xmpVolume = xc.volume;
            bool xmpSilent = xc.ended || h.xmpStopped;
            ++c.channelTicks;

            // The player's voice is silent when it stands still (a cut note,
            // no note yet) or plays an empty sample.
            bool oursSilent = oc.freqControl == 0 || emptySample(oc.instrument);
            bool delayedNote = IsExtended(h.command, h.param, 0xD) && x.tick < (h.param & 0xF);

            // Volume, 0..63 against libxmp's 0..64 (the player takes 64 as 63).
            bool volumeOk = true;
            if (xmpSilent) {
                Count(c, rule::playedOut);
            } else {
                ++c.volumeCompared;
                if (xc.volume == 64) h.from64 = true;
                if (std::min(xc.volume, 63) == oc.volume) {
                    ++c.volumeAgree;
                    if (xc.volume < 63) h.from64 = false;
                    h.volumeCarry = nullptr;
                } else if (h.emptyNote && xc.period == 0) {
                    Count(c, rule::emptyNote);
                } else if (oursSilent && xc.volume == 0) {
                    Count(c, emptySample(oc.instrument) ? rule::emptySample : rule::standing);
                } else if (h.from64 && xc.volume == oc.volume + 1) {
                    Count(c, rule::held63);
                } else if (h.command == 0x7) {
                    Count(c, rule::tremolo);
                } else if (delayedNote && h.sample) {
                    Count(c, rule::delayedNote);
                    h.volumeCarry = rule::delayedNote;
                } else if (h.volumeCarry) {
                    Count(c, h.volumeCarry);
                } else {
                    volumeOk = false;
                }
            }

            // Pitch, where both are heard.
            bool pitchOk = true;
            bool heard = !xmpSilent && xc.volume > 0 && xc.period > 0 && oc.volume > 0 && !oursSilent;
            if (heard) {
                ++c.pitchCompared;
                bool followsPeriod = oc.freqControl == FreqAt(oc.period);
                if (PitchAgrees(oc.freqControl, xc.period)) {
                    ++c.pitchAgree;
                    h.pitchCarry = nullptr;
                } else if (IsVibrato(h.command) && x.tick > 0) {
                    // libxmp's next effect tick holds the pitch this one has.
                    const XmpTick* next = nullptr;
                    for (size_t d = j + 1; d < theirs.ticks.size() && d <= j + 32; ++d) {
                        if (theirs.ticks[d].tick > 0) {
                            next = &theirs.ticks[d];
                            break;
                        }
                    }
                    // The next one continues this vibrato: the same effect, on
                    // this row or the next without a note.
                    if (next && next->channels[k].command == h.command && next->channels[k].param == h.param &&
                        (next->row == x.row ? next->tick > x.tick : next->channels[k].note == 0 && next->tick == 1)) {
                        if (PitchAgrees(oc.freqControl, 2 * h.xmpRowPeriod - next->channels[k].period)) {
                            Count(c, rule::vibrato);
                        } else {
                            pitchOk = false;
                        }
                    } else {
                        Count(c, rule::vibratoEnd);
                    }
                } else if (!followsPeriod && oc.freqControl == h.freqBefore &&
                           PitchAgrees(FreqAt(oc.period), xc.period)) {
                    Count(c, rule::offsetKept);
                } else if (IsArpeggio(h.command, h.param) && x.tick > 0 && ArpeggioDiffers(oc, h.param)) {
                    Count(c, rule::arpeggio);
                } else if (IsPorta(h.command) && !h.note) {
                    Count(c, rule::portaTarget);
                    h.pitchCarry = rule::portaTarget;
                } else if (IsPorta(h.command) && h.sample) {
                    Count(c, rule::portaSample);
                    h.pitchCarry = rule::portaSample;
                } else if (delayedNote) {
                    Count(c, rule::delayedNote);
                    h.pitchCarry = rule::delayedNote;
                } else if (h.finetuneSet) {
                    Count(c, rule::finetune);
                } else if (h.glissando) {
                    Count(c, rule::glissando);
                } else if (h.pitchCarry) {
                    Count(c, h.pitchCarry);
                } else {
                    pitchOk = false;
                }
            }
            h.freqBefore = oc.freqControl;
            if (!volumeOk || !pitchOk) {
                ++c.unexplained;
                if (c.examples.size() < exampleLimit) {
                    char text[200];
                    std::snprintf(text, sizeof text,
                                  "%s (effect %X%02X): player period %d freq %d vol %d; libxmp period %.2f "
                                  "(freq %d) vol %d",
                                  Position(o, k).c_str(), h.command < 0 ? 0 : h.command, h.param, oc.period,
                                  oc.freqControl, oc.volume, xc.period, FreqAt(std::lround(xc.period)), xc.volume);
                    c.examples.push_back(text);
                }
            }
        }
        ++i;
        ++j;
    }
    return c;
}

std::string Describe(const Comparison& c) {
    auto percent = [](size_t part, size_t whole) { return whole ? 100.0 * part / whole : 100.0; };
    char text[512];
    std::snprintf(text, sizeof text,
                  "ticks: player %zu, libxmp %zu, compared %zu (speed differs at %zu); skipped to stay in step: "
                  "libxmp %zu, player %zu (unexplained %zu)%s%s%s%s\n"
                  "channel-ticks %zu: volume %.2f%% of %zu agree, pitch %.2f%% of %zu heard in both agree; "
                  "unexplained %zu\n",
                  c.oursTicks, c.xmpTicks, c.ticksCompared, c.speedDiffers, c.xmpOnlyTicks, c.oursOnlyTicks,
                  c.unexplainedSteps, c.lostStepAt.empty() ? "" : "; out of step at ", c.lostStepAt.c_str(),
                  c.lostStepRule.empty() ? "" : ": ", c.lostStepRule.c_str(), c.channelTicks,
                  percent(c.volumeAgree, c.volumeCompared), c.volumeCompared, percent(c.pitchAgree, c.pitchCompared),
                  c.pitchCompared, c.unexplained);
    std::string out = text;
    for (const auto& [rule, count] : c.allowed) out += "  allowed: " + rule + ": " + std::to_string(count) + "\n";
    for (const auto& e : c.examples) out += "  unexplained: " + e + "\n";
    return out;
}

}  // namespace reference
