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
#include <memory>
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

struct Levels
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    int64_t count = 0;
    // Samples that are not numbers, or infinite, count in neither figure.
    int64_t nonFinite = 0;
    int64_t overFullScale = 0;

    void add(const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* samples = buffer.getReadPointer(ch, start);
            for (int i = 0; i < length; ++i)
            {
                const double x = samples[i];
                if (!std::isfinite(x))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max(peak, std::abs(x));
                overFullScale += std::abs(x) > 1.0 ? 1 : 0;
                sumOfSquares += x * x;
            }
        }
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

juce::String nameOf(const std::string& path)
{
    return juce::String::fromUTF8(path.substr(path.rfind('/') + 1).c_str());
}

// Through links and ".." as the system resolves them, or as the same file.
bool sameFile(const juce::File& input, const std::string& output)
{
    namespace fs = std::filesystem;
    const fs::path in = input.getFullPathName().toStdString();
    std::error_code inError;
    std::error_code outError;
    std::error_code error;
    const auto canonicalIn = fs::weakly_canonical(in, inError);
    const auto canonicalOut = fs::weakly_canonical(output, outError);
    return (!inError && !outError && canonicalIn == canonicalOut) ||
           fs::equivalent(in, output, error);
}

} // namespace

// What is written: a format and a bit depth, and why they are not the
// input's when they are not.
struct Renderer::Target
{
    juce::AudioFormat* format = nullptr;
    int bits = 32;
    bool isFloat = true;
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

struct Renderer::Played
{
    Levels in;
    Levels out;
    int latency = 0;
};

namespace
{

// Writes rendered blocks in a format: float samples as they are, integers
// rounded to the nearest step and clipped at full scale. JUCE's own
// conversion scales by 2^31 - 1 and truncates, which moves loud samples by
// one step.
class SampleWriter
{
public:
    SampleWriter(const PendingFile& file, juce::AudioFormat& format, double rate, int channels,
                 int bits, bool floatSamples)
        : isFloat(floatSamples), scale(std::ldexp(1.0, bits - 1)), step(int64_t{1} << (32 - bits)),
          samples(static_cast<size_t>(channels)), pointers(static_cast<size_t>(channels))
    {
        auto stream = file.open();
        writer.reset(format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels),
                                            bits, {}, 0));
        if (writer == nullptr)
            fail("cannot write " + juce::String(bits) + "-bit " + format.getFormatName() + " to " +
                 quoted(file.path()));
        stream.release();
    }

    bool write(const juce::AudioBuffer<float>& block, int start, int count)
    {
        if (isFloat)
            return writer->writeFromAudioSampleBuffer(block, start, count);
        for (size_t ch = 0; ch < samples.size(); ++ch)
        {
            const float* from = block.getReadPointer(static_cast<int>(ch), start);
            auto& to = samples[ch];
            to.resize(static_cast<size_t>(count));
            for (size_t i = 0; i < to.size(); ++i)
            {
                const double level = std::clamp(std::round(from[i] * scale), -scale, scale - 1.0);
                to[i] = static_cast<int>(static_cast<int64_t>(level) * step);
            }
            pointers[ch] = to.data();
        }
        return writer->write(pointers.data(), count);
    }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    const bool isFloat;
    const double scale;
    const int64_t step;
    std::vector<std::vector<int>> samples;
    std::vector<const int*> pointers;
};

} // namespace

Renderer::Renderer(const Options& chosen) : options(chosen)
{
    formats.registerBasicFormats();
    wav = formats.findFormatForFileExtension("wav");
    aiff = formats.findFormatForFileExtension("aiff");
    flac = formats.findFormatForFileExtension("flac");
}

void Renderer::render(Session& session, const juce::File& input, const std::string& output) const
{
    const auto started = std::chrono::steady_clock::now();
    auto source = openAudioInput(formats, input);
    const int channels = source->channels;
    const double rate = source->rate;
    if (!(rate >= lowestRate && rate <= highestRate))
        fail(quoted(input) + " runs at " + number(rate) + " Hz; 8000 to 384000 Hz only");
    const int64_t length = source->frames;

    // Everything about the output is checked before any work.
    auto planned = target(output, *source);
    checkSize(planned, output, length, channels);
    const bool mayTurnFloat = planned.format == wav && !planned.isFloat;
    const Target floatWav{wav, 32, true, "the output peaks above full scale"};
    if (mayTurnFloat)
        checkSize(floatWav, output, length, channels);
    if (sameFile(input, output))
        fail("output " + quoted(output) + " is the input file; refusing to overwrite it");
    PendingFile pending(output, options.overwrite);
    const auto announce = [&output](const Target& chosen)
    {
        if (chosen.reason.isNotEmpty())
            std::cerr << toolName << ": " << chosen.reason << "; writing " << chosen.describe()
                      << " to " << quoted(output) << "\n";
    };
    announce(planned);

    // The settings, should the render start again from the beginning.
    juce::MemoryBlock settings;
    if (mayTurnFloat)
        session.processor.getStateInformation(settings);
    auto played = play(session.processor, *source, planned, pending);
    if (mayTurnFloat && played.out.peak > 1.0)
    {
        planned = floatWav;
        announce(planned);
        Session again;
        again.processor.setStateInformation(settings.getData(),
                                            static_cast<int>(settings.getSize()));
        source = openAudioInput(formats, input);
        played = play(again.processor, *source, planned, pending);
    }
    pending.commit();
    const auto& out = played.out;
    if (!planned.isFloat && out.overFullScale > 0)
        std::cerr << toolName << ": clipped " << out.overFullScale
                  << " samples above full scale (peak " << dbfs(out.peak) << ") in "
                  << quoted(output) << "; a .wav output keeps them, as 32-bit float\n";

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double duration = static_cast<double>(length) / rate;
    const auto& in = played.in;
    std::cout << input.getFileName() << " -> " << nameOf(output) << " (" << planned.describe()
              << ", " << channels << " ch, " << number(rate) << " Hz): input peak " << dbfs(in.peak)
              << ", RMS " << dbfs(in.rms())
              << (in.nonFinite > 0 ? " (" + juce::String(in.nonFinite) + " samples not finite)"
                                   : juce::String())
              << "; output peak " << dbfs(out.peak) << ", RMS " << dbfs(out.rms()) << "; latency "
              << played.latency << " samples " << (options.keepLatency ? "kept" : "compensated")
              << "; " << juce::String(duration / std::max(seconds, 1e-9), 1) << "x real time\n";
}

Renderer::Played Renderer::play(ZelPluginAudioProcessor& processor, AudioInput& source,
                                const Target& planned, const PendingFile& pending) const
{
    const int channels = source.channels;
    const double rate = source.rate;
    const int64_t length = source.frames;
    const auto set =
        channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference(0) = set;
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference(bus) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference(0) = set;
    if (!processor.setBusesLayout(layout))
        fail(productName + " does not take a " + set.getDescription() + " layout");
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(channels, 0);
    processor.processBlock(block, midi);

    Played played;
    played.latency = processor.getLatencySamples();
    {
        SampleWriter writer(pending, *planned.format, rate, channels, planned.bits,
                            planned.isFloat);
        const int64_t trim = options.keepLatency ? 0 : played.latency;
        const int64_t total = length + trim;
        Progress progress(total);
        for (int64_t fed = 0; fed < total;)
        {
            const int count = static_cast<int>(std::min<int64_t>(blockSize, total - fed));
            const int available = static_cast<int>(std::clamp<int64_t>(length - fed, 0, count));
            block.setSize(channels, count, false, false, true);
            block.clear();
            if (available > 0)
                source.read(block, available);
            played.in.add(block, 0, available);
            processor.processBlock(block, midi);
            const int skip = static_cast<int>(std::clamp<int64_t>(trim - fed, 0, count));
            played.out.add(block, skip, count - skip);
            if (!writer.write(block, skip, count - skip))
            {
                pending.check();
                fail("cannot write " + quoted(pending.path()));
            }
            fed += count;
            progress.update(fed);
        }
        progress.finish();
    }
    // The file is complete and every write to it succeeded.
    pending.check();
    return played;
}

// JUCE's WAV writer turns to RF64 only once the samples pass 4 GiB, and
// wraps the RIFF size of a file just below that; AIFF has 32-bit sizes only.
// Such an output is refused before anything is written.
void Renderer::checkSize(const Target& planned, const std::string& output, int64_t frames,
                         int channels) const
{
    const auto bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
                       static_cast<uint64_t>(planned.bits / 8);
    constexpr uint64_t limit = uint64_t{1} << 32;
    // More than any header these writers write.
    constexpr uint64_t header = 1024;
    const bool wraps = (planned.format == wav && bytes < limit && bytes + header >= limit) ||
                       (planned.format == aiff && bytes + header >= limit);
    if (wraps)
        fail("the output " + quoted(output) + " would hold " + juce::String(bytes) +
             " bytes of samples, which a " + planned.describe() + " file cannot describe" +
             (planned.format == wav ? " (a few frames more or fewer can)" : ""));
}

// The extension names the format, as the user typed it; integer formats keep
// the input's depth where they hold it, else take the next deeper one they
// have, or their deepest. WAV holds float samples, and JUCE writes its 32-bit
// WAV as float.
Renderer::Target Renderer::target(const std::string& output, const AudioInput& source) const
{
    const auto name = nameOf(output);
    const int dot = name.lastIndexOfChar('.');
    const auto extension = dot > 0 ? name.substring(dot + 1).toLowerCase() : juce::String();
    juce::AudioFormat* format = nullptr;
    if (extension.isEmpty())
        format = formats.findFormatForFileExtension(source.extension);
    else if (extension == "wav")
        format = wav;
    else if (extension == "aif" || extension == "aiff")
        format = aiff;
    else if (extension == "flac")
        format = flac;
    else
        fail("cannot write " + quoted("." + name.substring(dot + 1)) +
             " files; name the output .wav, .aif, .aiff or .flac, or give it no extension for "
             "the input's format");
    const auto formatName = format->getFormatName().upToFirstOccurrenceOf(" file", false, true);
    if (options.asFloat && format != wav)
        fail("--float writes WAV; " + quoted(output) + " asks for " + formatName);

    if (format == wav && (options.asFloat || source.isFloat || source.bits > 24))
        return {wav, 32, true,
                options.asFloat || source.isFloat
                    ? juce::String()
                    : "WAV cannot hold " + juce::String(source.bits) + "-bit integer samples"};
    auto depths = format->getPossibleBitDepths();
    depths.removeAllInstancesOf(32);
    int bits = depths.getLast();
    for (int depth : depths)
        if (depth >= source.bits)
        {
            bits = depth;
            break;
        }
    juce::String reason;
    if (source.isFloat)
        reason = formatName + " cannot hold float samples";
    else if (bits != source.bits)
        reason = formatName + " cannot hold " + juce::String(source.bits) + "-bit integer samples";
    return {format, bits, false, reason};
}

} // namespace Render
