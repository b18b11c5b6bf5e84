#pragma once

// Which build of the vector kernels of fx/dsp runs on this CPU. The builds
// are named in VectorTargets.h.
namespace ZelFx::VectorBuilds
{

enum class Build
{
    // No vector build runs here: the kernels' callers run frame by frame.
    None,
    Avx2,
    // The build of the compiler's own flags.
    Static
};

// Chosen once, when the library loads.
Build chosen() noexcept;

// True where a vector build runs on this CPU: AVX2 with hardware fused
// multiply-add on x86-64, NEON on ARM64.
inline bool available() noexcept
{
    return chosen() != Build::None;
}

} // namespace ZelFx::VectorBuilds
