/*
 * Renders an audio file by pulling it in blocks through a session's processor into a temporary
 * 32-bit float WAV, measuring levels on the way in and out. The output's format and name are
 * worked out twice: once before processing, to refuse bad names and sizes early, and again once
 * the output peak is known. If the result is a float WAV, the temporary file itself is committed;
 * otherwise it is read back and rounded to integers in a second pending file. Both files are
 * committed only after their writers are destroyed, since that is when a writer completes its
 * header.
 */
#include "Renderer.h"

#include "AudioInput.h"
#include "Messages.h"
#include "Progress.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

namespace Render
{

namespace
{

// Also the maximum announced to the processor in prepareToPlay, so the loop may pass shorter
// blocks but none longer.
constexpr int blockSize = 512;
// Both bounds are inclusive, and the error text in render spells them out, so change them
// together.
constexpr double lowestRate = 8000.0;
constexpr double highestRate = 384000.0;

// Running totals over every channel together. Nothing resets them, so one instance serves one
// whole signal.
struct Levels
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    // Counts every sample seen, the non-finite ones too; rms() subtracts those.
    int64_t count = 0;
    // Samples that are not numbers, or infinite, count in neither figure.
    int64_t nonFinite = 0;

    void add(const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* samples = buffer.getReadPointer(ch, start);
            for (int i = 0; i < length; ++i)
            {
                // Widened to double so that squaring even the largest float cannot overflow.
                const double x = samples[i];
                // A single NaN added to the sum would make the RMS NaN for the rest of the file,
                // and an infinity would fix the peak at infinity.
                if (!std::isfinite(x))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max(peak, std::abs(x));
                sumOfSquares += x * x;
            }
        }
        // Samples rather than frames: 512 frames of stereo add 1024.
        count += static_cast<int64_t>(length) * buffer.getNumChannels();
    }

    double rms() const
    {
        const auto finite = count - nonFinite;
        // An empty signal, or one with no finite sample, gives 0 instead of dividing by zero. With
        // 0.5, -0.5 and one NaN, the count is 3, the finite count 2 and the sum 0.5, so the result
        // is sqrt(0.25) = 0.5.
        return finite > 0 ? std::sqrt(sumOfSquares / static_cast<double>(finite)) : 0.0;
    }
};

// Opens the pending file and hands its stream to a new writer, which then owns it. Destroying the
// writer finishes the file, so callers keep it in a scope that ends before they check or commit.
std::unique_ptr<juce::AudioFormatWriter>
makeWriter(const PendingFile& file, juce::AudioFormat& format, double rate, int channels, int bits)
{
    auto stream = file.open();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        fail("cannot write " + juce::String(bits) + "-bit " + format.getFormatName() + " to " +
             quoted(file.file()));
    // JUCE takes the stream over only when it returns a writer, so ownership is given up here and
    // not earlier; keeping it would delete the stream twice.
    stream.release();
    return writer;
}

} // namespace

// What is written: a format, a bit depth and a file name with its extension.
struct Renderer::Target
{
    // Borrowed from the Renderer's format manager, which must outlive the target.
    juce::AudioFormat* format = nullptr;
    int bits = 32;
    bool isFloat = true;
    juce::File file;
    // Filled only when the input's integer format had to be given up for float WAV; render prints
    // it as the explanation.
    juce::String reason;

    // Drops the " file" that JUCE puts in its format names, giving for example "WAV 32-bit float".
    juce::String describe() const
    {
        return format->getFormatName().upToFirstOccurrenceOf(" file", false, true) + " " +
               juce::String(bits) + "-bit" + (isFloat ? " float" : "");
    }
};

// Keeps a reference to the options, so they must outlive the renderer.
Renderer::Renderer(const Options& chosen) : options(chosen)
{
    // Registration has to come before the lookups. The manager owns the formats, and the two
    // pointers are later compared with other looked-up formats to tell which one is in use.
    formats.registerBasicFormats();
    wav = formats.findFormatForFileExtension("wav");
    aiff = formats.findFormatForFileExtension("aiff");
}

void Renderer::render(Session& session, const juce::File& input, const juce::File& output) const
{
    const auto started = std::chrono::steady_clock::now();
    const auto source = openAudioInput(formats, input);
    // The input decides the format; the extension of the requested output name does not.
    auto* format = formats.findFormatForFileExtension(source->extension);
    const int channels = source->channels;
    const double rate = source->rate;
    // Written as a negated range test so that a NaN rate is refused as well.
    if (!(rate >= lowestRate && rate <= highestRate))
        fail(quoted(input) + " runs at " + number(rate) + " Hz; 8000 to 384000 Hz only");
    const int bits = source->bits;
    const bool floatInput = source->isFloat;
    const int64_t length = source->frames;

    // The name is checked before any work; a peak above full scale may change it later.
    const auto planned = target(format, bits, floatInput, false, output);
    checkOutput(input, planned.file);
    checkSize(planned, length, channels);
    // The temporary float WAV has to fit too, and it can be larger than the target. With
    // 536,870,900 stereo frames at 16 bits the target holds 2,147,483,600 bytes, but the float
    // file holds 4,294,967,200, just below 4 GiB, and is refused.
    checkSize(target(wav, 32, true, false, output), length, channels);

    auto& processor = session.processor;
    const auto set =
        channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = processor.getBusesLayout();
    // The main buses follow the input's channels and further inputs are switched off, so the block
    // passed to processBlock needs only the main channels.
    layout.inputBuses.getReference(0) = set;
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference(bus) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference(0) = set;
    if (!processor.setBusesLayout(layout))
        fail(productName + " does not take a " + set.getDescription() + " layout");
    processor.setNonRealtime(true);
    // A host normally stores these before preparing; prepareToPlay alone does not update what
    // getSampleRate() and getBlockSize() return.
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(channels, 0);
    // A block with channels but no samples runs the processor once without using up any audio. The
    // latency is read only afterwards, so a change made during that call is included.
    processor.processBlock(block, midi);
    const int latency = processor.getLatencySamples();

    const PendingFile rendered(planned.file);
    Levels in;
    Levels out;
    {
        // JUCE stores 32-bit WAV samples as floats, so peaks above 1.0 survive here and can be
        // measured before the final format is chosen.
        const auto writer = makeWriter(rendered, *wav, rate, channels, 32);
        // Frames dropped from the start of the output. As many frames of silence are fed after the
        // input to push out its delayed end, so the output keeps the input's length. For 1000
        // frames and a latency of 100, blocks of 512, 512 and 76 are fed, and 412 + 512 + 76 =
        // 1000 frames are written.
        const int64_t trim = options.keepLatency ? 0 : latency;
        const int64_t total = length + trim;
        Progress progress(total);
        for (int64_t fed = 0; fed < total;)
        {
            const int count = static_cast<int>(std::min<int64_t>(blockSize, total - fed));
            const int available = static_cast<int>(std::clamp<int64_t>(length - fed, 0, count));
            block.setSize(channels, count, false, false, true);
            // Clears what the last pass left, so frames past the end of the input are silence and
            // not old output fed in again.
            block.clear();
            if (available > 0)
                source->read(block, available);
            // Measured before processBlock overwrites the block in place, and without the silent
            // padding.
            in.add(block, 0, available);
            processor.processBlock(block, midi);
            // A latency longer than a block is dropped over several: 700 frames skip 512, then
            // 188, then none. A wholly skipped block writes zero frames.
            const int skip = static_cast<int>(std::clamp<int64_t>(trim - fed, 0, count));
            out.add(block, skip, count - skip);
            if (!writer->writeFromAudioSampleBuffer(block, skip, count - skip))
            {
                // Gives the file's own check the first chance to report the cause; the general
                // message follows only if it returns.
                rendered.check();
                fail("cannot write " + quoted(rendered.file()));
            }
            fed += count;
            progress.update(fed);
        }
        progress.finish();
    }

    // The rendered file is complete and every write to it succeeded.
    rendered.check();
    // A peak of exactly 1.0 still counts as fitting, because transcode clamps it to the highest
    // integer.
    const auto final = target(format, bits, floatInput, out.peak > 1.0, output);
    // Switching to float WAV can turn out.aiff into out.wav, a name not yet compared with the
    // input or with existing files.
    if (final.file != planned.file)
        checkOutput(input, final.file);
    checkSize(final, length, channels);
    if (final.reason.isNotEmpty() || final.file != output)
        std::cerr << toolName << ": "
                  << (final.reason.isNotEmpty() ? final.reason : "the name has another extension")
                  << "; writing " << final.describe() << " to " << final.file.getFullPathName()
                  << "\n";
    if (final.isFloat && final.format == wav)
        rendered.commit(final.file);
    else
        transcode(rendered, final, rate, channels);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Uses the input's length, without the latency padding. The floor on the elapsed time below
    // prevents a division by zero.
    const double duration = static_cast<double>(length) / rate;
    std::cout << input.getFileName() << " -> " << final.file.getFileName() << " ("
              << final.describe() << ", " << channels << " ch, " << number(rate)
              << " Hz): input peak " << dbfs(in.peak) << ", RMS " << dbfs(in.rms())
              << (in.nonFinite > 0 ? " (" + juce::String(in.nonFinite) + " samples not finite)"
                                   : juce::String())
              << "; output peak " << dbfs(out.peak) << ", RMS " << dbfs(out.rms()) << "; latency "
              << latency << " samples " << (options.keepLatency ? "kept" : "compensated") << "; "
              << juce::String(duration / std::max(seconds, 1e-9), 1) << "x real time\n";
}

// JUCE's WAV writer turns to RF64 only once the samples pass 4 GiB, and
// wraps the RIFF size of a file just below that; AIFF has 32-bit sizes only.
// Such an output is refused before anything is written.
void Renderer::checkSize(const Target& planned, int64_t frames, int channels) const
{
    // Widened before multiplying, so the product is formed in 64 bits.
    const auto bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
                       static_cast<uint64_t>(planned.bits / 8);
    constexpr uint64_t limit = uint64_t{1} << 32;
    // More than any header these writers write.
    constexpr uint64_t header = 1024;
    // WAV is refused only in the last 1024 bytes below 2^32, since from 2^32 on the writer uses
    // RF64. AIFF is refused from the same point upwards with no upper end.
    const bool wraps = (planned.format == wav && bytes < limit && bytes + header >= limit) ||
                       (planned.format == aiff && bytes + header >= limit);
    if (wraps)
        fail("the output " + quoted(planned.file) + " would hold " + juce::String(bytes) +
             " bytes of samples, which a " + planned.describe() + " file cannot describe" +
             (planned.format == wav ? " (a few frames more or fewer can)" : ""));
}

// Integer formats keep the input's depth; float WAV holds what they cannot.
Renderer::Target Renderer::target(juce::AudioFormat* format, int bits, bool floatInput,
                                  bool overFullScale, const juce::File& requested) const
{
    Target result{format, bits, false, requested, {}};
    // The first matching case decides. Requested float or float input leaves the reason empty, as
    // nothing was given up. A 24-bit AIFF peaking at 1.2 becomes float WAV with a reason, while a
    // 16-bit WAV peaking at 0.9 stays as it is. 32-bit integer WAV is excluded because the writer
    // would store floats.
    if (options.asFloat || floatInput)
        result.isFloat = true;
    else if (overFullScale)
        result.reason = "the output peaks above full scale";
    else if (!format->getPossibleBitDepths().contains(bits) || (format == wav && bits == 32))
        result.reason =
            format->getFormatName() + " cannot hold " + juce::String(bits) + "-bit integer samples";
    if (result.isFloat || result.reason.isNotEmpty())
    {
        result.format = wav;
        result.bits = 32;
        result.isFloat = true;
    }
    // Taken from the format after any switch to WAV. An extension the format accepts is kept, so
    // .aif is not renamed to .aiff.
    const auto extensions = result.format->getFileExtensions();
    if (!requested.hasFileExtension(extensions.joinIntoString(";")))
        result.file = requested.withFileExtension(extensions[0]);
    return result;
}

void Renderer::checkOutput(const juce::File& input, const juce::File& output) const
{
    // Resolves symbolic links and "..", and accepts a path whose last parts do not exist yet. The
    // equivalent() test adds hard links, which have different paths but are one file; its error
    // argument makes a missing output count as different instead of throwing.
    const auto canonical = [](const juce::File& file)
    { return std::filesystem::weakly_canonical(file.getFullPathName().toStdString()); };
    std::error_code error;
    if (canonical(input) == canonical(output) ||
        std::filesystem::equivalent(input.getFullPathName().toStdString(),
                                    output.getFullPathName().toStdString(), error))
        fail("output " + quoted(output) + " is the input file; refusing to overwrite it");
    // Comes after the comparison, so the overwrite option can never permit replacing the input.
    refuseExisting(output, options.overwrite);
}

// Rounds the rendered float samples to the target's integers, exactly:
// JUCE's own conversion scales by 2^31 - 1 and truncates, which moves
// loud samples by one step.
void Renderer::transcode(const PendingFile& rendered, const Target& final, double rate,
                         int channels) const
{
    // The true argument makes JUCE delete the stream if no reader can be made; otherwise the
    // reader owns it.
    const std::unique_ptr<juce::AudioFormatReader> reader(
        wav->createReaderFor(new juce::FileInputStream(rendered.file()), true));
    if (reader == nullptr)
        fail("cannot read back " + quoted(rendered.file()));
    const PendingFile converted(final.file);
    {
        const auto writer = makeWriter(converted, *final.format, rate, channels, final.bits);
        // JUCE writers take integers aligned to the top of 32 bits, so each sample is rounded at
        // the target depth and then shifted up by multiplication. At 16 bits the scale is 32768
        // and the step 65536: 0.5 becomes 16384, then 1073741824.
        const double scale = std::ldexp(1.0, final.bits - 1);
        const int64_t step = int64_t{1} << (32 - final.bits);
        juce::AudioBuffer<float> block(channels, blockSize);
        std::vector<std::vector<int>> samples(static_cast<size_t>(channels),
                                              std::vector<int>(blockSize));
        // The inner vectors are never resized, so these addresses stay valid for the whole loop.
        std::vector<const int*> pointers;
        for (const auto& channel : samples)
            pointers.push_back(channel.data());
        for (int64_t done = 0; done < reader->lengthInSamples;)
        {
            const int count =
                static_cast<int>(std::min<int64_t>(blockSize, reader->lengthInSamples - done));
            if (!reader->read(&block, 0, count, done, true, true))
                fail("cannot read back " + quoted(rendered.file()));
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* from = block.getReadPointer(ch);
                auto& to = samples[static_cast<size_t>(ch)];
                for (int i = 0; i < count; ++i)
                {
                    // The positive side has one step fewer: at 16 bits, 1.0 rounds to 32768 and is
                    // clamped to 32767, while -1.0 keeps -32768. Without the clamp, full scale
                    // would overflow the int after the multiplication.
                    const double level =
                        std::clamp(std::round(from[i] * scale), -scale, scale - 1.0);
                    to[static_cast<size_t>(i)] =
                        static_cast<int>(static_cast<int64_t>(level) * step);
                }
            }
            if (!writer->write(pointers.data(), count))
            {
                converted.check();
                fail("cannot write " + quoted(converted.file()));
            }
            done += count;
        }
    }
    // Outside the scope above, so the writer has already finished the file.
    converted.commit(final.file);
}

} // namespace Render
