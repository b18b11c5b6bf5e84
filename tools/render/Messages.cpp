#include "Messages.h"

#include "Product.h"

#include <cmath>
#include <sstream>

namespace Render
{

const juce::String productName = ProductEffect::NAME;
// Built from the line above, so it must stay below it.
const juce::String toolName = productName.toLowerCase() + "-render";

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

juce::String quoted(const std::string& path)
{
    return quoted(juce::String::fromUTF8(path.c_str()));
}

juce::String number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

juce::String dbfs(double level)
{
    // Zero has no logarithm. Otherwise 0.5 gives "-6.02 dBFS" and 2.0 gives "+6.02 dBFS".
    if (level <= 0.0)
        return "-inf dBFS";
    const double db = 20.0 * std::log10(level);
    return (db > 0.0 ? "+" : "") + juce::String(db, 2) + " dBFS";
}

} // namespace Render
