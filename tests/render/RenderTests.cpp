#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The built renderers, run as a user runs them on files written here; their
// output files are read back and measured.
namespace
{

constexpr double pi = 3.14159265358979323846;

struct Tool
{
    // Also used to build output file names, so it has to work as a file name.
    const char* product;
    const char* path;
    const char* vst3;
};

// The paths come from macros that the build has to define, so this compiles only where the
// locations of both renderers and both VST3 bundles are known.
const Tool ruvex{"Ruvex", ZELFX_RUVEX_RENDER, ZELFX_RUVEX_VST3};
const Tool pelamo{"Pelamo", ZELFX_PELAMO_RENDER, ZELFX_PELAMO_VST3};

// What one run leaves to judge. exitCode is -1 when the shell did not exit normally, a value that
// equals neither the 0 of a success nor the 1 that some refusals are checked for.
struct Result
{
    int exitCode;
    std::string out;
    std::string err;
};

// An audio file read back whole. The defaults stay in place when reading fails, so a later check
// of rate, depth or format fails too instead of matching by chance.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String format;
};

enum class Format
{
    Wav,
    Aiff,
    Flac
};

// Wav leaves the switch and shares the final return, which also gives the function a value on each
// path through it.
std::unique_ptr<juce::AudioFormat> makeFormat(Format format)
{
    switch (format)
    {
    case Format::Aiff:
        return std::make_unique<juce::AiffAudioFormat>();
    case Format::Flac:
        return std::make_unique<juce::FlacAudioFormat>();
    case Format::Wav:
        break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

// Each channel runs 17 samples ahead of the one before it, so the channels hold different values
// and a swap or a copy between them shows up in difference(). At 1 kHz and 48 kHz, 17 of the 48
// samples in a period make a phase step of 127.5 degrees.
juce::AudioBuffer<float> sine(double frequency, float amplitude, int length, int channels,
                              double rate)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample(ch, i,
                             amplitude * static_cast<float>(std::sin(2.0 * pi * frequency *
                                                                     (i + 17 * ch) / rate)));
    return buffer;
}

// The file must not exist yet, because a JUCE FileOutputStream opens an existing file at its end
// and would append. A failed assertion here returns from this function only: the test is marked as
// failed, but its body goes on.
void write(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
           Format format = Format::Wav, int bits = 32)
{
    auto audioFormat = makeFormat(format);
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk()) << file.getFullPathName();
    // The writer takes over the stream only when it could be created. Until then the unique_ptr
    // keeps it, so a format that refuses the rate or depth does not leak it.
    std::unique_ptr<juce::AudioFormatWriter> writer(audioFormat->createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(buffer.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr) << file.getFullPathName();
    // From here the writer owns the stream and deletes it; keeping it here as well would delete it
    // twice. The file is complete once the writer is destroyed at the end of the function, so it
    // can be read only after the return.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

Audio read(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By its bytes, whatever its name.
    const std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::FileInputStream>(file)));
    Audio audio;
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }
    audio.samples.setSize(static_cast<int>(reader->numChannels),
                          static_cast<int>(reader->lengthInSamples));
    reader->read(&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    audio.rate = reader->sampleRate;
    audio.bits = static_cast<int>(reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    audio.format = reader->getFormatName();
    return audio;
}

// A failed load is recorded as a failure, and the caller gets whatever was read up to then.
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
    return block;
}

// Absolute peak over all channels from sample `from` onwards, as a linear value where 1.0 is full
// scale. An empty range gives 0.
double peak(const juce::AudioBuffer<float>& buffer, int from = 0)
{
    double result = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            result = std::max(result, std::abs(static_cast<double>(buffer.getSample(ch, i))));
    return result;
}

// Looks at the first channel only. The comparison is strict, so the earliest of several equal
// peaks wins, and an empty or silent buffer gives 0.
int peakIndex(const juce::AudioBuffer<float>& buffer)
{
    int index = 0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(0, i)) > std::abs(buffer.getSample(0, index)))
            index = i;
    return index;
}

// Largest difference between a and b, their first `shift` samples of b skipped.
double difference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                  int from = 0, int to = -1, int shift = 0)
{
    // A negative end stands for the whole length of a. The caller has to make sure that b has at
    // least as many channels as a, and at least `to` plus `shift` samples, since neither is
    // checked here. With 24000 samples and a shift of 22, `to` can be at most 23978.
    if (to < 0)
        to = a.getNumSamples();
    double result = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            result = std::max(result, std::abs(static_cast<double>(a.getSample(ch, i)) -
                                               b.getSample(ch, i + shift)));
    return result;
}

// Inside single quotes the shell takes every character literally except the single quote itself.
// Each of those closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. This lets paths and arguments with spaces, % or + reach the tool unchanged.
juce::String shellQuoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''") + "'";
}

class RenderTest : public ::testing::Test
{
protected:
    // Holds the work folder and, next to it, the captured output streams, so those do not appear
    // in files().
    juce::File root;
    // Inputs and outputs only: a failed render must leave nothing else here.
    juce::File work;

    // If the folder cannot be created, the fatal assertion keeps the test body from running, so no
    // tool is started in a wrong place.
    void SetUp() override
    {
        // A name of its own: tests run side by side in separate processes.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("zelfx-render-test-" + juce::Uuid().toString());
        work = root.getChildFile("work");
        ASSERT_TRUE(work.createDirectory());
    }

    // Runs after failed tests too, and takes the captured streams and everything in the work
    // folder with it.
    void TearDown() override { root.deleteRecursively(); }

    // The name may also be a relative path, such as demo/demo-input.wav.
    juce::File at(const juce::String& name) const { return work.getChildFile(name); }

    // Runs the tool in the work folder, its output streams kept apart; a tool
    // that hangs is stopped, and fails.
    Result run(const Tool& tool, const juce::StringArray& args) const
    {
        // Each run truncates both files, so a Result holds the text of its own run only.
        const auto out = root.getChildFile("stdout.txt");
        const auto err = root.getChildFile("stderr.txt");
        // Changing into the work folder first lets tests pass bare file names, and the tool's
        // messages then show those same names. After 300 seconds timeout ends the tool and itself
        // exits with 124, which no test takes for success or for the exit code 1 of a refusal.
        juce::String command = "cd " + shellQuoted(work.getFullPathName()) + " && timeout 300 " +
                               shellQuoted(tool.path);
        for (const auto& arg : args)
            command << " " << shellQuoted(arg);
        // With an empty standard input, a tool that tries to read from it gets end of file instead
        // of waiting for a terminal.
        command << " >" << shellQuoted(out.getFullPathName()) << " 2>"
                << shellQuoted(err.getFullPathName()) << " </dev/null";
        // The value is a wait status and not an exit code, so it has to be taken apart with the
        // macros below before it can be compared.
        const int status = std::system(command.toRawUTF8());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.loadFileAsString().toStdString(),
                err.loadFileAsString().toStdString()};
    }

    // Renders and expects success and one summary line.
    Audio render(const Tool& tool, const juce::StringArray& args, const juce::String& output)
    {
        const auto result = run(tool, args);
        // These checks do not stop the function, so the output is still read after a failed run
        // and its absence is reported as well.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("-> " + output.toStdString()), std::string::npos) << result.out;
        return read(at(output));
    }

    // Names in the work folder itself, folders and hidden files included, without descending into
    // subfolders. Sorting makes two lists comparable, since the order in which a directory is read
    // is not fixed.
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (const auto& file : work.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }
};

// Tilt 0 is transparent, so every input comes back in the format the
// output's extension names (the input's without one), under the name given:
// its depth where that format holds it, else the next deeper one or the
// deepest, its channels, rate and samples, rounded to the nearest step where
// float input goes to integers.
TEST_F(RenderTest, PelamoTiltZeroWritesTheFormatTheNameAsksFor)
{
    struct Case
    {
        const char* input;
        Format format;
        int bits;
        int channels;
        double rate;
        const char* output;
        const char* formatName;
        int outputBits;
        double tolerance;
    } cases[] = {
        {"float.wav", Format::Wav, 32, 2, 48000.0, "out-float.wav", "WAV file", 32, 0.0},
        {"mono.wav", Format::Wav, 16, 1, 44100.0, "out-mono", "WAV file", 16, 0.0},
        {"stereo.aiff", Format::Aiff, 24, 2, 96000.0, "out-stereo.aiff", "AIFF file", 24, 0.0},
        {"mono.aif", Format::Aiff, 16, 1, 22050.0, "out-mono.aif", "AIFF file", 16, 0.0},
        {"stereo.flac", Format::Flac, 24, 2, 8000.0, "out-stereo.flac", "FLAC file", 24, 0.0},
        {"mono.flac", Format::Flac, 16, 1, 384000.0, "out-mono.flac", "FLAC file", 16, 0.0},
        {"to-flac.wav", Format::Wav, 16, 2, 48000.0, "from-wav.flac", "FLAC file", 16, 0.0},
        {"8-bit.wav", Format::Wav, 8, 1, 48000.0, "from-8-bit.flac", "FLAC file", 16, 0.0},
        {"to-aif.flac", Format::Flac, 24, 2, 48000.0, "from-flac.AIF", "AIFF file", 24, 0.0},
        {"to-wav.aiff", Format::Aiff, 24, 1, 48000.0, "from-aiff.wav", "WAV file", 24, 0.0},
        {"float-to.wav", Format::Wav, 32, 2, 48000.0, "from-float.aiff", "AIFF file", 24,
         std::ldexp(1.0, -24)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        write(at(c.input), sine(997.0, 0.7f, 5000, c.channels, c.rate), c.rate, c.format, c.bits);
        const auto input = read(at(c.input)).samples;
        const auto audio = render(pelamo, {c.input, c.output, "--set", "Tilt=0"}, c.output);
        EXPECT_EQ(audio.format, c.formatName);
        EXPECT_EQ(audio.bits, c.outputBits);
        EXPECT_EQ(audio.isFloat, c.outputBits == 32);
        EXPECT_EQ(audio.samples.getNumChannels(), c.channels);
        EXPECT_EQ(audio.rate, c.rate);
        ASSERT_EQ(audio.samples.getNumSamples(), input.getNumSamples());
        EXPECT_LE(difference(input, audio.samples), c.tolerance);
    }
    EXPECT_EQ(files().size(), 2 * std::size(cases));
}

juce::String dbfs(double level)
{
    return "+" + juce::String(20.0 * std::log10(level), 2) + " dBFS";
}

int64_t countAbove(const juce::AudioBuffer<float>& buffer, float level)
{
    int64_t count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::abs(buffer.getSample(ch, i)) > level ? 1 : 0;
    return count;
}

// Peaks above full scale: a WAV name still becomes 32-bit float, under that
// name; AIFF and FLAC are clipped at full scale, and the tool says how many
// samples and how far. A float input goes to the deepest integers of a
// format without float samples.
TEST_F(RenderTest, WritesWhatTheFormatCanHoldOfTheResult)
{
    // Tilt +10 raises 10 kHz by about 9 dB: a 0.9 sine goes past full scale.
    const auto loud = sine(10000.0, 0.9f, 4800, 2, 48000.0);
    write(at("loud.wav"), loud, 48000.0, Format::Wav, 16);
    const auto reference = render(
        pelamo, {"loud.wav", "reference.wav", "--float", "--set", "Tilt=10"}, "reference.wav");
    const auto over = countAbove(reference.samples, 1.0f);
    ASSERT_GT(over, 0);
    const auto clipped = "clipped " + juce::String(over) + " samples above full scale (peak " +
                         dbfs(peak(reference.samples)) + ")";
    struct Case
    {
        const char* input;
        Format format;
        int bits;
        juce::StringArray options;
        const char* output;
        const char* formatName;
        int outputBits;
        juce::String message;
    } cases[] = {
        {"loud.wav",
         Format::Wav,
         16,
         {"--set", "Tilt=10"},
         "out.wav",
         "WAV file",
         32,
         "the output peaks above full scale; writing WAV 32-bit float to 'out.wav'"},
        {"loud.aiff", Format::Aiff, 16, {"--set", "Tilt=10"}, "out.aiff", "AIFF file", 16, clipped},
        {"loud.flac", Format::Flac, 16, {"--set", "Tilt=10"}, "out.flac", "FLAC file", 16, clipped},
        {"quiet.flac", Format::Flac, 16, {"--float"}, "quiet.wav", "WAV file", 32, {}},
        {"float.wav",
         Format::Wav,
         32,
         {},
         "float.flac",
         "FLAC file",
         24,
         "FLAC cannot hold float samples; writing FLAC 24-bit to 'float.flac'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        write(at(c.input),
              c.options.contains("--float") ? sine(1000.0, 0.5f, 4800, 2, 48000.0) : loud, 48000.0,
              c.format, c.bits);
        juce::StringArray args{c.input, c.output};
        args.addArray(c.options);
        const auto result = run(pelamo, args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (c.message.isEmpty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_NE(result.err.find(c.message.toStdString()), std::string::npos) << result.err;
        const auto audio = read(at(c.output));
        EXPECT_EQ(audio.format, c.formatName);
        EXPECT_EQ(audio.bits, c.outputBits);
        if (!c.options.contains("Tilt=10"))
            continue;
        // The float render, and the same at full scale rounded to 16 bits.
        auto expected = reference.samples;
        if (c.outputBits != 32)
            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clip(
                    expected.getWritePointer(ch), expected.getReadPointer(ch), -1.0f,
                    1.0f - std::ldexp(1.0f, -15), expected.getNumSamples());
        EXPECT_LE(difference(audio.samples, expected),
                  c.outputBits == 32 ? 0.0 : std::ldexp(1.0, -16));
    }
}

// Hard with +12 dB clips a full-scale sine at 1.0 and the output gain takes
// half the drive back: 10^(-12/40), in float WAV within float rounding. The
// summary reports the levels: a full-scale sine has an RMS of -3.01 dBFS, the
// output peak is -6.00 dBFS to the two decimals printed.
TEST_F(RenderTest, RuvexHardAtTwelveDbPeaksAtHalfTheDriveBack)
{
    // At 1 kHz and 48 kHz a period has 48 samples and sample 12 falls exactly on the crest, so the
    // input peak is a true 1.0 and prints as 0.00 dBFS.
    write(at("sine.wav"), sine(1000.0, 1.0f, 48000, 2, 48000.0), 48000.0);
    // Three ways to choose the same mode: by name, by its index counted from 0 in the list of
    // modes, and by the switch that the host sees.
    for (const char* mode : {"Mode=Hard", "Mode=4", "rb:Mode:Hard=on"})
    {
        SCOPED_TRACE(mode);
        // The low-pass is on by default and could change the peak, so it is switched off here. All
        // three passes write hard.wav, hence --overwrite.
        const auto result = run(ruvex, {"sine.wav", "hard.wav", "--set", mode, "--set", "Drive=12",
                                        "--set", "LPF_enable=0", "--overwrite"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("input peak 0.00 dBFS, RMS -3.01 dBFS; output peak -6.00 dBFS"),
                  std::string::npos)
            << result.out;
        // 10^(-0.3) is 0.50119. The two decimals of the summary could not show a small error in
        // the gain, so the samples are measured as well.
        EXPECT_NEAR(peak(read(at("hard.wav")).samples), std::pow(10.0, -12.0 / 40.0), 1e-6);
    }
}

// Hard at 0 dB is the identity below full scale, so with 4x oversampling only
// the two FIR filters act: the aligned output nulls against the 1x render
// within their pass-band ripple, 1e-5 of full scale allowed on a 0.5 sine at
// 1 kHz (measured 6e-6, about 1e-4 dB), away from the edges where the filters
// ring on the abrupt start and end. With --keep-latency the same output comes
// exactly 22 samples later.
TEST_F(RenderTest, RuvexOversamplingIsAlignedOrDelayedByItsLatency)
{
    constexpr int length = 24000;
    write(at("sine.wav"), sine(1000.0, 0.5f, length, 2, 48000.0), 48000.0);
    // Shared by all renders of this test, so that oversampling and latency handling are the only
    // things that differ between them. Drive stays at its default of 0 dB.
    const juce::StringArray plain{"--set", "Mode=Hard", "--set", "LPF_enable=0"};
    auto args = juce::StringArray{"sine.wav", "1x.wav"};
    args.addArray(plain);
    const auto single = render(ruvex, args, "1x.wav");

    // Chosen by name here and as 2 further down: counted from 0, disable is 0, FIR 2X HQ is 1 and
    // FIR 4X HQ is 2.
    args = {"sine.wav", "4x.wav", "--set", "Oversampling=FIR 4X HQ"};
    args.addArray(plain);
    const auto aligned = run(ruvex, args);
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    EXPECT_NE(aligned.out.find("latency 22 samples compensated"), std::string::npos) << aligned.out;
    const auto oversampled = read(at("4x.wav"));
    // Compensating the latency must not shorten the file, and the comparison that follows reads
    // both buffers up to nearly this length.
    ASSERT_EQ(oversampled.samples.getNumSamples(), length);
    EXPECT_LT(difference(single.samples, oversampled.samples, 1000, length - 1000), 1e-5);

    args = {"sine.wav", "raw.wav", "--set", "Oversampling=2", "--keep-latency"};
    args.addArray(plain);
    const auto kept = run(ruvex, args);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.out.find("latency 22 samples kept"), std::string::npos) << kept.out;
    const auto raw = read(at("raw.wav"));
    // A kept latency does not lengthen the file either: the output begins with the delay and the
    // last 22 samples of the aligned render have no counterpart.
    ASSERT_EQ(raw.samples.getNumSamples(), length);
    // Sample i of the aligned output is compared with sample i + 22 of the delayed one. Stopping
    // at length - 22 keeps the second index within the buffer. Both come from the same processing,
    // so they must agree exactly.
    EXPECT_EQ(difference(oversampled.samples, raw.samples, 0, length - 22, 22), 0.0);

    // A sine repeats every 48 samples and would hide a shift by whole periods; a single sample has
    // one position only. Its height of 0.5 stays below full scale, where Hard changes nothing.
    juce::AudioBuffer<float> impulse(1, 4000);
    impulse.clear();
    impulse.setSample(0, 1000, 0.5f);
    write(at("impulse.wav"), impulse, 48000.0);
    for (const bool keep : {false, true})
    {
        SCOPED_TRACE(keep ? "kept" : "aligned");
        const juce::String output = keep ? "impulse-raw.wav" : "impulse-4x.wav";
        args = {"impulse.wav", output, "--set", "Oversampling=FIR 4X HQ"};
        args.addArray(plain);
        if (keep)
            args.add("--keep-latency");
        const auto audio = render(ruvex, args, output);
        // The impulse went in at 1000, so with the latency kept its peak is due at 1000 + 22.
        EXPECT_EQ(peakIndex(audio.samples), keep ? 1022 : 1000);
    }
}

// Host parameter values away from the defaults, normalised as a host sends
// them, and the same settings as the renderer takes them.
struct StateCase
{
    const Tool* tool;
    std::vector<std::pair<const char*, float>> hostValues;
    juce::StringArray settings;
};

std::vector<StateCase> stateCases()
{
    return {{&ruvex,
             {{"Drive", (6.5f + 24.0f) / 48.0f},
              {"LPF", (5000.0f - 20.0f) / 21980.0f},
              {"rb:Mode:Fifth", 1.0f},
              {"Oversampling", 1.0f / 3.0f}},
             {"Drive=6.5", "LPF=5000", "Mode=Fifth", "Oversampling=FIR 2X HQ"}},
            {&pelamo,
             {{"Tilt", (-3.5f + 10.0f) / 20.0f}, {"Oversampling", 2.0f / 3.0f}},
             {"Tilt=-3.5", "Oversampling=FIR 4X HQ"}}};
}

// The state a DAW keeps for the VST3 plug-in: the component's own chunk, as
// the built bundle gives it to JUCE's VST3 host after the values reached it.
juce::MemoryBlock vst3State(const StateCase& c)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, c.tool->vst3);
    // Exactly one plug-in is expected in the bundle; with none there would be no first element to
    // load, and with several it would be unclear which one is meant.
    if (found.size() != 1)
    {
        ADD_FAILURE() << "found " << found.size() << " plug-ins in " << c.tool->vst3;
        return {};
    }
    juce::String error;
    const auto plugin = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << "cannot load " << c.tool->vst3 << ": " << error;
        return {};
    }
    plugin->prepareToPlay(48000.0, 512);
    // Parameters are found by their displayed name, and a name that matches none is passed over
    // without a message. The plug-in then keeps its default, which shows later as a difference
    // between the renders.
    for (const auto& [name, value] : c.hostValues)
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName(100) == name)
                parameter->setValueNotifyingHost(value);
    // Input and output share this one buffer, so it needs as many channels as the larger of the
    // two sides.
    juce::AudioBuffer<float> block(
        std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
    block.clear();
    juce::MidiBuffer midi;
    // A VST3 processor receives parameter changes together with a process call. Without this block
    // of silence the component could still report its old values.
    plugin->processBlock(block, midi);
    plugin->releaseResources();
    juce::MemoryBlock hostState;
    plugin->getStateInformation(hostState);
    // JUCE's host wraps the plug-in's state in XML and puts the component's part in an element of
    // its own, as text in JUCE's form of base64. Only the decoded bytes of that element are what
    // the plug-in wrote.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                            static_cast<int>(hostState.getSize()));
    juce::MemoryBlock component;
    const auto* chunk = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    // The failure is recorded and the block is returned all the same; the caller still writes it
    // to a file and lets the renderer judge it.
    if (chunk == nullptr || !component.fromBase64Encoding(chunk->getAllSubText()))
        ADD_FAILURE() << "no component state from " << c.tool->vst3;
    return component;
}

// A state saved by the renderer and one kept by a DAW for the VST3 plug-in
// render the same samples as the settings given with --set.
TEST_F(RenderTest, StatesRenderAsTheSameSettingsGivenWithSet)
{
    write(at("in.wav"), sine(3000.0, 0.9f, 9600, 2, 48000.0), 48000.0);
    for (const auto& c : stateCases())
    {
        SCOPED_TRACE(c.tool->product);
        juce::StringArray args{"in.wav", "set.wav", "--overwrite"};
        for (const auto& setting : c.settings)
            args.addArray({"--set", setting});
        const auto set = render(*c.tool, args, "set.wav");
        // The settings must change the sound at all. Otherwise a renderer that ignored both the
        // settings and the state would pass the equality checks below.
        EXPECT_GT(difference(set.samples, read(at("in.wav")).samples), 1e-3);

        // Saving a state takes settings but no audio file. The second tool finds the files of the
        // first under the same names, which is why --overwrite is given throughout.
        args = {"--save-state", "saved.state", "--overwrite"};
        for (const auto& setting : c.settings)
            args.addArray({"--set", setting});
        ASSERT_EQ(run(*c.tool, args).exitCode, 0);
        const auto daw = vst3State(c);
        ASSERT_TRUE(at("daw.state").replaceWithData(daw.getData(), daw.getSize()));

        for (const char* state : {"saved.state", "daw.state"})
        {
            SCOPED_TRACE(state);
            const auto restored = render(
                *c.tool, {"in.wav", "state.wav", "--state", state, "--overwrite"}, "state.wav");
            // Exact equality is required: even a value slightly rounded in the state would change
            // some samples.
            EXPECT_EQ(difference(set.samples, restored.samples), 0.0);
        }
    }
}

// A state entry that is not a decimal number in the parameter's range is
// refused, as the plug-ins refuse it: the parameter keeps its value (here the
// default), the rest of the state loads, and the renderer names the entry.
TEST_F(RenderTest, StateEntriesOutsideTheirRangeKeepTheirValue)
{
    write(at("in.wav"), sine(3000.0, 0.9f, 4800, 2, 48000.0), 48000.0);
    const auto plain =
        render(ruvex, {"in.wav", "plain.wav", "--set", "LPF=5000"}, "plain.wav").samples;
    ASSERT_EQ(run(ruvex, {"--save-state", "saved.state", "--set", "Drive=6"}).exitCode, 0);
    const auto saved = bytesOf(at("saved.state"));
    const auto document =
        juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(document, nullptr);
    const std::string nines(1000000, '9');
    for (const std::string value : {"inf", "-inf", "nan", "infinity", "1e30", "-24.5", "24.000001",
                                    "0x1", " 1", "1 ", nines.c_str()})
    {
        SCOPED_TRACE(value.substr(0, 20));
        auto* drive = document->getChildByAttribute("id", "Drive");
        ASSERT_NE(drive, nullptr);
        drive->setAttribute("value", juce::String(value));
        document->getChildByAttribute("id", "LPF")->setAttribute("value", "5000");
        juce::MemoryBlock bad;
        juce::AudioProcessor::copyXmlToBinary(*document, bad);
        ASSERT_TRUE(at("bad.state").replaceWithData(bad.getData(), bad.getSize()));
        const auto result =
            run(ruvex, {"in.wav", "out.wav", "--state", "bad.state", "--overwrite"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "ruvex-render: '" + at("bad.state").getFullPathName().toStdString() +
                                  "' sets Drive to '" +
                                  juce::String(value).substring(0, 40).toStdString() +
                                  "', not a number from -24 to 24; it keeps its value\n");
        EXPECT_EQ(difference(plain, read(at("out.wav")).samples), 0.0);
    }
}

// Every refusal: a non-zero exit, one line that says why, and no file left
// behind, neither the output nor a temporary one; files already there stay.
TEST_F(RenderTest, RefusesBadInputLeavingNothingBehind)
{
    write(at("in.wav"), sine(1000.0, 0.5f, 4800, 2, 48000.0), 48000.0, Format::Wav, 16);
    write(at("loud.aiff"), sine(10000.0, 0.9f, 4800, 2, 48000.0), 48000.0, Format::Aiff, 16);
    write(at("exists.wav"), sine(1000.0, 0.1f, 100, 1, 48000.0), 48000.0);
    ASSERT_TRUE(at("text.wav").replaceWithText("not audio"));
    ASSERT_EQ(run(pelamo, {"--save-state", "pelamo.state"}).exitCode, 0);
    // Text JUCE's own XML reader reads past the end of, or never returns from.
    for (const auto& [name, hex] :
         {std::pair{"lead-byte.state", "56433221040000003c523eff"},
          std::pair{"reference.state", "56433221060000003c523e262378"},
          std::pair{"instruction.state", "564332210d0000003c523e3c3f783f3e613c2f523e"}})
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString(hex);
        ASSERT_TRUE(at(name).replaceWithData(bytes.getData(), bytes.getSize()));
    }
    ASSERT_TRUE(work.getChildFile("sub").createDirectory());
    ASSERT_TRUE(work.getChildFile("o.wav").createDirectory());
    // A link counts as there, whether it leads anywhere or not.
    ASSERT_EQ(::symlink("nowhere.wav", at("dangling.wav").getFullPathName().toRawUTF8()), 0);
    // A pipe with no writer, which would block a plain open, and more bytes
    // than a state can be.
    ASSERT_EQ(::mkfifo(at("pipe.state").getFullPathName().toRawUTF8(), 0600), 0);
    {
        juce::MemoryBlock big;
        ASSERT_TRUE(at("pelamo.state").loadFileAsData(big));
        big.append(std::string(2 << 20, ' ').data(), 2 << 20);
        ASSERT_TRUE(at("big.state").replaceWithData(big.getData(), big.getSize()));
    }
    const auto before = files();
    juce::MemoryBlock input;
    ASSERT_TRUE(at("in.wav").loadFileAsData(input));
    juce::MemoryBlock existing;
    ASSERT_TRUE(at("exists.wav").loadFileAsData(existing));

    struct Case
    {
        const Tool* tool;
        juce::StringArray args;
        const char* message;
    } cases[] = {
        {&ruvex, {"missing.wav", "out.wav"}, "no such file"},
        {&ruvex, {"text.wav", "out.wav"}, "is not a WAV, AIFF or FLAC file"},
        {&ruvex,
         {"in.wav", "out.wav", "--set", "Gain=1"},
         "unknown parameter 'Gain'; valid identifiers: Drive, LPF, LPF_enable, Bypass, UI_Scale, "
         "Theme, Oversampling, rb:Mode:Third_antialias"},
        {&ruvex, {"in.wav", "out.wav", "--set", "Drive=30"}, "out of range: -24 to 24"},
        {&ruvex, {"in.wav", "out.wav", "--set", "Drive=loud"}, "is not a decimal number"},
        {&pelamo, {"in.wav", "out.wav", "--set", "Tilt=0x8"}, "'0x8' of Tilt is not a decimal"},
        {&pelamo, {"in.wav", "out.wav", "--set", "Tilt=0x10"}, "'0x10' of Tilt is not a decimal"},
        {&pelamo, {"in.wav", "out.wav", "--set", "Tilt=inf"}, "'inf' of Tilt is not a decimal"},
        {&pelamo, {"in.wav", "out.wav", "--set", "Tilt=nan"}, "'nan' of Tilt is not a decimal"},
        {&pelamo, {"in.wav", "out.wav", "--set", "Tilt=1e400"}, "'1e400' of Tilt is not a"},
        {&ruvex, {"in.wav", "out.wav", "--set", "LPF_enable=maybe"}, "is not on/off"},
        {&ruvex, {"in.wav", "out.wav", "--set", "Oversampling=16x"}, "unknown choice '16x'"},
        {&ruvex, {"in.wav", "out.wav", "--set", "Mode=6"}, "unknown choice '6' for Mode"},
        {&ruvex, {"in.wav", "out.wav", "--state", "pelamo.state"}, "is a state of 'Pelamo'"},
        {&ruvex, {"in.wav", "out.wav", "--state", "in.wav"}, "is not a saved plug-in state"},
        {&ruvex,
         {"in.wav", "out.wav", "--state", "lead-byte.state"},
         "is not a saved plug-in state"},
        {&pelamo,
         {"in.wav", "out.wav", "--state", "reference.state"},
         "is not a saved plug-in state"},
        {&ruvex,
         {"in.wav", "out.wav", "--state", "instruction.state"},
         "is a state of 'R', not of Ruvex"},
        {&ruvex, {"in.wav", "out.wav", "--state", "/dev/zero"}, "not a regular file"},
        {&ruvex, {"in.wav", "out.wav", "--state", "pipe.state"}, "not a regular file"},
        {&ruvex, {"in.wav", "out.wav", "--state", "sub"}, "not a regular file"},
        {&ruvex, {"in.wav", "out.wav", "--state", "none.state"}, "No such file"},
        {&pelamo, {"in.wav", "out.wav", "--state", "big.state"}, "larger than a state can be"},
        {&pelamo, {"in.wav", "sub/../in.wav"}, "is the input file"},
        {&pelamo, {"in.wav", "exists.wav"}, "exists; use --overwrite"},
        {&pelamo, {"in.wav", "dangling.wav"}, "'dangling.wav' exists; use --overwrite"},
        {&pelamo, {"--save-state", "dangling.wav"}, "'dangling.wav' exists; use --overwrite"},
        // The path given is the one written, or none.
        {&pelamo, {"in.wav", ""}, "the output's name is empty"},
        {&pelamo, {"--save-state", ""}, "the output's name is empty"},
        {&pelamo, {"in.wav", "."}, "'.' names a folder; the output needs a file name"},
        {&pelamo, {"in.wav", "..", "--overwrite"}, "'..' names a folder"},
        {&pelamo, {"in.wav", "new/"}, "'new/' names a folder"},
        {&pelamo, {"in.wav", "sub/."}, "'sub/.' names a folder"},
        {&pelamo, {"--save-state", "sub/"}, "'sub/' names a folder"},
        {&pelamo, {"in.wav", "sub", "--overwrite"}, "'sub' is a folder"},
        {&pelamo, {"in.wav", "o.wav"}, "'o.wav' is a folder"},
        {&pelamo, {"--save-state", "o.wav", "--overwrite"}, "'o.wav' is a folder"},
        {&pelamo, {"in.wav", "missing/out.wav"}, "no folder 'missing/'"},
        {&pelamo, {"in.wav", "out.aifc"}, "cannot write '.aifc' files"},
        {&pelamo, {"in.wav", "out.mp3"}, "cannot write '.mp3' files"},
        {&pelamo,
         {"in.wav", "out.flac", "--float"},
         "--float writes WAV; 'out.flac' asks for FLAC"},
        {&pelamo, {"loud.aiff", "out.aiff", "--float"}, "--float writes WAV; 'out.aiff' asks for"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto result = run(*c.tool, c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(files(), before);
    }
    juce::MemoryBlock inputAfter;
    ASSERT_TRUE(at("in.wav").loadFileAsData(inputAfter));
    EXPECT_EQ(inputAfter, input);
    juce::MemoryBlock existingAfter;
    ASSERT_TRUE(at("exists.wav").loadFileAsData(existingAfter));
    EXPECT_EQ(existingAfter, existing);
}

namespace
{

// Where a chunk's body starts, found by its name.
size_t bodyOf(const juce::MemoryBlock& block, const char* name)
{
    // WAV and AIFF chunks begin with a four-letter name and a four-byte size, so the body starts 8
    // bytes after the name and the size field sits at body - 4. The first match in the file
    // counts.
    const auto* bytes = static_cast<const char*>(block.getData());
    const std::string all(bytes, block.getSize());
    const auto at = all.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    return at + 8;
}

// Low byte first, as WAV headers store their numbers: 0xfff0 is written as f0 ff.
void putLittle16(juce::MemoryBlock& block, size_t at, uint16_t value)
{
    block[at] = static_cast<char>(value & 0xff);
    block[at + 1] = static_cast<char>(value >> 8);
}

// High byte first, as AIFF headers store their numbers, in the lowest `bytes` bytes of the value:
// 64 in two bytes is written as 00 40. The caller has to keep the range within the block.
void putBig(juce::MemoryBlock& block, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        block[at + static_cast<size_t>(i)] =
            static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xff);
}

} // namespace

// Only a regular file is replaced, with --overwrite or not: a device, a
// FIFO, a socket or a folder, or a link to one, is refused with its kind and
// stays as it was. A link that leads to a regular file or nowhere is
// replaced with --overwrite, not what it leads to.
TEST_F(RenderTest, WritesOnlyOverARegularFile)
{
    write(at("in.wav"), sine(1000.0, 0.5f, 4800, 2, 48000.0), 48000.0, Format::Wav, 16);
    const auto path = [this](const char* name) { return at(name).getFullPathName(); };
    // /dev/null's numbers, in a folder of our own.
    const bool madeDevice = ::mknod(path("device").toRawUTF8(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    ASSERT_EQ(::mkfifo(path("fifo").toRawUTF8(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const auto socketPath = path("socket").toStdString();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(listening);
    ASSERT_TRUE(at("folder").createDirectory());
    for (const char* target : {"device", "fifo", "socket", "folder"})
        ASSERT_EQ(::symlink(target, path((std::string("to-") + target).c_str()).toRawUTF8()), 0);

    const auto kindOf = [&](const char* name)
    {
        struct stat about = {};
        return ::lstat(path(name).toRawUTF8(), &about) == 0 ? about.st_mode & S_IFMT : 0u;
    };
    struct Case
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"device", "'device' is a character device"},
        {"fifo", "'fifo' is a FIFO"},
        {"socket", "'socket' is a socket"},
        {"folder", "'folder' is a folder"},
        {"to-device", "'to-device' is a link to a character device"},
        {"to-fifo", "'to-fifo' is a link to a FIFO"},
        {"to-socket", "'to-socket' is a link to a socket"},
        {"to-folder", "'to-folder' is a link to a folder"},
    };
    const auto before = files();
    for (const auto& c : cases)
    {
        if (!madeDevice && juce::String(c.name).endsWith("device"))
            continue;
        const auto kind = kindOf(c.name);
        for (const auto& args : {juce::StringArray{"in.wav", c.name, "--overwrite"},
                                 juce::StringArray{"--save-state", c.name, "--overwrite"},
                                 juce::StringArray{"in.wav", c.name}})
        {
            SCOPED_TRACE(args.joinIntoString(" "));
            const auto result = run(pelamo, args);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "pelamo-render: " + std::string(c.message) +
                                      "; only a regular file is replaced\n");
            EXPECT_EQ(kindOf(c.name), kind);
            EXPECT_EQ(files(), before);
        }
    }

    // The link is replaced by the new file; what it led to stays, or stays away.
    write(at("kept.wav"), sine(1000.0, 0.1f, 100, 1, 48000.0), 48000.0);
    const auto kept = bytesOf(at("kept.wav"));
    ASSERT_EQ(::symlink("kept.wav", path("to-kept.wav").toRawUTF8()), 0);
    ASSERT_EQ(::symlink("nowhere.wav", path("dangling.wav").toRawUTF8()), 0);
    ASSERT_EQ(::symlink("kept.wav", path("to-kept.state").toRawUTF8()), 0);
    for (const auto& args : {juce::StringArray{"in.wav", "to-kept.wav", "--overwrite"},
                             juce::StringArray{"in.wav", "dangling.wav", "--overwrite"},
                             juce::StringArray{"--save-state", "to-kept.state", "--overwrite"}})
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto result = run(pelamo, args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(kindOf(args[1].toRawUTF8()), S_IFREG);
    }
    EXPECT_EQ(read(at("to-kept.wav")).samples.getNumSamples(), 4800);
    EXPECT_EQ(read(at("dangling.wav")).samples.getNumSamples(), 4800);
    EXPECT_EQ(bytesOf(at("kept.wav")), kept);
    EXPECT_FALSE(at("nowhere.wav").exists());
    if (!madeDevice)
        GTEST_SKIP() << "cannot make a device node here (needs CAP_MKNOD); its cases were not run";
}

// Files whose headers claim more than they hold, that end inside their
// headers, have damaged frames or hold depths JUCE reads as silence: each is
// refused, before anything is written, with its cause.
TEST_F(RenderTest, RefusesDamagedShortAndUnreadableInputs)
{
    const auto signal = sine(1000.0, 0.5f, 48000, 2, 48000.0);
    write(at("wav.wav"), signal, 48000.0, Format::Wav, 16);
    write(at("aiff.aiff"), signal, 48000.0, Format::Aiff, 16);
    write(at("flac.flac"), signal, 48000.0, Format::Flac, 16);
    const auto wav = bytesOf(at("wav.wav"));
    const auto aiff = bytesOf(at("aiff.aiff"));
    const auto flac = bytesOf(at("flac.flac"));
    // Positions within the undamaged files. They hold for every case, because each case starts
    // from a fresh copy.
    const size_t fmt = bodyOf(wav, "fmt ");
    const size_t data = bodyOf(wav, "data");
    const size_t comm = bodyOf(aiff, "COMM");

    // The expected figures follow from the header. A frame of 16-bit stereo takes 4 bytes, so a
    // claimed size of 0xfffffff0 bytes is 1073741820 frames, and 3 bytes missing from 192000 leave
    // 47999 whole ones. In the format chunk the code is at 0, the channels at 2 and the bit depth
    // at 14; in COMM the frame count is at 2 and the depth at 6. In FLAC, the low half of byte 21
    // holds the top 4 of the 36 bits of the sample count, which gives 15 * 2^32 + 48000.
    struct Case
    {
        const char* name;
        // Changes the bytes of one file in place and may also shorten them.
        std::function<void(juce::MemoryBlock&)> damage;
        const juce::MemoryBlock* from;
        const char* message;
    } cases[] = {
        {"claims-4-gib.wav",
         [&](auto& b) { putLittle16(b, data - 4, 0xfff0), putLittle16(b, data - 2, 0xffff); }, &wav,
         "claims 1073741820 frames but holds 48000"},
        {"header-only.wav", [&](auto& b) { b.setSize(data); }, &wav,
         "claims 48000 frames but holds 0"},
        {"cut.wav", [&](auto& b) { b.setSize(b.getSize() - 3); }, &wav,
         "claims 48000 frames but holds 47999"},
        {"no-format.wav", [&](auto& b) { b.setSize(fmt + 4); }, &wav,
         "ends inside its format chunk"},
        {"12-bit.wav", [&](auto& b) { putLittle16(b, fmt + 14, 12); }, &wav,
         "has 12-bit integer samples"},
        {"7-bit.wav", [&](auto& b) { putLittle16(b, fmt + 14, 7); }, &wav,
         "has 7-bit integer samples"},
        {"many-channels.wav", [&](auto& b) { putLittle16(b, fmt + 2, 0xffff); }, &wav,
         "has 65535 channels"},
        {"adpcm.wav", [&](auto& b) { putLittle16(b, fmt, 2); }, &wav, "is a compressed WAV"},
        {"claims-4-gib.aiff", [&](auto& b) { putBig(b, comm + 2, 0xfffffff0, 4); }, &aiff,
         "claims 4294967280 frames but holds 48000"},
        {"truncated.aiff", [&](auto& b) { b.setSize(30); }, &aiff, "ends inside its common chunk"},
        {"0-bit.aiff", [&](auto& b) { putBig(b, comm + 6, 0, 2); }, &aiff,
         "has 0-bit integer samples"},
        {"64-bit.aiff", [&](auto& b) { putBig(b, comm + 6, 64, 2); }, &aiff,
         "has 64-bit integer samples"},
        {"half.flac", [&](auto& b) { b.setSize(b.getSize() / 2); }, &flac, "is damaged"},
        {"claims-2^36.flac", [&](auto& b) { b[21] = static_cast<char>(b[21] | 0x0f); }, &flac,
         "ends after 48000 frames but claims 64424557440"},
        {"damaged.flac",
         [&](auto& b)
         {
             // The exclusive or with a non-zero value changes each of these 64 bytes whatever it
             // held, and the middle of the file lies among the audio frames, so the header stays
             // readable and the fault shows only in decoding.
             for (size_t i = b.getSize() / 2; i < b.getSize() / 2 + 64; ++i)
                 b[i] = static_cast<char>(b[i] ^ 0x5a);
         },
         &flac, "is damaged"},
    };
    for (const auto& c : cases)
    {
        // A copy, so the damage of one case does not reach the next.
        auto bytes = *c.from;
        c.damage(bytes);
        ASSERT_TRUE(at(c.name).replaceWithData(bytes.getData(), bytes.getSize()));
    }
    // Nobody writes to this pipe, so a tool that simply opened it for reading would hang until the
    // timeout. It is created before the snapshot, like the damaged files.
    ASSERT_EQ(::mkfifo(at("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = files();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = run(ruvex, {c.name, "out.wav"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(files(), before);
    }
    const auto pipe = run(ruvex, {"pipe.wav", "out.wav"});
    EXPECT_NE(pipe.err.find("not a regular file"), std::string::npos) << pipe.err;
    EXPECT_EQ(files(), before);
}

// Samples that are not numbers play as the effect plays them; the summary
// counts them apart and its figures stay numbers.
TEST_F(RenderTest, SummaryStaysFiniteForNonFiniteInput)
{
    // The first three values are not finite and make up the count of 3 in the summary. The largest
    // float is finite and not counted, but its square does not fit a float, so it tests the RMS
    // sum.
    auto signal = sine(1000.0, 0.5f, 4800, 2, 48000.0);
    signal.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
    signal.setSample(1, 20, std::numeric_limits<float>::infinity());
    signal.setSample(0, 30, -std::numeric_limits<float>::infinity());
    signal.setSample(1, 40, std::numeric_limits<float>::max());
    // The default of 32-bit float is needed here, since an integer format could not hold these
    // values.
    write(at("odd.wav"), signal, 48000.0);
    for (const auto* tool : {&ruvex, &pelamo})
    {
        const auto output = juce::String(tool->product) + ".wav";
        const auto result = run(*tool, {"odd.wav", output});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.find("nan"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("(3 samples not finite)"), std::string::npos) << result.out;
        const auto audio = read(at(output));
        // The bad samples must not reach the output, neither directly nor through filters that
        // carry them on to later samples.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.samples.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(audio.samples.getSample(ch, i))) << tool->product;
    }
}

// An output JUCE's writers would describe with a wrapped size is refused
// before rendering; the input is a sparse file, which takes no disk space.
TEST_F(RenderTest, RefusesOutputsWhoseSizeTheHeaderCannotHold)
{
    write(at("short.wav"), sine(1000.0, 0.5f, 16, 1, 48000.0), 48000.0);
    write(at("short.aiff"), sine(1000.0, 0.5f, 16, 1, 48000.0), 48000.0, Format::Aiff, 16);
    // Both sizes lie just below 2^32, so the 32-bit fields of the input can still hold them and
    // the input itself is consistent. The refusal then concerns the output to be written.
    struct Case
    {
        const char* name;
        uint64_t dataBytes;
        const char* message;
    } cases[] = {
        {"short.wav", (uint64_t{1} << 32) - 64, "which a WAV 32-bit float file cannot describe"},
        {"short.aiff", (uint64_t{1} << 32) - 512, "which a AIFF 16-bit file cannot describe"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = bytesOf(at(c.name));
        const bool isWav = juce::String(c.name).endsWith("wav");
        // SSND begins with 8 bytes of its own, an offset and a block size, before the samples.
        // That is why 8 is added to its chunk size and to the length of the header kept below.
        const size_t body = bodyOf(bytes, isWav ? "data" : "SSND");
        // The size is patched directly before the chunk body, lowest byte first for WAV. AIFF also
        // states the number of frames, which for 16-bit mono is half the number of bytes, and the
        // two must agree or the input would be refused for another reason.
        if (isWav)
            for (int i = 0; i < 4; ++i)
                bytes[body - 4 + static_cast<size_t>(i)] =
                    static_cast<char>((c.dataBytes >> (8 * i)) & 0xff);
        else
        {
            putBig(bytes, bodyOf(bytes, "COMM") + 2, static_cast<uint32_t>(c.dataBytes / 2), 4);
            putBig(bytes, body - 4, static_cast<uint32_t>(c.dataBytes + 8), 4);
        }
        const auto big = at(juce::String("big-") + c.name);
        // Only the part before the first sample is written out.
        ASSERT_TRUE(big.replaceWithData(bytes.getData(), body + (isWav ? 0 : 8)));
        // Extending the file to its claimed length leaves a hole that reads as zeros, so the
        // header's claim is true and nearly 4 GiB of samples exist without being stored.
        ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(),
                             static_cast<off_t>(body + (isWav ? 0 : 8) + c.dataBytes)),
                  0);
        const auto result = run(ruvex, {big.getFileName(), juce::String("out-") + c.name});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        big.deleteFile();
    }
}

// A render needs about its output's size free: it writes the output's format
// once, beside the target. On a disk of 1.5 times the output's size it
// renders the same bytes as elsewhere, a WAV that turns float on its peaks
// too; on one of half that size it fails with the cause and leaves nothing.
TEST_F(RenderTest, RendersOnADiskOfItsOutputsSizeAndFailsCleanOnASmallerOne)
{
    // Tilt +10 takes the 10 kHz sine past full scale.
    write(at("16-bit.wav"), sine(1000.0, 0.5f, 48000, 2, 48000.0), 48000.0, Format::Wav, 16);
    write(at("loud.wav"), sine(10000.0, 0.9f, 48000, 2, 48000.0), 48000.0, Format::Wav, 16);
    write(at("24-bit.wav"), sine(1000.0, 0.5f, 48000, 2, 48000.0), 48000.0, Format::Wav, 24);
    struct Case
    {
        const char* input;
        const char* output;
        const char* tilt;
        double diskPerOutput;
    } cases[] = {
        {"16-bit.wav", "out.wav", "Tilt=2", 1.5},  {"16-bit.wav", "out.wav", "Tilt=2", 0.5},
        {"loud.wav", "out.wav", "Tilt=10", 1.5},   {"24-bit.wav", "out.flac", "Tilt=2", 1.5},
        {"24-bit.wav", "out.aiff", "Tilt=2", 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.input) + " " + c.output + " " + juce::String(c.diskPerOutput));
        const auto free = at(c.output);
        ASSERT_EQ(run(pelamo, {c.input, c.output, "--set", c.tilt, "--overwrite"}).exitCode, 0);
        const auto expected = bytesOf(free);
        const auto disk = root.getChildFile("small");
        ASSERT_TRUE(disk.createDirectory());
        const auto kib = static_cast<int64_t>(
            std::ceil(static_cast<double>(expected.getSize()) * c.diskPerOutput / 1024.0));
        const auto mount = "mount -t tmpfs -o size=" + juce::String(kib) + "k tmpfs " +
                           shellQuoted(disk.getFullPathName()) + " 2>/dev/null";
        if (std::system(mount.toRawUTF8()) != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
        struct Unmount
        {
            juce::String command;
            // A failed unmount leaves a folder the temporary directory's
            // owner removes; nothing more can be done about it here.
            ~Unmount() { [[maybe_unused]] const int status = std::system(command.toRawUTF8()); }
        } unmount{"umount " + shellQuoted(disk.getFullPathName())};
        const auto target = disk.getChildFile(c.output);
        const auto result = run(pelamo, {c.input, target.getFullPathName(), "--set", c.tilt});
        const auto left = disk.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                              juce::File::FollowSymlinks::no);
        if (c.diskPerOutput > 1.0)
        {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(left.size(), 1);
            EXPECT_EQ(bytesOf(target), expected);
        }
        else
        {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
            EXPECT_TRUE(left.isEmpty());
        }
    }
}

TEST_F(RenderTest, ListsEveryParameterWithItsRangeAndChoices)
{
    struct Case
    {
        const Tool* tool;
        // Beginnings or parts of lines, so an entry such as the UI_Scale one checks the name, its
        // column and the first choice without fixing the rest.
        std::vector<const char*> lines;
    } cases[] = {
        {&ruvex,
         {"Drive                    -24 to 24 dB, default 0 dB",
          "LPF                      20 to 22000 Hz, default 22000 Hz",
          "LPF_enable               on/off, default on", "Bypass                   on/off",
          "Oversampling             choice: disable, FIR 2X HQ, FIR 4X HQ, FIR 8X HQ; default "
          "disable",
          "UI_Scale                 choice: 50%", "Theme                    choice: Light, Dark",
          "rb:Mode:Alt1             on/off",
          "Mode                     choice: Third antialias, Fifth antialias, Third, Fifth, Hard, "
          "Alt1; default Third antialias"}},
        {&pelamo,
         {"Tilt                     -10 to 10 dB/dec, default 0 dB/dec",
          "Bypass                   on/off, default off", "Oversampling             choice:"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tool->product);
        const auto result = run(*c.tool, {"--list"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const char* line : c.lines)
            EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
}

// The whole list, as hosts and saved projects know the parameters: every
// identifier in host order, with its kind, range, default and unit.
TEST_F(RenderTest, ListIsExactlyTheHostParametersInHostOrder)
{
    // The two tools have these three parameters in common. Ruvex has its mode switches after them,
    // while in Pelamo they end the list.
    const std::string settings =
        "  UI_Scale                 choice: 50%, 75%, 100%, 125%, 150%, 175%, 200%; default 100%\n"
        "  Theme                    choice: Light, Dark; default Light\n"
        "  Oversampling             choice: disable, FIR 2X HQ, FIR 4X HQ, FIR 8X HQ; default "
        "disable\n";
    // The text is compared as a whole, so an added, missing or moved parameter fails as much as a
    // changed range. Mode stands last and is no parameter of its own: as its line says, it sets
    // the six switches above it.
    const struct
    {
        const Tool* tool;
        std::string list;
    } cases[] = {
        {&ruvex, "Ruvex parameters (--set ID=VALUE):\n"
                 "  Drive                    -24 to 24 dB, default 0 dB\n"
                 "  LPF                      20 to 22000 Hz, default 22000 Hz\n"
                 "  LPF_enable               on/off, default on\n"
                 "  Bypass                   on/off, default off\n" +
                     settings +
                     "  rb:Mode:Third_antialias  on/off, default off\n"
                     "  rb:Mode:Fifth_antialias  on/off, default off\n"
                     "  rb:Mode:Third            on/off, default off\n"
                     "  rb:Mode:Fifth            on/off, default off\n"
                     "  rb:Mode:Hard             on/off, default off\n"
                     "  rb:Mode:Alt1             on/off, default off\n"
                     "  Mode                     choice: Third antialias, Fifth antialias, Third, "
                     "Fifth, Hard, Alt1; default Third antialias (sets the "
                     "rb:Mode:Third_antialias, rb:Mode:Fifth_antialias, rb:Mode:Third, "
                     "rb:Mode:Fifth, rb:Mode:Hard, rb:Mode:Alt1 switches)\n"},
        {&pelamo, "Pelamo parameters (--set ID=VALUE):\n"
                  "  Tilt                     -10 to 10 dB/dec, default 0 dB/dec\n"
                  "  Bypass                   on/off, default off\n" +
                      settings},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tool->product);
        const auto result = run(*c.tool, {"--list"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.list);
        // Listing must not print anything on the error stream, such as a warning from loading the
        // effect.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RenderTest, DemoRendersEachOfItsSettings)
{
    // `outputs` are the names the tool gives its files by itself; the test passes only the folder.
    struct Case
    {
        const Tool* tool;
        std::vector<const char*> outputs;
    } cases[] = {
        {&ruvex, {"ruvex-hard-12dB.wav", "ruvex-third-antialias-6dB-4x.wav"}},
        {&pelamo, {"pelamo-tilt+6.wav", "pelamo-tilt-6.wav"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tool->product);
        // The folder does not exist beforehand, so the tool has to create it. Being relative, it
        // ends up in the work folder and goes with it.
        const auto result = run(*c.tool, {"--demo", "demo"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto input = read(at("demo/demo-input.wav"));
        // Four seconds at 48 kHz, 192000 samples in each channel.
        EXPECT_EQ(input.samples.getNumSamples(), 4 * 48000);
        EXPECT_EQ(input.samples.getNumChannels(), 2);
        for (const char* output : c.outputs)
        {
            EXPECT_NE(result.out.find(std::string("-> ") + output), std::string::npos)
                << result.out;
            const auto audio = read(at("demo").getChildFile(output));
            EXPECT_EQ(audio.samples.getNumSamples(), input.samples.getNumSamples());
            // Each rendering must differ from the input by more than 0.01 somewhere, which rules
            // out a plain copy under a new name.
            EXPECT_GT(difference(input.samples, audio.samples), 1e-2);
        }
    }
}

} // namespace
