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
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                usageFail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--set")
            options.settings.add(juce::String::fromUTF8(value().c_str()));
        else if (arg == "--state")
            options.state = value();
        else if (arg == "--save-state")
            options.saveState = value();
        else if (arg == "--demo")
            options.demo = juce::String::fromUTF8(value().c_str());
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
            options.positional.push_back(argv[i]);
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
        << ".\nThe output's extension picks its format: .wav, .aif or .aiff, .flac; without\n"
           "one, the input's. It keeps the input's channels, rate and bit depth where its\n"
           "format holds them. A WAV output peaking above full scale is written as 32-bit\n"
           "float; an AIFF or FLAC one is clipped, with a warning.\n\n"
        << "Options:\n"
           "  --set ID=VALUE     set a parameter (see --list): a number in its units, a choice\n"
           "                     text or index, on/off for a switch; repeatable, in order\n"
           "  --state FILE       load a state saved by the plug-in, before any --set\n"
           "  --save-state FILE  save the state after the --set options\n"
           "  --float            write 32-bit float WAV (a .wav name or none)\n"
           "  --keep-latency     keep the processor's delay instead of aligning the output\n"
           "  --overwrite        replace an existing file (a link itself, not what it leads to)\n"
           "  --demo DIR         write a generated signal to DIR/demo-input.wav and render it\n"
           "                     through a few settings into DIR, replacing earlier demo files\n"
           "  --list             list the parameters\n"
           "  --help             show this help\n";
}

} // namespace Render
