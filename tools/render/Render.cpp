/*
 * Turns the command line into one run: the parsed options configure a Session, which holds the
 * processor, and a Renderer feeds an audio file through it in blocks. Each file written goes first
 * to a PendingFile beside its target and is renamed into place once complete, so a failure while
 * writing leaves the file already there as it was. A render is first stored as 32-bit float,
 * because its peak decides whether the wanted integer format can hold it; after that it is either
 * renamed or converted. Errors travel as exceptions to main, which turns them into a message and
 * an exit status.
 */
#include "PluginProcessor.h"
#include "StateDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Renders audio files offline through the product's own processor, as a host
// would play them: the same parameters, state and latency as the plug-in.
namespace
{

// The processor is prepared for this many frames, so a block may be shorter but not longer.
constexpr int blockSize = 512;
// Both limits are also written out as text in the error message of render and in the help, which
// must change with them.
constexpr double lowestRate = 8000.0;
constexpr double highestRate = 384000.0;

const juce::String productName = ProductEffect::NAME;
// Built from productName, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const juce::String toolName = productName.toLowerCase() + "-render";

// An error with a message for the user; main prints it and exits with status 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// An error in how the command was written. It has its own type so that main can add a hint at the
// help and exit with status 2.
struct UsageFailure : Failure
{
    using Failure::Failure;
};

// Being noreturn lets a function that yields a value, such as choiceIndex, end in a call to it
// without a return statement.
[[noreturn]] void fail(const juce::String& message)
{
    throw Failure(message.toStdString());
}

[[noreturn]] void usageFail(const juce::String& message)
{
    throw UsageFailure(message.toStdString());
}

juce::String quoted(const juce::String& text)
{
    return "'" + text + "'";
}

juce::String quoted(const juce::File& file)
{
    return quoted(file.getFullPathName());
}

juce::String number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Converts a linear level, where 1.0 is full scale: 0.5 gives -6.02 dBFS and 2.0 gives +6.02 dBFS.
juce::String dbfs(double level)
{
    // Silence has no logarithm, so it is answered before log10 is reached.
    if (level <= 0.0)
        return "-inf dBFS";
    const double db = 20.0 * std::log10(level);
    return (db > 0.0 ? "+" : "") + juce::String(db, 2) + " dBFS";
}

// Temporary files that a signal must not leave behind: a render interrupted
// by the user removes them before the process ends.
class InterruptCleanup
{
public:
    // Has to run before the first PendingFile is made, or a signal in between would end the
    // process with the file still there.
    static void install()
    {
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, handle);
    }

    static void add(const juce::File& file)
    {
        // Takes the first free slot; an empty first character marks a slot as free. When all slots
        // are taken the file is not recorded.
        for (auto& slot : paths)
            if (slot[0] == '\0')
            {
                const auto path = file.getFullPathName().toStdString();
                // The copy stops one short of the slot's size, so the last byte stays zero and the
                // path is terminated for unlink.
                std::strncpy(slot.data(), path.c_str(), slot.size() - 1);
                return;
            }
    }

    static void remove(const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        for (auto& slot : paths)
            if (path == slot.data())
                slot[0] = '\0';
    }

private:
    // Fixed storage rather than strings, because the handler may interrupt the program anywhere,
    // even inside the allocator, and must not touch the heap. At most two slots are in use at once
    // here: the float render and the file converted from it.
    static inline std::array<std::array<char, 4096>, 4> paths{};

    static void handle(int signal)
    {
        for (auto& slot : paths)
            if (slot[0] != '\0')
                ::unlink(slot.data());
        // With the default action restored, raising the signal again ends the process by that
        // signal, so the calling shell sees an interrupted command and not a normal exit.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
};

// A file written beside its target under a hidden name and moved over the
// target in one rename once it is complete; removed when dropped unfinished.
class PendingFile
{
public:
    // Chooses the temporary name without creating the file. The name is registered before open
    // creates anything, so there is no moment at which a signal finds an unrecorded file;
    // unlinking a name that does not exist yet merely fails.
    explicit PendingFile(const juce::File& target)
        : temporary(target, juce::TemporaryFile::useHiddenFile)
    {
        InterruptCleanup::add(temporary.getFile());
    }

    // This body runs before the member is destroyed: the path leaves the signal list, then the
    // TemporaryFile deletes its file. After a commit the rename has left nothing under that name
    // to delete.
    ~PendingFile() { InterruptCleanup::remove(temporary.getFile()); }

    const juce::File& file() const { return temporary.getFile(); }

    // The caller owns the stream and must destroy it before commit, so that buffered data reaches
    // the file before it gets its final name.
    std::unique_ptr<juce::FileOutputStream> open() const
    {
        auto stream = std::make_unique<juce::FileOutputStream>(file());
        if (!stream->openedOk())
            fail("cannot write " + quoted(file()) + ": " + stream->getStatus().getErrorMessage());
        return stream;
    }

    // The target may differ from the one given to the constructor, as when a render ends up with
    // another extension. It must lie on the same file system, since a rename cannot cross to
    // another; a file already there is replaced in one step.
    void commit(const juce::File& target) const
    {
        std::error_code error;
        std::filesystem::rename(file().getFullPathName().toStdString(),
                                target.getFullPathName().toStdString(), error);
        if (error)
            fail("cannot move the finished file to " + quoted(target) + ": " + error.message());
    }

private:
    juce::TemporaryFile temporary;
};

// The command line as given, not yet checked against the parameters or the disk. An empty string
// means that the option was absent.
struct Options
{
    juce::StringArray positional;
    // The ID=VALUE texts in command-line order, which matters because a later one overrides an
    // earlier one for the same parameter.
    juce::StringArray settings;
    juce::String state;
    juce::String saveState;
    juce::String demo;
    bool asFloat = false;
    bool keepLatency = false;
    bool overwrite = false;
    bool list = false;
    bool help = false;
};

// Walks the arguments once. An option that takes one value keeps the last one given, while --set
// collects them all. Whether the options make sense together is left to run.
Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8(argv[i]);
        // Takes the next argument and moves the loop's index past it, so that it is not read as an
        // option itself. It is taken whatever it looks like, so a value may begin with a dash.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                usageFail(arg + " needs a value");
            return juce::String::fromUTF8(argv[++i]);
        };
        if (arg == "--set")
            options.settings.add(value());
        else if (arg == "--state")
            options.state = value();
        else if (arg == "--save-state")
            options.saveState = value();
        else if (arg == "--demo")
            options.demo = value();
        else if (arg == "--float")
            options.asFloat = true;
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg.startsWith("-") && arg != "-")
            usageFail("unknown option " + quoted(arg));
        else
            options.positional.add(arg);
    }
    return options;
}

void printHelp()
{
    std::cout
        << "Usage: " << toolName << " INPUT OUTPUT [options]\n"
        << "       " << toolName << " --save-state FILE [--state FILE] [--set ID=VALUE ...]\n"
        << "       " << toolName << " --demo DIR\n"
        << "       " << toolName << " --list\n\n"
        << "Renders a WAV, AIFF or FLAC file (mono or stereo, 8 kHz to 384 kHz) through "
        << productName
        << ".\nThe output has the input's format, channels, rate and bit depth; "
           "it is written\nas 32-bit float WAV when that format cannot hold it (a peak above "
           "full scale,\nfloat samples) or when asked.\n\n"
        << "Options:\n"
           "  --set ID=VALUE     set a parameter (see --list): a number in its units, a choice\n"
           "                     text or index, on/off for a switch; repeatable, in order\n"
           "  --state FILE       load a state saved by the plug-in, before any --set\n"
           "  --save-state FILE  save the state after the --set options\n"
           "  --float            write 32-bit float WAV\n"
           "  --keep-latency     keep the processor's delay instead of aligning the output\n"
           "  --overwrite        replace existing output files\n"
           "  --demo DIR         write a generated signal to DIR/demo-input.wav and render it\n"
           "                     through a few settings into DIR, replacing earlier demo files\n"
           "  --list             list the parameters\n"
           "  --help             show this help\n";
}

// The product's processor and the names by which its parameters are set.
class Session
{
public:
    ZelPluginAudioProcessor processor;

    // Builds the lookup tables once from the effect's own specifications, so the names accepted by
    // --set follow the product.
    Session()
    {
        for (const auto& spec : processor.effect.radioSpecs)
        {
            // An entry without a name has nothing by which --set could address it.
            if (spec.name.empty())
                continue;
            Radio radio{juce::String::fromUTF8(ZelFx::plainId(spec.name).c_str()),
                        {},
                        {},
                        spec.defaultIndex};
            for (const auto& option : spec.options)
            {
                radio.options.add(juce::String::fromUTF8(option.c_str()));
                // One switch parameter per option, added in step with options: toggles[i] is the
                // switch of options[i]. The loop in apply relies on the two lists having the same
                // order.
                radio.toggles.add(
                    juce::String::fromUTF8(ZelFx::mangleName("rb", spec.name, option).c_str()));
            }
            radios.push_back(radio);
        }
        // Units are used for display only, by describe; a parameter without an entry is shown
        // without a unit.
        for (const auto& spec : processor.effect.knobSpecs)
            units.set(juce::String::fromUTF8(ZelFx::plainId(spec.name).c_str()),
                      juce::String::fromUTF8(spec.unit.c_str()).trim());
    }

    void list() const
    {
        std::cout << productName << " parameters (--set ID=VALUE):\n";
        for (const auto* parameter : rangedParameters())
            printEntry(parameter->getParameterID(), describe(*parameter));
        for (const auto& radio : radios)
            printEntry(radio.id, "choice: " + radio.options.joinIntoString(", ") + "; default " +
                                     radio.options[radio.defaultIndex] + " (sets the " +
                                     radio.toggles.joinIntoString(", ") + " switches)");
    }

    // Checks the file fully before handing it over, because setStateInformation returns nothing
    // and could not report a file it did not accept.
    void loadState(const juce::File& file)
    {
        juce::MemoryBlock data;
        if (!file.existsAsFile() || !file.loadFileAsData(data))
            fail("cannot read state file " + quoted(file));
        // The plug-in's state is XML behind a magic number and its length.
        constexpr uint32_t magic = 0x21324356;
        const auto* bytes = static_cast<const uint8_t*>(data.getData());
        const auto size = data.getSize();
        // The size is tested first, so the eight header bytes exist before they are read. The
        // stored length may be smaller than what follows the header but not larger: a file of 108
        // bytes may announce at most 100. The upper limit keeps the size within the int that
        // setStateInformation takes.
        const bool framed = size > 8 && size < static_cast<size_t>(INT32_MAX) &&
                            juce::ByteOrder::littleEndianInt(bytes) == magic &&
                            juce::ByteOrder::littleEndianInt(bytes + 4) <= size - 8;
        const auto xml = framed ? ZelFx::readStateDocument(bytes, size) : nullptr;
        if (xml == nullptr)
            fail(quoted(file) + " is not a saved plug-in state");
        const auto type = processor.parameters.state.getType().toString();
        // The root tag names the kind of state, so a well-formed state of another plug-in is
        // refused here by name.
        if (!xml->getTagName().equalsIgnoreCase(type))
            fail(quoted(file) + " is a state of " + quoted(xml->getTagName()) + ", not of " +
                 productName);
        // The parsed document served only for the checks; the processor receives the original
        // bytes, header included.
        processor.setStateInformation(bytes, static_cast<int>(size));
    }

    // Sets one parameter from ID=VALUE. The text splits at the first equals sign, so the value may
    // contain others, and spaces around either part are dropped.
    void apply(const juce::String& setting)
    {
        const int equals = setting.indexOfChar('=');
        // Catches both a missing equals sign, where the index is -1, and an empty identifier,
        // where it is 0.
        if (equals <= 0)
            usageFail("--set needs ID=VALUE, not " + quoted(setting));
        const auto id = setting.substring(0, equals).trim();
        const auto text = setting.substring(equals + 1).trim();
        for (const auto& radio : radios)
            if (radio.id == id)
            {
                // Resolved before any switch is touched, so an unknown choice leaves the group as
                // it was.
                const int chosen = choiceIndex(id, radio.options, text);
                // A choice becomes a full set of switches: picking index 1 of three writes 0, 1,
                // 0. The others are written too, so that one chosen earlier or loaded from a state
                // does not stay on.
                for (int i = 0; i < radio.toggles.size(); ++i)
                    setPlain(*processor.parameters.getParameter(radio.toggles[i]),
                             i == chosen ? 1.0f : 0.0f);
                return;
            }
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr)
            fail("unknown parameter " + quoted(id) +
                 "; valid identifiers: " + identifiers().joinIntoString(", "));
        setPlain(*parameter, plainValue(*parameter, text));
    }

    // Writes what the processor itself returns as its state, the same form that loadState reads.
    void saveState(const juce::File& file, bool overwrite)
    {
        refuseExisting(file, overwrite);
        juce::MemoryBlock data;
        processor.getStateInformation(data);
        const PendingFile pending(file);
        {
            const auto stream = pending.open();
            const bool written = stream->write(data.getData(), data.getSize());
            // The stream buffers its data, so a full disk may show only on flushing; the status is
            // read after that. The enclosing scope then closes the stream before the rename.
            stream->flush();
            if (!written || stream->getStatus().failed())
                fail("cannot write " + quoted(pending.file()));
        }
        pending.commit(file);
    }

    // Run before the work it protects, so that a long render does not end in a refusal. A folder
    // is refused even with --overwrite, since a file cannot be renamed over it, and the parent
    // folder must exist because it is not created.
    static void refuseExisting(const juce::File& file, bool overwrite)
    {
        if (file.isDirectory())
            fail(quoted(file) + " is a folder");
        if (file.exists() && !overwrite)
            fail(quoted(file) + " exists; use --overwrite to replace it");
        if (!file.getParentDirectory().isDirectory())
            fail("no folder " + quoted(file.getParentDirectory()) + " for " + quoted(file));
    }

private:
    // A choice that the processor keeps as separate switches, offered to the user as one
    // parameter.
    struct Radio
    {
        juce::String id;
        juce::StringArray options;
        juce::StringArray toggles;
        int defaultIndex = 0;
    };

    std::vector<Radio> radios;
    juce::StringPairArray units;

    // The cast is unchecked: it holds as long as the processor's parameters all derive from
    // RangedAudioParameter, as those made through JUCE's parameter tree do.
    std::vector<juce::RangedAudioParameter*> rangedParameters() const
    {
        std::vector<juce::RangedAudioParameter*> result;
        for (auto* parameter : processor.getParameters())
            result.push_back(static_cast<juce::RangedAudioParameter*>(parameter));
        return result;
    }

    // Lists the names that apply accepts. The switches behind each choice are parameters as well,
    // so they appear beside the choice's own name.
    juce::StringArray identifiers() const
    {
        juce::StringArray ids;
        for (const auto* parameter : rangedParameters())
            ids.add(parameter->getParameterID());
        for (const auto& radio : radios)
            ids.add(radio.id);
        return ids;
    }

    static void printEntry(const juce::String& id, const juce::String& text)
    {
        std::cout << "  " << id.paddedRight(' ', 24) << " " << text << "\n";
    }

    // JUCE hands out the default as a fraction from 0 to 1, so it is converted back to the
    // parameter's units. Choices and switches are ranged parameters too and must be tested before
    // the plain range. A range of -6 to 6 with the unit dB and a default of 0 reads "-6 to 6 dB,
    // default 0 dB".
    juce::String describe(const juce::RangedAudioParameter& parameter) const
    {
        const float fallback = parameter.convertFrom0to1(parameter.getDefaultValue());
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
            return "choice: " + choice->choices.joinIntoString(", ") + "; default " +
                   choice->choices[juce::roundToInt(fallback)];
        if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
            return juce::String("on/off, default ") + (fallback >= 0.5f ? "on" : "off");
        const auto& range = parameter.getNormalisableRange();
        const auto unit = units[parameter.getParameterID()];
        const auto suffix = unit.isEmpty() ? juce::String() : " " + unit;
        return number(range.start) + " to " + number(range.end) + suffix + ", default " +
               number(fallback) + suffix;
    }

    static int choiceIndex(const juce::String& id, const juce::StringArray& choices,
                           const juce::String& text)
    {
        // Names are tried before indices, so a choice whose name is itself a number is found by
        // that name. Case is ignored and an underscore may stand for a space, which spares quoting
        // in a shell: third_antialias matches "Third antialias".
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].equalsIgnoreCase(text) ||
                choices[i].replaceCharacter(' ', '_').equalsIgnoreCase(text))
                return i;
        // At most five digits are accepted, which keeps the conversion to int from overflowing
        // before the index is compared with the number of choices. Signs are not digits, so -1 is
        // refused.
        if (text.isNotEmpty() && text.containsOnly("0123456789") && text.length() < 6 &&
            text.getIntValue() < choices.size())
            return text.getIntValue();
        fail("unknown choice " + quoted(text) + " for " + id +
             "; choices: " + choices.joinIntoString(", ") + " or an index from 0 to " +
             juce::String(choices.size() - 1));
    }

    // Returns the value in the parameter's own units, which setPlain then normalises: the index
    // for a choice, 1 or 0 for a switch, the number itself otherwise.
    static float plainValue(const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto id = parameter.getParameterID();
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
            return static_cast<float>(choiceIndex(id, choice->choices, text));
        if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        {
            for (const char* on : {"1", "on", "true"})
                if (text.equalsIgnoreCase(on))
                    return 1.0f;
            for (const char* off : {"0", "off", "false"})
                if (text.equalsIgnoreCase(off))
                    return 0.0f;
            fail("value " + quoted(text) + " of " + id + " is not on/off, true/false or 1/0");
        }
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double value = std::strtod(utf8.c_str(), &end);
        // The whole text must be a number, so 6dB is refused. Empty text needs its own test,
        // because strtod then stops at the terminator as it does after a complete number. It also
        // accepts inf and nan, and a nan would pass the range test below, since comparisons with
        // it are false.
        if (utf8.empty() || *end != '\0' || !std::isfinite(value))
            fail("value " + quoted(text) + " of " + id + " is not a number");
        const auto& range = parameter.getNormalisableRange();
        // A value outside the range is reported rather than clamped, so the user does not get a
        // render with a setting other than the one asked for.
        if (value < range.start || value > range.end)
            fail(id + "=" + text + " is out of range: " + number(range.start) + " to " +
                 number(range.end));
        return static_cast<float>(value);
    }

    // JUCE stores parameters as fractions from 0 to 1: on a linear range of 0 to 24, a value of 12
    // is passed on as 0.5. The notifying call is used so that the parameter's listeners hear of
    // the change.
    static void setPlain(juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
    }
};

// Peak and RMS gathered block by block over all channels together. Sums are kept in double, so
// that small squares are not lost in the large total of a long file.
struct Levels
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    int64_t count = 0;

    void add(const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* samples = buffer.getReadPointer(ch, start);
            for (int i = 0; i < length; ++i)
            {
                const double x = samples[i];
                peak = std::max(peak, std::abs(x));
                sumOfSquares += x * x;
            }
        }
        // Counts samples, not frames: a stereo block of 512 frames adds 1024, matching the number
        // of squares summed.
        count += static_cast<int64_t>(length) * buffer.getNumChannels();
    }

    // Gives 0 when nothing was added, which dbfs prints as -inf.
    double rms() const { return count > 0 ? std::sqrt(sumOfSquares / count) : 0.0; }
};

// Draws on standard error, which leaves the summary on standard output clean for a pipe, and stays
// silent when standard error is not a terminal.
class Progress
{
public:
    explicit Progress(int64_t frames) : total(std::max<int64_t>(frames, 1)), shown(isatty(2) != 0)
    {
    }

    void update(int64_t done)
    {
        const int percent = static_cast<int>(100 * done / total);
        // The caller reports after every block, but the line is redrawn only when the whole
        // percentage changes, so at most 101 times.
        if (!shown || percent == last)
            return;
        last = percent;
        const int width = 40;
        // At 25 percent this gives 10 marks and 30 spaces. The constant width lets each bar cover
        // the one before it after the carriage return.
        const int filled = percent * width / 100;
        std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(width - filled), ' ') << "] " << percent << "%"
                  << std::flush;
    }

    void finish()
    {
        // The longest line has 47 characters: two brackets, 40 cells, a space and 100%. So 48
        // spaces wipe it, and the next message starts on an empty line. Nothing is wiped if no bar
        // was drawn.
        if (shown && last >= 0)
            std::cerr << "\r" << std::string(48, ' ') << "\r" << std::flush;
    }

private:
    int64_t total;
    bool shown;
    int last = -1;
};

// What is written: a format, a bit depth and a file name with its extension.
struct Target
{
    // Points into the Renderer's format manager, which owns it.
    juce::AudioFormat* format = nullptr;
    int bits = 32;
    bool isFloat = true;
    juce::File file;
    // Why float WAV replaces the expected format; empty when float was asked for, came with the
    // input or was not needed.
    juce::String reason;

    // JUCE names its formats like "WAV file", so the last word is cut off: the result is "WAV
    // 24-bit" or "WAV 32-bit float".
    juce::String describe() const
    {
        return format->getFormatName().upToFirstOccurrenceOf(" file", false, true) + " " +
               juce::String(bits) + "-bit" + (isFloat ? " float" : "");
    }
};

// Takes one input file through a configured session to one output file. It keeps nothing between
// renders but the options and the format list.
class Renderer
{
public:
    // Keeps a reference, so the options must outlive the Renderer.
    explicit Renderer(const Options& chosen) : options(chosen)
    {
        formats.registerBasicFormats();
        wav = formats.findFormatForFileExtension("wav");
    }

    // Renders with the session's settings; the session is used up.
    void render(Session& session, const juce::File& input, const juce::File& output) const
    {
        // The clock covers the whole job, with checks, preparation and conversion, so the speed in
        // the summary is that of the complete render.
        const auto started = std::chrono::steady_clock::now();
        if (!input.existsAsFile())
            fail("cannot read input " + quoted(input) + ": no such file");
        if (!input.hasReadAccess())
            fail("cannot read input " + quoted(input) + ": permission denied");
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
        if (reader == nullptr)
            fail(quoted(input) + " is not a WAV, AIFF or FLAC file JUCE can read");
        auto* format = formatNamed(reader->getFormatName());
        if (format == nullptr)
            fail(quoted(input) + " is " + reader->getFormatName() + "; WAV, AIFF or FLAC only");
        const int channels = static_cast<int>(reader->numChannels);
        if (channels < 1 || channels > 2)
            fail(quoted(input) + " has " + juce::String(channels) +
                 " channels; mono or stereo only");
        const double rate = reader->sampleRate;
        if (rate < lowestRate || rate > highestRate)
            fail(quoted(input) + " runs at " + number(rate) + " Hz; 8000 to 384000 Hz only");
        const int bits = static_cast<int>(reader->bitsPerSample);
        const bool floatInput = reader->usesFloatingPointData;

        // The name is checked before any work; a peak above full scale may change it later.
        const auto planned = target(format, bits, floatInput, false, output);
        checkOutput(input, planned.file);

        auto& processor = session.processor;
        const auto set =
            channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = processor.getBusesLayout();
        // The main input and output take the file's channel count, and further inputs such as a
        // side chain are switched off because the file has nothing to feed them. The layout has to
        // be settled before prepareToPlay.
        layout.inputBuses.getReference(0) = set;
        for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
            layout.inputBuses.getReference(bus) = juce::AudioChannelSet::disabled();
        layout.outputBuses.getReference(0) = set;
        if (!processor.setBusesLayout(layout))
            fail(productName + " does not take a " + set.getDescription() + " layout");
        processor.setNonRealtime(true);
        // prepareToPlay does not store the rate and block size in JUCE's base class; this call
        // does, so the processor's getSampleRate and getBlockSize answer correctly while it
        // prepares. The offline flag is also set before that.
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(channels, 0);
        // The latency is read after an empty block has run, so that a delay the processor reports
        // during preparation or at its first block is counted. The block holds no frames and so
        // uses up no input.
        processor.processBlock(block, midi);
        const int latency = processor.getLatencySamples();

        // Holds float WAV whatever the output will be: the true peak is known only after the last
        // block, and float keeps peaks above full scale until then.
        const PendingFile rendered(planned.file);
        Levels in;
        Levels out;
        {
            // Lives in this inner scope because its destructor completes the WAV header. The file
            // may be renamed or read back only after that.
            const auto writer = makeWriter(rendered, *wav, rate, channels, 32);
            const int64_t length = reader->lengthInSamples;
            // The processor delays its output by the latency, so that many frames are dropped at
            // the start and as many frames of silence fed at the end to push the tail out. With
            // 1000 frames and a latency of 100, blocks of 512, 512 and 76 are fed and 412, 512 and
            // 76 frames written, again 1000. With --keep-latency nothing is dropped or added, and
            // the end of the delayed signal is cut off.
            const int64_t trim = options.keepLatency ? 0 : latency;
            const int64_t total = length + trim;
            Progress progress(total);
            for (int64_t fed = 0; fed < total;)
            {
                const int count = static_cast<int>(std::min<int64_t>(blockSize, total - fed));
                const int available = static_cast<int>(std::clamp<int64_t>(length - fed, 0, count));
                block.setSize(channels, count, false, false, true);
                // Frames past the end of the input must be silence, and the buffer still holds the
                // output of the previous block.
                block.clear();
                if (available > 0 && !reader->read(&block, 0, available, fed, true, true))
                    fail("cannot read " + quoted(input) + " at sample " + juce::String(fed));
                // Measured before processBlock, which overwrites the block in place, and without
                // the silence added at the end.
                in.add(block, 0, available);
                processor.processBlock(block, midi);
                // A latency longer than one block is dropped over several: with 700 frames, the
                // first block skips all 512 and the second 188.
                const int skip = static_cast<int>(std::clamp<int64_t>(trim - fed, 0, count));
                out.add(block, skip, count - skip);
                if (!writer->writeFromAudioSampleBuffer(block, skip, count - skip))
                    fail("cannot write " + quoted(rendered.file()));
                fed += count;
                progress.update(fed);
            }
            progress.finish();
        }

        // Decided again now that the peak is known. A peak of exactly 1.0 still counts as fitting.
        const auto final = target(format, bits, floatInput, out.peak > 1.0, output);
        // A changed name has not been checked yet, as when a FLAC render too loud for integers
        // moves from song.flac to song.wav, where another file may already be.
        if (final.file != planned.file)
            checkOutput(input, final.file);
        if (final.reason.isNotEmpty() || final.file != output)
            std::cerr << toolName << ": "
                      << (final.reason.isNotEmpty() ? final.reason
                                                    : "the name has another extension")
                      << "; writing " << final.describe() << " to " << final.file.getFullPathName()
                      << "\n";
        // The render already is a float WAV, so a rename finishes the job; any other target needs
        // its samples converted.
        if (final.isFloat && final.format == wav)
            rendered.commit(final.file);
        else
            transcode(rendered, final, rate, channels);

        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double duration = static_cast<double>(reader->lengthInSamples) / rate;
        std::cout << input.getFileName() << " -> " << final.file.getFileName() << " ("
                  << final.describe() << ", " << channels << " ch, " << number(rate)
                  << " Hz): input peak " << dbfs(in.peak) << ", RMS " << dbfs(in.rms())
                  << "; output peak " << dbfs(out.peak) << ", RMS " << dbfs(out.rms())
                  << "; latency " << latency << " samples "
                  << (options.keepLatency ? "kept" : "compensated") << "; "
                  << juce::String(duration / std::max(seconds, 1e-9), 1) << "x real time\n";
    }

private:
    const Options& options;
    // Mutable because JUCE's createReaderFor is not a const method, while render is.
    mutable juce::AudioFormatManager formats;
    juce::AudioFormat* wav = nullptr;

    // A reader tells the name of its format but not the object needed to write it, so the three
    // accepted formats are searched for that name. Null means that JUCE could read the file in a
    // format not accepted here.
    juce::AudioFormat* formatNamed(const juce::String& name) const
    {
        for (const char* extension : {"wav", "aiff", "flac"})
            if (auto* format = formats.findFormatForFileExtension(extension))
                if (format->getFormatName() == name)
                    return format;
        return nullptr;
    }

    // Integer formats keep the input's depth; float WAV holds what they cannot.
    Target target(juce::AudioFormat* format, int bits, bool floatInput, bool overFullScale,
                  const juce::File& requested) const
    {
        Target result{format, bits, false, requested, {}};
        // Float that was asked for or came with the input is no surprise, so no reason is recorded
        // and render does not explain it.
        if (options.asFloat || floatInput)
            result.isFloat = true;
        else if (overFullScale)
            result.reason = "the output peaks above full scale";
        else if (!format->getPossibleBitDepths().contains(bits) || (format == wav && bits == 32))
            result.reason = format->getFormatName() + " cannot hold " + juce::String(bits) +
                            "-bit integer samples";
        if (result.isFloat || result.reason.isNotEmpty())
        {
            result.format = wav;
            result.bits = 32;
            result.isFloat = true;
        }
        const auto extensions = result.format->getFileExtensions();
        // Any extension of the format is accepted as given; otherwise the format's first one
        // replaces it, so out.flac becomes out.wav when float is needed.
        if (!requested.hasFileExtension(extensions.joinIntoString(";")))
            result.file = requested.withFileExtension(extensions[0]);
        return result;
    }

    // Refuses the input as its own output even with --overwrite, then applies the usual checks for
    // an existing file.
    void checkOutput(const juce::File& input, const juce::File& output) const
    {
        // Resolves links and relative parts in the existing portion of the path, and works for an
        // output that does not exist yet.
        const auto canonical = [](const juce::File& file)
        { return std::filesystem::weakly_canonical(file.getFullPathName().toStdString()); };
        std::error_code error;
        if (canonical(input) == canonical(output) ||
            std::filesystem::equivalent(input.getFullPathName().toStdString(),
                                        output.getFullPathName().toStdString(), error))
            fail("output " + quoted(output) + " is the input file; refusing to overwrite it");
        Session::refuseExisting(output, options.overwrite);
    }

    static std::unique_ptr<juce::AudioFormatWriter> makeWriter(const PendingFile& file,
                                                               juce::AudioFormat& format,
                                                               double rate, int channels, int bits)
    {
        auto stream = file.open();
        // The writer takes over the stream only if it is created. The unique_ptr therefore keeps
        // it until then, closing it on failure, and lets go afterwards so that it is not deleted
        // twice.
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream.get(), rate, static_cast<unsigned int>(channels), bits, {}, 0));
        if (writer == nullptr)
            fail("cannot write " + juce::String(bits) + "-bit " + format.getFormatName() + " to " +
                 quoted(file.file()));
        stream.release();
        return writer;
    }

    // Rounds the rendered float samples to the target's integers, exactly:
    // JUCE's own conversion scales by 2^31 - 1 and truncates, which moves
    // loud samples by one step.
    void transcode(const PendingFile& rendered, const Target& final, double rate,
                   int channels) const
    {
        const std::unique_ptr<juce::AudioFormatReader> reader(
            wav->createReaderFor(new juce::FileInputStream(rendered.file()), true));
        if (reader == nullptr)
            fail("cannot read back " + quoted(rendered.file()));
        // A second temporary file, so the target is replaced only after the whole conversion has
        // succeeded. The float file is deleted when render ends.
        const PendingFile converted(final.file);
        {
            const auto writer = makeWriter(converted, *final.format, rate, channels, final.bits);
            // The writer expects samples in the upper bits of a 32-bit int. At 16 bits the scale
            // is 32768 and the step 65536, so 0.5 becomes 16384 and is passed as 1073741824.
            const double scale = std::ldexp(1.0, final.bits - 1);
            const int64_t step = int64_t{1} << (32 - final.bits);
            juce::AudioBuffer<float> block(channels, blockSize);
            std::vector<std::vector<int>> samples(static_cast<size_t>(channels),
                                                  std::vector<int>(blockSize));
            // The vectors keep their size from here on, so these pointers stay valid for every
            // block.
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
                        // Integers reach one step less above zero than below. At 16 bits, 1.0
                        // scales to 32768 and is clamped to 32767, while -1.0 keeps its exact
                        // -32768.
                        const double level =
                            std::clamp(std::round(from[i] * scale), -scale, scale - 1.0);
                        // Multiplied in 64 bits; the clamp above guarantees that the product fits
                        // an int, down to -2147483648.
                        to[static_cast<size_t>(i)] =
                            static_cast<int>(static_cast<int64_t>(level) * step);
                    }
                }
                if (!writer->write(pointers.data(), count))
                    fail("cannot write " + quoted(converted.file()));
                done += count;
            }
        }
        converted.commit(final.file);
    }
};

// One demo render: the part of the output's name that tells it apart, and its settings in --set
// form.
struct DemoSetting
{
    const char* name;
    std::vector<const char*> settings;
};

// The identifiers and values must exist in the product, since apply fails on an unknown one and
// that ends the demo.
std::vector<DemoSetting> demoSettings()
{
    if (productName == "Ruvex")
        return {{"hard-12dB", {"Mode=Hard", "Drive=12"}},
                {"third-antialias-6dB-4x",
                 {"Mode=Third antialias", "Drive=6", "Oversampling=FIR 4X HQ"}}};
    return {{"tilt+6", {"Tilt=6"}}, {"tilt-6", {"Tilt=-6"}}};
}

// Four seconds at 48 kHz: a chord, a rising sweep and a decaying drum hit on
// every beat at 120 bpm, offset between the channels.
juce::AudioBuffer<float> demoSignal()
{
    constexpr double rate = 48000.0;
    constexpr int length = 4 * 48000;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    juce::AudioBuffer<float> buffer(2, length);
    // A fixed seed makes the noise, and so the demo file, the same on each run.
    juce::Random noise(1);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double chord = 0.0;
        for (double frequency : {220.0, 277.18, 329.63})
            chord += 0.15 * std::sin(twoPi * frequency * t);
        // 20 Hz to 20 kHz over the four seconds: the phase of an exponential sweep.
        const double sweep = 0.15 * std::sin(twoPi * 20.0 * 4.0 / std::log(1000.0) *
                                             (std::pow(1000.0, t / 4.0) - 1.0));
        // Restarts the hit every half second. Its envelope falls to about 5 percent within 0.1
        // seconds, so one hit has died away before the next.
        const double sinceBeat = std::fmod(t, 0.5);
        const double hit =
            std::exp(-sinceBeat * 30.0) *
            (0.25 * std::sin(twoPi * 60.0 * sinceBeat) + 0.1 * (2.0 * noise.nextDouble() - 1.0));
        // The parts add up to at most 0.45 + 0.15 + 0.35 = 0.95, so the signal fits the 24-bit
        // file without clipping. Only the chord is lowered on the right.
        buffer.setSample(0, i, static_cast<float>(chord + sweep + hit));
        buffer.setSample(1, i, static_cast<float>(0.8 * chord + sweep + hit));
    }
    return buffer;
}

// --state first, then each --set in the order given.
void configure(Session& session, const Options& options)
{
    // A state loaded later would replace the values just set. The path is relative to the working
    // directory; getChildFile takes an absolute path as it is.
    if (options.state.isNotEmpty())
        session.loadState(juce::File::getCurrentWorkingDirectory().getChildFile(options.state));
    for (const auto& setting : options.settings)
        session.apply(setting);
}

void runDemo(const Options& options)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(options.demo);
    if (!folder.isDirectory() && !folder.createDirectory())
        fail("cannot create folder " + quoted(folder));
    // The demo's files are its own: each run replaces them.
    Options each = options;
    each.overwrite = true;
    const auto input = folder.getChildFile("demo-input.wav");
    // With overwriting on, this still refuses a folder of that name.
    Session::refuseExisting(input, each.overwrite);
    {
        const auto signal = demoSignal();
        const PendingFile pending(input);
        {
            // Declared in an inner scope with its writer, so that the WAV header is complete
            // before the file is committed and then read as input.
            juce::WavAudioFormat format;
            auto stream = pending.open();
            const std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream.get(), 48000.0, 2, 24, {}, 0));
            if (writer == nullptr)
                fail("cannot write " + quoted(pending.file()));
            stream.release();
            if (!writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples()))
                fail("cannot write " + quoted(pending.file()));
        }
        pending.commit(input);
    }
    for (const auto& demo : demoSettings())
    {
        each.settings.clear();
        for (const char* setting : demo.settings)
            each.settings.add(setting);
        // A new session for each setting, so that no parameter or signal left in the processor
        // carries over from the render before.
        Session session;
        configure(session, each);
        Renderer(each).render(
            session, input,
            folder.getChildFile(productName.toLowerCase() + "-" + demo.name + ".wav"));
    }
}

// Chooses the one job to do. Help, the list and the demo each end the run, in that order of
// precedence, and leave the other jobs undone.
int run(const Options& options)
{
    if (options.help)
    {
        printHelp();
        return 0;
    }
    if (options.list)
    {
        Session().list();
        return 0;
    }
    if (options.demo.isNotEmpty())
    {
        if (!options.positional.isEmpty())
            usageFail("--demo takes no INPUT or OUTPUT");
        runDemo(options);
        return 0;
    }
    const bool rendering = !options.positional.isEmpty();
    if (rendering && options.positional.size() != 2)
        usageFail("needs INPUT and OUTPUT");
    // Saving a state needs no audio, so it may stand alone; a run with neither job is a mistake in
    // usage.
    if (!rendering && options.saveState.isEmpty())
        usageFail("needs INPUT and OUTPUT, or --save-state FILE");
    const auto here = juce::File::getCurrentWorkingDirectory();
    Session session;
    configure(session, options);
    // Saved before rendering, so the file holds the settings as configured and not whatever
    // processing may have changed.
    if (options.saveState.isNotEmpty())
        session.saveState(here.getChildFile(options.saveState), options.overwrite);
    if (rendering)
        Renderer(options).render(session, here.getChildFile(options.positional[0]),
                                 here.getChildFile(options.positional[1]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The processor's parameters and timers expect JUCE's message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Done before anything can create a temporary file.
    InterruptCleanup::install();
    try
    {
        return run(parseOptions(argc, argv));
    }
    catch (const UsageFailure& failure)
    {
        std::cerr << toolName << ": " << failure.what() << " (see --help)\n";
        return 2;
    }
    catch (const std::exception& failure)
    {
        std::cerr << toolName << ": " << failure.what() << "\n";
        return 1;
    }
}
