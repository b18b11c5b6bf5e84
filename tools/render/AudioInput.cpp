#include "AudioInput.h"

#include "Messages.h"

#include <FLAC/stream_decoder.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace Render
{

namespace
{

uint32_t tag(const char (&name)[5])
{
    return juce::ByteOrder::bigEndianInt(name);
}

// The file's bytes at an offset, read only where the file has them.
class Bytes
{
public:
    explicit Bytes(const juce::File& file) : stream(file), size(file.getSize()) {}

    bool opened() { return stream.openedOk(); }
    int64_t length() const { return size; }

    // `count` bytes at `offset`, or nothing when the file ends before them.
    bool read(int64_t offset, void* into, int count)
    {
        return offset >= 0 && count <= size - offset && stream.setPosition(offset) &&
               stream.read(into, count) == count;
    }

private:
    juce::FileInputStream stream;
    int64_t size;
};

// What the walk of a WAV or AIFF header finds: where the samples start and
// the figures read straight from the header.
struct Layout
{
    int64_t dataStart = -1;
    // Bytes of samples the header claims, and the most its chunk holds.
    uint64_t dataBytes = 0;
    uint64_t chunkBytes = UINT64_MAX;
    int channels = 0;
    int bits = 0;
    juce::String encoding;
    // The format or common chunk, header included, as far as it was read.
    juce::MemoryBlock formatChunk;
};

void putChunk(juce::MemoryOutputStream& out, const char (&id)[5], bool bigEndian, uint32_t size)
{
    out.write(id, 4);
    if (bigEndian)
        out.writeIntBigEndian(static_cast<int>(size));
    else
        out.writeInt(static_cast<int>(size));
}

[[noreturn]] void damaged(const juce::File& file, const juce::String& cause)
{
    fail(quoted(file) + " " + cause);
}

// Reads the chunk that describes the samples (its first `full` bytes where
// it is longer than `shorter`, else its first `least`) and keeps a copy of
// what was read for JUCE's reader; gives the fields read.
const uint8_t* keepFormatChunk(Bytes& bytes, const juce::File& file, Layout& layout,
                               const char (&id)[5], bool bigEndian, uint32_t size, int64_t body,
                               int least, uint32_t shorter, int full)
{
    const int needed = size > shorter ? full : least;
    uint8_t fields[40];
    jassert(full <= 40);
    if (size < static_cast<uint32_t>(least) || !bytes.read(body, fields, needed))
        damaged(file,
                juce::String("ends inside its ") + (bigEndian ? "common" : "format") + " chunk");
    layout.formatChunk.reset();
    juce::MemoryOutputStream chunk(layout.formatChunk, false);
    putChunk(chunk, id, bigEndian, static_cast<uint32_t>(needed));
    chunk.write(fields, static_cast<size_t>(needed));
    chunk.flush();
    return static_cast<const uint8_t*>(layout.formatChunk.getData()) + 8;
}

// The part of a file JUCE's reader is given: a header made here of the
// chunk that describes the samples, then the samples themselves, read from
// the file. JUCE's readers trust every count in the metadata chunks (a cue
// list of four billion points, 65535 comments in a few bytes), so they never
// see them; the renderer writes no metadata.
class SamplesOnly : public juce::InputStream
{
public:
    SamplesOnly(const juce::MemoryBlock& made, const juce::File& file, int64_t start, int64_t bytes)
        : header(made), samples(file), dataStart(start),
          total(static_cast<int64_t>(made.getSize()) + bytes)
    {
    }

    bool opened() { return samples.openedOk(); }
    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64>(newPosition, 0, total);
        return true;
    }

    int read(void* into, int wanted) override
    {
        auto* to = static_cast<char*>(into);
        int done = 0;
        const auto headerSize = static_cast<int64_t>(header.getSize());
        if (position < headerSize && wanted > 0)
        {
            const int count = static_cast<int>(std::min<int64_t>(wanted, headerSize - position));
            std::memcpy(to, static_cast<const char*>(header.getData()) + position,
                        static_cast<size_t>(count));
            done += count;
            position += count;
        }
        const int count = static_cast<int>(std::min<int64_t>(wanted - done, total - position));
        if (count > 0 && samples.setPosition(dataStart + position - headerSize))
        {
            const int got = samples.read(to + done, count);
            done += std::max(got, 0);
            position += std::max(got, 0);
        }
        return done;
    }

private:
    juce::MemoryBlock header;
    juce::FileInputStream samples;
    int64_t dataStart;
    int64_t total;
    int64_t position = 0;
};

// A WAV header of the format chunk and `bytes` of samples: RF64 where the
// 32-bit sizes cannot hold them.
juce::MemoryBlock wavHeader(const Layout& layout, uint64_t bytes)
{
    juce::MemoryOutputStream out;
    const auto chunks = layout.formatChunk.getSize() + 8;
    const bool rf64 = bytes + chunks + 4 + 36 > 0xffffffffu;
    putChunk(out, rf64 ? "RF64" : "RIFF", false,
             rf64 ? 0xffffffffu : static_cast<uint32_t>(4 + chunks + bytes));
    out.write("WAVE", 4);
    if (rf64)
    {
        putChunk(out, "ds64", false, 28);
        out.writeInt64(static_cast<juce::int64>(4 + 36 + chunks + bytes));
        out.writeInt64(static_cast<juce::int64>(bytes));
        out.writeInt64(0);
        out.writeInt(0);
    }
    out << layout.formatChunk;
    putChunk(out, "data", false, rf64 ? 0xffffffffu : static_cast<uint32_t>(bytes));
    return out.getMemoryBlock();
}

// An AIFF header of the common chunk and `bytes` of samples.
juce::MemoryBlock aiffHeader(const Layout& layout, bool aifc, uint64_t bytes)
{
    juce::MemoryOutputStream out;
    // JUCE reads the form's size as a signed number, only to bound its walk
    // of the chunks, which ends at the samples.
    putChunk(out, "FORM", true,
             static_cast<uint32_t>(
                 std::min<uint64_t>(4 + layout.formatChunk.getSize() + 16 + bytes, INT32_MAX)));
    out.write(aifc ? "AIFC" : "AIFF", 4);
    out << layout.formatChunk;
    putChunk(out, "SSND", true, static_cast<uint32_t>(8 + bytes));
    out.writeInt64(0);
    return out.getMemoryBlock();
}

// Walks the chunks after the 12-byte file header until `visit` has found the
// samples; each chunk header must lie within the file. A chunk of an odd
// length ends on a pad byte, as JUCE reads them.
template <typename Visit>
void walkChunks(Bytes& bytes, const juce::File& file, bool bigEndian, const Layout& layout,
                Visit&& visit)
{
    for (int64_t at = 12; layout.dataStart < 0;)
    {
        uint8_t header[8];
        if (!bytes.read(at, header, 8))
            damaged(file, "ends inside its header");
        const uint32_t size = bigEndian ? juce::ByteOrder::bigEndianInt(header + 4)
                                        : juce::ByteOrder::littleEndianInt(header + 4);
        const int64_t body = at + 8;
        visit(juce::ByteOrder::bigEndianInt(header), size, body);
        const int64_t end = body + size;
        at = end + (end & 1);
    }
}

// RIFF (and RF64) chunks up to the first "data" chunk: the format chunk's
// fields lie within the file, as JUCE reads them.
Layout walkWav(Bytes& bytes, const juce::File& file)
{
    Layout layout;
    std::optional<uint64_t> longData;
    walkChunks(bytes, file, false, layout,
               [&](uint32_t id, uint32_t size, int64_t body)
               {
                   if (id == tag("fmt "))
                   {
                       const auto* fields = keepFormatChunk(bytes, file, layout, "fmt ", false,
                                                            size, body, 16, 39, 40);
                       uint16_t code = juce::ByteOrder::littleEndianShort(fields);
                       if (code == 0xfffe && size >= 40)
                           code = juce::ByteOrder::littleEndianShort(fields + 24);
                       layout.encoding = code == 1   ? ""
                                         : code == 3 ? "float"
                                                     : "format " + juce::String(code);
                       layout.channels = juce::ByteOrder::littleEndianShort(fields + 2);
                       layout.bits = juce::ByteOrder::littleEndianShort(fields + 14);
                   }
                   else if (id == tag("ds64"))
                   {
                       uint8_t fields[16];
                       if (size < 28 || !bytes.read(body, fields, 16))
                           damaged(file, "ends inside its 64-bit size chunk");
                       longData = juce::ByteOrder::littleEndianInt64(fields + 8);
                   }
                   else if (id == tag("data"))
                   {
                       if (layout.formatChunk.isEmpty())
                           damaged(file, "has its samples before their format");
                       layout.dataStart = body;
                       layout.dataBytes = size == 0xffffffffu && longData ? *longData : size;
                   }
               });
    return layout;
}

// AIFF and AIFF-C chunks up to the first "SSND" chunk.
Layout walkAiff(Bytes& bytes, const juce::File& file)
{
    Layout layout;
    uint64_t frames = 0;
    walkChunks(bytes, file, true, layout,
               [&](uint32_t id, uint32_t size, int64_t body)
               {
                   if (id == tag("COMM"))
                   {
                       const auto* fields = keepFormatChunk(bytes, file, layout, "COMM", true, size,
                                                            body, 18, 18, 22);
                       frames = juce::ByteOrder::bigEndianInt(fields + 2);
                       layout.channels = juce::ByteOrder::bigEndianShort(fields);
                       layout.bits = juce::ByteOrder::bigEndianShort(fields + 6);
                       const uint32_t compression =
                           size > 18 ? juce::ByteOrder::bigEndianInt(fields + 18) : tag("NONE");
                       layout.encoding =
                           compression == tag("fl32") || compression == tag("FL32") ? "float" : "";
                   }
                   else if (id == tag("SSND"))
                   {
                       uint8_t fields[8];
                       if (layout.formatChunk.isEmpty())
                           damaged(file, "has its samples before their format");
                       if (size < 8 || !bytes.read(body, fields, 8))
                           damaged(file, "ends inside its sound chunk");
                       const uint32_t offset = juce::ByteOrder::bigEndianInt(fields);
                       layout.dataStart = body + 8 + offset;
                       const uint64_t frameBytes = static_cast<uint64_t>(layout.channels) *
                                                   static_cast<uint64_t>(layout.bits / 8);
                       layout.dataBytes = frames * frameBytes;
                       // The chunk, too, says how many bytes it holds.
                       layout.chunkBytes = size >= 8 + uint64_t{offset} ? size - 8 - offset : 0;
                   }
               });
    return layout;
}

void checkChannels(const juce::File& file, int channels)
{
    if (channels < 1 || channels > 2)
        fail(quoted(file) + " has " + juce::String(channels) + " channels; mono or stereo only");
}

// JUCE reads these and nothing else; other depths it reads as silence.
void checkDepth(const juce::File& file, const juce::String& format, int bits, bool isFloat)
{
    const bool readable =
        isFloat ? bits == 32 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!readable)
        fail(quoted(file) + " has " + juce::String(bits) + "-bit " +
             (isFloat ? "float" : "integer") + " samples; " + format +
             " with 8, 16, 24 or 32-bit integer or 32-bit float samples only");
}

// WAV and AIFF through JUCE's reader, trusted as far as the walk of the
// header found the file to hold.
class PcmInput : public AudioInput
{
public:
    explicit PcmInput(juce::AudioFormatReader* opened) : reader(opened) {}

    void read(juce::AudioBuffer<float>& block, int count) override
    {
        if (!reader->read(&block, 0, count, position, true, true))
            fail("cannot read the input at frame " + juce::String(position));
        position += count;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    int64_t position = 0;
};

std::unique_ptr<AudioInput> openPcm(juce::AudioFormatManager& formats, const juce::File& file,
                                    const juce::String& format, Bytes& bytes, const Layout& layout,
                                    bool aifc)
{
    if (layout.encoding.isNotEmpty() && layout.encoding != "float")
        fail(quoted(file) + " is a compressed " + format + " (" + layout.encoding +
             "); PCM or float only");
    // Before JUCE's reader, which builds a layout of every channel a header
    // names and casts numbers past its speaker list to speakers.
    checkChannels(file, layout.channels);
    const bool isFloat = layout.encoding == "float";
    checkDepth(file, format, layout.bits, isFloat);
    const auto frameBytes = static_cast<uint64_t>(layout.channels * layout.bits / 8);
    const auto claimed = layout.dataBytes / frameBytes;
    const auto held =
        std::min(static_cast<uint64_t>(std::max<int64_t>(0, bytes.length() - layout.dataStart)),
                 layout.chunkBytes) /
        frameBytes;
    if (claimed > held)
        damaged(file, "claims " + juce::String(static_cast<juce::int64>(claimed)) +
                          " frames but holds " + juce::String(static_cast<juce::int64>(held)));

    const juce::String extension = format == "WAV" ? "wav" : "aiff";
    const auto samples = claimed * frameBytes;
    // The reader owns the stream once it opens; until then, this does.
    auto stream = std::make_unique<SamplesOnly>(
        format == "WAV" ? wavHeader(layout, samples) : aiffHeader(layout, aifc, samples), file,
        layout.dataStart, static_cast<int64_t>(samples));
    auto* reader =
        stream->opened()
            ? formats.findFormatForFileExtension(extension)->createReaderFor(stream.get(), false)
            : nullptr;
    if (reader == nullptr)
        fail(quoted(file) + " is not a WAV, AIFF or FLAC file JUCE can read");
    stream.release();
    auto input = std::make_unique<PcmInput>(reader);
    input->extension = extension;
    input->channels = layout.channels;
    input->rate = reader->sampleRate;
    input->bits = layout.bits;
    input->isFloat = isFloat;
    input->frames = static_cast<int64_t>(claimed);
    if (static_cast<int>(reader->bitsPerSample) != input->bits ||
        reader->usesFloatingPointData != input->isFloat ||
        static_cast<int>(reader->numChannels) != input->channels ||
        reader->lengthInSamples != input->frames)
        damaged(file, "has a header JUCE reads differently");
    return input;
}

// FLAC through libFLAC, which reports every damaged frame, checks the
// signature of the whole stream and counts the frames it decodes. The
// samples are scaled as JUCE scales those of its readers, so a FLAC file
// plays as the same samples in a WAV file do.
class FlacInput : public AudioInput
{
public:
    explicit FlacInput(const juce::File& opened) : file(opened)
    {
        if (decoder == nullptr)
            throw std::bad_alloc();
        FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
        if (FLAC__stream_decoder_init_file(decoder.get(), file.getFullPathName().toRawUTF8(),
                                           &write, &metadata, &error,
                                           this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !info)
            damaged(file, "is not a FLAC file libFLAC can read");
        extension = "flac";
        checkDamage();
    }

    // Decodes the whole stream once, so that damage anywhere is found before
    // anything is rendered.
    void check()
    {
        while (decodeFrame())
            buffered = 0;
        if (claimed != 0 && decoded != claimed)
            damaged(file, (decoded < claimed ? "ends after " : "holds ") + juce::String(decoded) +
                              " frames but claims " + juce::String(claimed));
        if (!FLAC__stream_decoder_finish(decoder.get()))
            damaged(file, "does not match its signature (MD5): its samples are damaged");
        frames = decoded;
    }

    void read(juce::AudioBuffer<float>& block, int count) override
    {
        for (int done = 0; done < count;)
        {
            if (buffered == 0)
            {
                if (!decodeFrame())
                    fail(quoted(file) + " ended early");
                continue;
            }
            const int take = std::min(buffered, count - done);
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy(block.getWritePointer(ch, done),
                            samples[static_cast<size_t>(ch)].data() + next,
                            sizeof(float) * static_cast<size_t>(take));
            next += take;
            buffered -= take;
            done += take;
        }
    }

private:
    juce::File file;
    // Held so that a constructor that fails frees it (and closes the file).
    const std::unique_ptr<FLAC__StreamDecoder, decltype(&FLAC__stream_decoder_delete)> decoder{
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete};
    bool info = false;
    int64_t claimed = 0;
    int64_t decoded = 0;
    juce::String damage;
    std::array<std::vector<float>, 2> samples;
    int next = 0;
    int buffered = 0;

    void checkDamage() const
    {
        if (damage.isNotEmpty())
            damaged(file, "is damaged: it holds " + damage);
    }

    // The next frame's samples into the buffer; false at the end.
    bool decodeFrame()
    {
        const bool decodedOne = FLAC__stream_decoder_process_single(decoder.get()) != 0;
        checkDamage();
        const auto state = FLAC__stream_decoder_get_state(decoder.get());
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            return buffered > 0;
        if (!decodedOne)
            damaged(file, "is damaged: " + juce::String(FLAC__StreamDecoderStateString[state]));
        return true;
    }

    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                         void* client)
    {
        auto& self = *static_cast<FlacInput*>(client);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& stream = block->data.stream_info;
        self.info = true;
        self.channels = static_cast<int>(stream.channels);
        self.rate = stream.sample_rate;
        self.bits = static_cast<int>(stream.bits_per_sample);
        self.claimed = static_cast<int64_t>(stream.total_samples);
        self.frames = self.claimed;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client)
    {
        auto& self = *static_cast<FlacInput*>(client);
        const auto& header = frame->header;
        if (static_cast<int>(header.channels) != self.channels ||
            static_cast<int>(header.bits_per_sample) != self.bits ||
            header.sample_rate != self.rate)
        {
            self.damage = "a frame's format differs from the stream's";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const int count = static_cast<int>(header.blocksize);
        const int shift = 32 - self.bits;
        for (int ch = 0; ch < self.channels; ++ch)
        {
            auto& to = self.samples[static_cast<size_t>(ch)];
            to.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                to[static_cast<size_t>(i)] = static_cast<float>(static_cast<int32_t>(
                                                 static_cast<uint32_t>(buffer[ch][i]) << shift)) *
                                             (1.0f / 0x7fffffff);
        }
        self.next = 0;
        self.buffered = count;
        self.decoded += count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                      void* client)
    {
        auto& self = *static_cast<FlacInput*>(client);
        if (self.damage.isNotEmpty())
            return;
        switch (status)
        {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            self.damage = "bytes that are no FLAC frame";
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            self.damage = "a frame with a bad header";
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            self.damage = "a frame whose checksum does not match";
            break;
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
            self.damage = FLAC__StreamDecoderErrorStatusString[status];
            break;
        }
    }
};

} // namespace

std::unique_ptr<AudioInput> openAudioInput(juce::AudioFormatManager& formats,
                                           const juce::File& file)
{
    struct stat about = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &about) != 0)
        fail("cannot read input " + quoted(file) + ": " +
             (errno == ENOENT ? juce::String("no such file") : juce::String(std::strerror(errno))));
    if (!S_ISREG(about.st_mode))
        fail("cannot read input " + quoted(file) + ": not a regular file");
    Bytes bytes(file);
    uint8_t start[12] = {};
    if (!bytes.opened())
        fail("cannot read input " + quoted(file) + ": permission denied");
    const bool whole = bytes.read(0, start, 12);
    const uint32_t first = juce::ByteOrder::bigEndianInt(start);
    const uint32_t third = juce::ByteOrder::bigEndianInt(start + 8);
    if (whole && (first == tag("RIFF") || first == tag("RF64")) && third == tag("WAVE"))
        return openPcm(formats, file, "WAV", bytes, walkWav(bytes, file), false);
    if (whole && first == tag("FORM") && (third == tag("AIFF") || third == tag("AIFC")))
        return openPcm(formats, file, "AIFF", bytes, walkAiff(bytes, file), third == tag("AIFC"));
    // FLAC, possibly behind an ID3 tag, as libFLAC finds it.
    if (bytes.length() >= 4 && (first == tag("fLaC") || (first >> 8) == 0x494433))
    {
        auto input = std::make_unique<FlacInput>(file);
        checkChannels(file, input->channels);
        FlacInput scan(file);
        scan.check();
        input->frames = scan.frames;
        return input;
    }
    fail(quoted(file) + " is not a WAV, AIFF or FLAC file JUCE can read");
}

} // namespace Render
