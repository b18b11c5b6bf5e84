#include "Demo.h"
#include "InterruptCleanup.h"
#include "Messages.h"
#include "Options.h"
#include "Renderer.h"
#include "Session.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <iostream>

// Renders audio files offline through the product's own processor, as a host
// would play them: the same parameters, state and latency as the plug-in.
namespace Render
{
namespace
{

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
        if (!options.positional.empty())
            usageFail("--demo takes no INPUT or OUTPUT");
        runDemo(options);
        return 0;
    }
    const bool rendering = !options.positional.empty();
    if (rendering && options.positional.size() != 2)
        usageFail("needs INPUT and OUTPUT");
    if (!rendering && !options.saveState)
        usageFail("needs INPUT and OUTPUT, or --save-state FILE");
    Session session;
    configure(session, options);
    if (options.saveState)
        session.saveState(*options.saveState, options.overwrite);
    if (rendering)
        Renderer(options).render(session, inputFile(options.positional[0]), options.positional[1]);
    return 0;
}

} // namespace
} // namespace Render

int main(int argc, char** argv)
{
    // The processor's parameters and timers expect JUCE's message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juce;
    Render::InterruptCleanup::install();
    try
    {
        return Render::run(Render::parseOptions(argc, argv));
    }
    catch (const Render::UsageFailure& failure)
    {
        std::cerr << Render::toolName << ": " << failure.what() << " (see --help)\n";
        return 2;
    }
    catch (const std::exception& failure)
    {
        std::cerr << Render::toolName << ": " << failure.what() << "\n";
        return 1;
    }
}
