#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace ZelFx
{

// Flushes denormal floats to zero for the life of the object, the caller's
// floating-point state restored after. A host that already flushes (most do
// on their audio threads) pays no write of the control register, which stalls
// the floating-point pipes, at either end of a block.
class FlushToZero
{
public:
    FlushToZero() noexcept : saved(read())
    {
        if ((saved & bits) != bits)
            write(saved | bits);
    }
    ~FlushToZero()
    {
        if ((saved & bits) != bits)
            write(saved);
    }
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    // Flush to zero, and denormal inputs read as zero.
    static constexpr uint64_t bits = 0x8040;
    static uint64_t read() noexcept
    {
        return _mm_getcsr();
    }
    static void write(uint64_t state) noexcept
    {
        _mm_setcsr(static_cast<unsigned>(state));
    }
#elif defined(__aarch64__)
    static constexpr uint64_t bits = uint64_t{1} << 24;
    static uint64_t read() noexcept
    {
        uint64_t state;
        asm volatile("mrs %0, fpcr" : "=r"(state));
        return state;
    }
    static void write(uint64_t state) noexcept
    {
        asm volatile("msr fpcr, %0" : : "r"(state));
    }
#else
    static constexpr uint64_t bits = 0;
    static uint64_t read() noexcept
    {
        return 0;
    }
    static void write(uint64_t) noexcept {}
#endif

    const uint64_t saved;
};

} // namespace ZelFx
