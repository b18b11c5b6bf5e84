#pragma once

// Which build of the vector kernels of fx/dsp runs. The builds are named in
// VectorTargets.h; each component that has a kernel holds the build it plays
// as a setting, the widest this CPU runs unless a test picks another.
namespace ZelFx::VectorBuilds
{

enum class Build
{
    // No vector build: the kernels' callers run frame by frame.
    None,
    Avx2,
    Avx512,
    // The build of the compiler's own flags.
    Static
};

// The widest build this CPU runs, chosen once, when the library loads.
Build chosen() noexcept;

// Whether this CPU runs `build`; None always runs.
bool runs(Build build) noexcept;

} // namespace ZelFx::VectorBuilds
