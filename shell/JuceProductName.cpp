#include "JuceProductName.h"

#include <atomic>

namespace
{
// Points at a product's static name; processors may be made on any thread.
std::atomic<const char*> productName{"ZelFx"};
} // namespace

void ZelFx::setJuceProductName(const char* name) noexcept
{
    productName.store(name, std::memory_order_relaxed);
}

const char* ZelFx::juceProductName() noexcept
{
    return productName.load(std::memory_order_relaxed);
}
