/*
 * Turns the command line into an options record in one pass from left to right, and prints the
 * help text. Parsing only collects: which options and how many positional arguments belong
 * together is decided by the caller. A fault is thrown as a usage failure, so no partly filled
 * record is returned.
 */
#include "Options.h"

#include "Messages.h"

#include <iostream>

namespace Render
{

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8(argv[i]);
        // Takes the next argument and moves the loop past it, so it is not parsed again as an
        // option. It is taken as it stands, even with a leading dash: "--demo --list" names a
        // folder "--list" and lists nothing.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                usageFail(arg + " needs a value");
            return juce::String::fromUTF8(argv[++i]);
        };
        // Settings accumulate in the order given, whereas a repeated --state, --save-state or
        // --demo keeps its last value. The ID=VALUE text is not split or checked here.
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
    // Help does not end the loop early, so an unknown option after --help still fails.
    return options;
}

// Goes to standard output and returns; the caller ends the run.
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

} // namespace Render
