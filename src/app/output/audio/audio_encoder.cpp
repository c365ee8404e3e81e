#include "app/output/audio/audio_encoder.h"

#include <sndfile.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace app {

namespace {

constexpr int channels = 2;

SNDFILE* Handle(void* p) { return static_cast<SNDFILE*>(p); }

int LibsndfileFormat(AudioFormat format) {
    switch (format) {
        case AudioFormat::wav:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case AudioFormat::flac:
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case AudioFormat::ogg:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case AudioFormat::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case AudioFormat::mp3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

SF_INFO Layout(AudioFormat format, uint32_t rateHz) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rateHz);
    info.channels = channels;
    info.format = LibsndfileFormat(format);
    return info;
}

}  // namespace

// The stream under libsndfile. A seekable one is used as it is. A pipe gets
// the file once from start to end: the encoder's writes are kept in memory
// until Release(), after which each byte past those already sent goes out
// and rewrites of earlier ones (the header's sizes at the end) are dropped.
struct AudioEncoder::Io {
    Io(std::FILE* s, bool canSeek) : stream(s), seekable(canSeek) {}

    std::FILE* stream;
    bool seekable;
    std::vector<unsigned char> held;
    bool released = false;
    sf_count_t position = 0, length = 0, sent = 0;
    int error = 0;  // errno of the first failed write

    bool Put(const void* data, size_t bytes) {
        if (bytes > 0 && std::fwrite(data, 1, bytes, stream) != bytes) {
            if (!error) error = errno ? errno : EIO;
            return false;
        }
        return true;
    }

    // What has been kept goes out; a WAV header's sizes, still unknown, are
    // set to their largest.
    void Release(bool wavSizesUnknown) {
        if (seekable || released) return;
        released = true;
        if (wavSizesUnknown) MarkWavSizesUnknown();
        Put(held.data(), held.size());
        sent = static_cast<sf_count_t>(held.size());
        held.clear();
        held.shrink_to_fit();
    }

    // quirk: a WAV file on a pipe cannot get its sizes at the end; they are
    // left at FFFFFFFFh, as streaming writers do, and readers take the data
    // to the stream's end.
    void MarkWavSizesUnknown() {
        auto setSize = [this](size_t at) {
            if (at + 4 <= held.size()) std::fill_n(held.begin() + static_cast<long>(at), 4, 0xFF);
        };
        if (held.size() < 12 || std::memcmp(held.data(), "RIFF", 4) != 0) return;
        setSize(4);
        for (size_t at = 12; at + 8 <= held.size();) {
            uint32_t size = held[at + 4] | held[at + 5] << 8 | held[at + 6] << 16 | uint32_t{held[at + 7]} << 24;
            if (std::memcmp(held.data() + at, "data", 4) == 0) {
                setSize(at + 4);
                return;
            }
            at += 8 + size + (size & 1);
        }
    }

    static sf_count_t Length(void* user) {
        Io& io = *static_cast<Io*>(user);
        if (!io.seekable) return io.length;
        off_t here = ::ftello(io.stream);
        ::fseeko(io.stream, 0, SEEK_END);
        off_t end = ::ftello(io.stream);
        ::fseeko(io.stream, here, SEEK_SET);
        return end;
    }

    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        Io& io = *static_cast<Io*>(user);
        if (io.seekable) {
            if (::fseeko(io.stream, offset, whence) != 0) return -1;
            return ::ftello(io.stream);
        }
        sf_count_t base = whence == SEEK_CUR ? io.position : whence == SEEK_END ? io.length : 0;
        io.position = std::max<sf_count_t>(0, base + offset);
        return io.position;
    }

    static sf_count_t Read(void* data, sf_count_t count, void* user) {
        Io& io = *static_cast<Io*>(user);
        if (io.seekable) return static_cast<sf_count_t>(std::fread(data, 1, static_cast<size_t>(count), io.stream));
        if (io.released || io.position >= static_cast<sf_count_t>(io.held.size())) return 0;
        sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(io.held.size()) - io.position);
        std::memcpy(data, io.held.data() + io.position, static_cast<size_t>(n));
        io.position += n;
        return n;
    }

    static sf_count_t Write(const void* data, sf_count_t count, void* user) {
        Io& io = *static_cast<Io*>(user);
        if (io.seekable) {
            size_t written = std::fwrite(data, 1, static_cast<size_t>(count), io.stream);
            if (written != static_cast<size_t>(count) && !io.error) io.error = errno ? errno : EIO;
            return static_cast<sf_count_t>(written);
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        sf_count_t end = io.position + count;
        if (!io.released) {
            if (end > static_cast<sf_count_t>(io.held.size())) io.held.resize(static_cast<size_t>(end));
            std::memcpy(io.held.data() + io.position, bytes, static_cast<size_t>(count));
        } else if (end > io.sent) {
            // A gap (never made by the encoders) is filled with zeros.
            std::vector<unsigned char> gap(static_cast<size_t>(std::max<sf_count_t>(0, io.position - io.sent)), 0);
            sf_count_t skip = std::max<sf_count_t>(0, io.sent - io.position);
            if (!io.Put(gap.data(), gap.size()) ||
                !io.Put(bytes + skip, static_cast<size_t>(count - skip))) {
                return 0;
            }
            io.sent = end;
        }
        io.position = end;
        io.length = std::max(io.length, end);
        return count;
    }

    static sf_count_t Tell(void* user) {
        Io& io = *static_cast<Io*>(user);
        return io.seekable ? ::ftello(io.stream) : io.position;
    }

    static SF_VIRTUAL_IO Calls() { return {Length, Seek, Read, Write, Tell}; }
};

namespace {
// UTF-8 text in ISO-8859-1, characters past it as '?'.
std::string Latin1Of(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if ((byte & 0xE0) == 0xC0 && i + 1 < text.size() && byte <= 0xC3) {
            out += static_cast<char>(((byte & 0x03) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F));
        } else {
            out += '?';
            while (i + 1 < text.size() && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}
}  // namespace

std::optional<std::string> CannotEncode(AudioFormat format, uint32_t rateHz) {
    // A pipe's stream never released: the encoder's bytes stay in memory.
    AudioEncoder::Io io(nullptr, false);
    SF_VIRTUAL_IO calls = AudioEncoder::Io::Calls();
    SF_INFO info = Layout(format, rateHz);
    SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, &io);
    if (!file) return std::string(InfoOf(format).title) + " at " + std::to_string(rateHz) + " Hz: " + sf_strerror(nullptr);
    sf_close(file);
    return std::nullopt;
}

AudioEncoder::AudioEncoder(std::filesystem::path path, AudioFormat format)
    : path_(std::move(path)), format_(format), output_(std::make_unique<OutputFile>(path_)) {}

AudioEncoder::~AudioEncoder() {
    if (file_) sf_close(Handle(file_));
    // output_ removes the temporary file unless it was committed.
}

// The file is written through the stream: the temporary file's, or standard
// output's, which cannot seek when it is a pipe.
void AudioEncoder::Start(uint32_t rateHz) {
    if (rateHz == 0) throw FrontEndError("an audio file rate of 0 Hz");
    io_ = std::make_unique<Io>(output_->Stream(), output_->Seekable());
    SF_VIRTUAL_IO calls = Io::Calls();
    SF_INFO info = Layout(format_, rateHz);
    SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, io_.get());
    if (!file) {
        throw FrontEndError("cannot write " + Shown() + " as " + InfoOf(format_).title + " at " +
                            std::to_string(rateHz) + " Hz: " + sf_strerror(nullptr));
    }
    file_ = file;
    rateHz_ = rateHz;
    // Before the first frames: the encoders write their comments first.
    const std::pair<int, const std::string*> strings[] = {{SF_STR_TITLE, &tags_.title},
                                                          {SF_STR_COMMENT, &tags_.comment},
                                                          {SF_STR_SOFTWARE, &tags_.software},
                                                          {SF_STR_ALBUM, &tags_.album},
                                                          {SF_STR_TRACKNUMBER, &tags_.track}};
    for (const auto& [kind, text] : strings) {
        // LAME's ID3 fields are ISO-8859-1.
        std::string value = format_ == AudioFormat::mp3 ? Latin1Of(*text) : *text;
        if (!value.empty()) sf_set_string(file, kind, value.c_str());
    }
}

void AudioEncoder::Write(const int16_t* frames, size_t count) {
    if (count == 0) return;
    sf_count_t n = static_cast<sf_count_t>(count);
    if (sf_writef_short(Handle(file_), frames, n) != n || io_->error) {
        std::string why = io_->error ? std::strerror(io_->error) : sf_strerror(Handle(file_));
        throw FrontEndError("cannot write " + Shown() + ": " + why);
    }
    framesWritten_ += count;
    // The header is out of the way now: a pipe gets the stream from here on.
    io_->Release(format_ == AudioFormat::wav);
    if (io_->error) throw FrontEndError("cannot write " + Shown() + ": " + std::strerror(io_->error));
}

void AudioEncoder::Finish() {
    if (finished_) return;
    int error = sf_close(Handle(file_));
    file_ = nullptr;
    // Kept to the end (no frames): the header holds its true sizes.
    io_->Release(false);
    if (std::fflush(io_->stream) != 0 && !io_->error) io_->error = errno;
    if (error != 0 || io_->error) {
        std::string why = io_->error ? std::strerror(io_->error) : sf_error_number(error);
        throw FrontEndError("cannot write " + Shown() + ": " + why);
    }
    output_->Commit();
    finished_ = true;
}

}  // namespace app
