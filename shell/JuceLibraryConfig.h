#pragma once

// Included first by every source of the JUCE library both products link.
// JUCE takes the product's name from JucePlugin_Name, a literal where it is
// compiled once per product; the library is compiled once for both, so it
// asks at run time for the product this program holds.

namespace ZelFx
{
const char* juceProductName() noexcept;
}

#define JucePlugin_Name ::ZelFx::juceProductName()
