// The vector fused multiply-add in every build the CPU runs, bit for bit
// against std::fma: the instruction where the build has it, else the double
// lanes, whose fast path and correction meet side by side in one vector.
#include "fx/dsp/VectorTargets.h"
#include "tests/common/FmaCases.h"
#include "tests/common/VectorBuildsHere.h"

#include <cmath>
#include <cstddef>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/dsp/ExactFmaVectorTests.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "fx/dsp/ExactFmaVector-inl.h"

HWY_BEFORE_NAMESPACE();
namespace ExactFmaVector::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// out[i] = a[i] * b[i] + c[i] for a count that fills whole vectors.
void mulAddAll(const float* a, const float* b, const float* c, float* out, size_t count)
{
    const hn::ScalableTag<float> d;
    for (size_t i = 0; i < count; i += hn::Lanes(d))
        hn::StoreU(ZelFx::HWY_NAMESPACE::ExactMulAdd(d, hn::LoadU(d, a + i), hn::LoadU(d, b + i),
                                                     hn::LoadU(d, c + i)),
                   d, out + i);
}

// out[i] = a[i] * k + c[i], k a power of two, for a count of whole vectors.
void mulAddPowerOfTwoAll(const float* a, float k, const float* c, float* out, size_t count)
{
    const hn::ScalableTag<float> d;
    for (size_t i = 0; i < count; i += hn::Lanes(d))
        hn::StoreU(ZelFx::HWY_NAMESPACE::ExactMulAddPowerOfTwo(d, hn::LoadU(d, a + i), k,
                                                               hn::LoadU(d, c + i)),
                   d, out + i);
}

} // namespace ExactFmaVector::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ExactFmaVector
{
HWY_EXPORT(mulAddAll);
HWY_EXPORT(mulAddPowerOfTwoAll);

namespace
{
using namespace FmaCases;

struct Operations
{
    std::vector<float> a, b, c;

    void add(float x, float y, float z)
    {
        a.push_back(x);
        b.push_back(y);
        c.push_back(z);
    }
};

// Every case, and the random draws, in whole vectors of the widest build.
Operations operations()
{
    Operations ops;
    for (const Case& k : cases)
        ops.add(k.a, k.b, k.c);
    Random random{20261226};
    for (int i = 0; i < (1 << 22); ++i)
    {
        const auto [a, b, c] = randomOperands(random, i);
        ops.add(a, b, c);
    }
    while (ops.a.size() % 16 != 0)
        ops.add(1.0f, 1.0f, 1.0f);
    return ops;
}

// The first ten lanes that differ from std::fma's.
void expectStdFma(const Operations& ops, const std::vector<float>& out)
{
    int failures = 0;
    for (size_t i = 0; i < out.size() && failures < 10; ++i)
    {
        const ::testing::AssertionResult match = sameAsStdFma(
            ops.a[i], ops.b[i], ops.c[i], out[i], std::fma(ops.a[i], ops.b[i], ops.c[i]));
        if (!match)
        {
            ADD_FAILURE() << match.message();
            ++failures;
        }
    }
}

TEST(ExactFmaVector, EveryBuildMatchesStdFma)
{
    const Operations ops = operations();
    std::vector<float> out(ops.a.size());
    for (const int64_t build : ZelFx::VectorBuilds::here())
    {
        SCOPED_TRACE(ZelFx::VectorBuilds::nameOf(build));
        const ScopedVectorBuild playing(build);
        HWY_DYNAMIC_DISPATCH(mulAddAll)
        (ops.a.data(), ops.b.data(), ops.c.data(), out.data(), out.size());
        expectStdFma(ops, out);
    }
}

// The cases' and the draws' multipliers and addends with powers of two, the
// smallest normal floats among the multipliers (where halving one rounds) and
// NaN multipliers beside NaN addends, each in a vector of exact products too.
TEST(ExactFmaVector, PowersOfTwoInEveryBuildMatchStdFma)
{
    const Operations drawn = operations();
    for (const float k : {-0.5f, 0.25f, 1.0f})
    {
        SCOPED_TRACE(k);
        Operations ops;
        for (size_t i = 0; i < drawn.a.size(); ++i)
            ops.add(drawn.a[i], k, drawn.c[i]);
        const float nan = std::nanf("1");
        for (const float a : {0x1p-126f, 0x1.000002p-126f, 0x1.000002p-125f, -0x1.fffffep-126f,
                              0x1p-149f, 0x3p-149f, nan})
            for (const float c : {0.0f, -0.0f, 0x1p-126f, 1.0f, nan})
            {
                ops.add(a, k, c);
                for (int lane = 1; lane < 16; ++lane)
                    ops.add(1.0f + static_cast<float>(lane), k, c);
            }
        std::vector<float> out(ops.a.size());
        for (const int64_t build : ZelFx::VectorBuilds::here())
        {
            SCOPED_TRACE(ZelFx::VectorBuilds::nameOf(build));
            const ScopedVectorBuild playing(build);
            HWY_DYNAMIC_DISPATCH(mulAddPowerOfTwoAll)
            (ops.a.data(), k, ops.c.data(), out.data(), out.size());
            expectStdFma(ops, out);
        }
    }
}

} // namespace
} // namespace ExactFmaVector
#endif
