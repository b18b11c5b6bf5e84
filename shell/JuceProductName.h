#pragma once

namespace ZelFx
{

// The product's name as JUCE's shared library uses it (the standalone's JACK
// client, the application that accessibility clients see): set by the
// processor when it is made, "ZelFx" in a program that makes none.
void setJuceProductName(const char* name) noexcept;
const char* juceProductName() noexcept;

} // namespace ZelFx
