#pragma once

#include "ClipKernel.h"
#include "Component.h"
#include "ExactFma.h"
#include "FirstOrder.h"
#include "Formulas-inl.h"
#include "Lanes.h"
#include "Maths.h"

#include <cmath>

// Stereo waveshapers: drive gain, a transfer curve with ceiling 1.0, output gain.
namespace ZelFx::Clip
{

class SoftBase : public ComponentBase<Stereo<float>>
{
public:
    float driveDb = 0.0f;
    float driveGain = 1.0f;
    float outGain = 1.0f;

    // A positive drive is compensated by half its decibels, a negative one in full.
    void update() override
    {
        driveGain = dbToGain(driveDb);
        outGain = 1.0f / dbToGain(driveDb);
        if (driveDb > 0.0f)
            outGain =
                static_cast<float>(1.0 / exp(static_cast<double>(driveDb) * 0.5 * 0.05 * ln10));
    }

    virtual ~SoftBase() = default;

protected:
    SoftBase() = default;
    SoftBase(const SoftBase&) = default;
    SoftBase& operator=(const SoftBase&) = default;
};

// The transfer curves, on an already driven value v, in two steps: the shape
// (the polynomial, or v itself) and the knee tests that choose between it and
// the limits. The tests come first, so a NaN fails both and takes the shape,
// staying NaN. A run of frames takes the steps in two loops, each of which
// vectorises; in one, the compiler moves the shape's arithmetic behind the
// tests, where it cannot be vectorised.
inline float hardShape(float v) noexcept
{
    return v;
}
inline float hardKnee(float v, float y) noexcept
{
    const float high = v > 1.0f ? 1.0f : y;
    return v < -1.0f ? -1.0f : high;
}

template <class L = ScalarLanes> float soft3Shape(float v) noexcept
{
    return HWY_NAMESPACE::soft3Shape<L>(v);
}
inline float soft3Knee(float v, float y) noexcept
{
    return HWY_NAMESPACE::soft3Knee<ScalarLanes>(v, y);
}

template <class L = ScalarLanes> float soft5Shape(float v) noexcept
{
    return HWY_NAMESPACE::soft5Shape<L>(v);
}
inline float soft5Knee(float v, float y) noexcept
{
    return HWY_NAMESPACE::soft5Knee<ScalarLanes>(v, y);
}

// Positive half-waves bend towards 1, negative ones pass unshaped and unlimited.
inline float alt1Shape(float v) noexcept
{
    const double h = static_cast<double>(v) * 0.5;
    return static_cast<float>(static_cast<double>(v) - h * h);
}
inline float alt1Knee(float v, float y) noexcept
{
    const double h = static_cast<double>(v) * 0.5;
    const float high = h > 1.0 ? 1.0f : y;
    return h < 0.0 ? v : high;
}

template <float (*Shape)(float), float (*Knee)(float, float)> float curve(float v) noexcept
{
    return Knee(v, Shape(v));
}
inline float hardCurve(float v) noexcept
{
    return curve<hardShape, hardKnee>(v);
}
inline float soft3Curve(float v) noexcept
{
    return curve<soft3Shape<>, soft3Knee>(v);
}
inline float soft5Curve(float v) noexcept
{
    return curve<soft5Shape<>, soft5Knee>(v);
}
inline float alt1Curve(float v) noexcept
{
    return curve<alt1Shape, alt1Knee>(v);
}

// The four memoryless curves derive from SoftBase directly.
template <float (*Curve)(float)>
Stereo<float> shapeMemoryless(const SoftBase& c, Stereo<float> in) noexcept
{
    return {Curve(in.left * c.driveGain) * c.outGain, Curve(in.right * c.driveGain) * c.outGain};
}

// shapeMemoryless() on each of count frames in place, a block at a time: the
// shapes of the block, then the knee tests and the output gain. The gains are
// copied first: the frames may alias them, which would keep the loops from
// vectorising. The shapes go to plain floats, which, unlike frames, are not
// zeroed first. FusedShape and DoubleShape are the shape with its
// multiply-adds made one way each (ScalarLanesThat): the CPU's test is made
// once, and the loop with the instruction vectorises.
template <float (*FusedShape)(float), float (*DoubleShape)(float), float (*Knee)(float, float)>
void shapeMemoryless(const SoftBase& c, Stereo<float>* frames, int count) noexcept
{
    constexpr int block = 64;
    const float drive = c.driveGain, out = c.outGain;
    for (int start = 0; start < count; start += block)
    {
        const int n = count - start < block ? count - start : block;
        Stereo<float>* f = frames + start;
        float shaped[2 * block];
        const auto shape = [&](auto shapeOne)
        {
            for (int i = 0; i < n; ++i)
            {
                shaped[2 * i] = shapeOne(f[i].left * drive);
                shaped[2 * i + 1] = shapeOne(f[i].right * drive);
            }
        };
        if (fmaInstruction())
            shape(FusedShape);
        else
            shape(DoubleShape);
        for (int i = 0; i < n; ++i)
        {
            const float l = f[i].left * drive, r = f[i].right * drive;
            f[i] = {Knee(l, shaped[2 * i]) * out, Knee(r, shaped[2 * i + 1]) * out};
        }
    }
}

class Hard final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<hardCurve>(*this, in);
    }
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        shapeMemoryless<hardShape, hardShape, hardKnee>(*this, frames, count);
    }
};
class Soft3 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<soft3Curve>(*this, in);
    }
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        shapeMemoryless<soft3Shape<ScalarLanesThat<true>>, soft3Shape<ScalarLanesThat<false>>,
                        soft3Knee>(*this, frames, count);
    }
};
class Soft5 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<soft5Curve>(*this, in);
    }
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        shapeMemoryless<soft5Shape<ScalarLanesThat<true>>, soft5Shape<ScalarLanesThat<false>>,
                        soft5Knee>(*this, frames, count);
    }
};
class Alt1 final : public SoftBase
{
public:
    Stereo<float> process(Stereo<float> in) override
    {
        return shapeMemoryless<alt1Curve>(*this, in);
    }
    void processFrames(Stereo<float>* frames, int count) noexcept
    {
        shapeMemoryless<alt1Shape, alt1Shape, alt1Knee>(*this, frames, count);
    }
};

// Shapes only the band below an eighth of the rate; the content above it is
// added back unshaped so the curve's harmonics of high notes are not produced.
class SoftAntialiasBase : public SoftBase
{
public:
    FirstOrder::StereoFilter<FirstOrder::LowPass> lowSplit;
    FirstOrder::StereoFilter<FirstOrder::HighPass> highSplit;
    FirstOrder::StereoFilter<FirstOrder::HighPass> topSplit;
    bool useHighSplit = true;
    bool useTopSplit = true;

    void update() override
    {
        driveGain = dbToGain(driveDb);
        outGain = 1.0f / driveGain;
        if (outGain < 0.5f)
            outGain = 0.5f;
        lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::update();
        highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::update();
        topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::update();
    }

    void reset(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        lowSplit.cutoff = newSampleRate * 0.125f;
        highSplit.cutoff = newSampleRate * 0.125f;
        topSplit.cutoff = newSampleRate * 0.5f;
        lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::reset(newSampleRate);
        highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::reset(newSampleRate);
        topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::reset(newSampleRate);
        update();
    }

protected:
    // processWith() on each of count frames in place, each result then passed
    // through `following` (a low-pass), when there is one.
    void processFramesWith(ClipKernel::Curve curve, Stereo<float>* frames, int count,
                           FirstOrder::StereoFilter<FirstOrder::LowPass>* following) noexcept
    {
        ClipKernel::Run state{};
        state.low = kernelFilter(lowSplit);
        state.high = kernelFilter(highSplit);
        state.top = kernelFilter(topSplit);
        state.following = following != nullptr;
        if (following != nullptr)
            state.after = kernelFilter(*following);
        state.drive = driveGain;
        state.out = outGain;
        state.highOn = useHighSplit ? 1.0f : 0.0f;
        state.topOn = useTopSplit ? 1.0f : 0.0f;
        ClipKernel::run(state, curve, frames, count);
        storeMemories(state.low, lowSplit);
        storeMemories(state.high, highSplit);
        storeMemories(state.top, topSplit);
        if (following != nullptr)
            storeMemories(state.after, *following);
    }

    template <bool Fifth> Stereo<float> processWith(Stereo<float> x)
    {
        const Stereo<float> p = lowSplit.FirstOrder::StereoFilter<FirstOrder::LowPass>::process(x);
        const Stereo<float> hb =
            highSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::process(x);
        const Stereo<float> tb =
            topSplit.FirstOrder::StereoFilter<FirstOrder::HighPass>::process(x);
        const float high = useHighSplit ? 1.0f : 0.0f;
        const float top = useTopSplit ? 1.0f : 0.0f;
        return {HWY_NAMESPACE::antialiasMix<ScalarLanes, Fifth>(p.left, hb.left, tb.left, driveGain,
                                                                outGain, high, top),
                HWY_NAMESPACE::antialiasMix<ScalarLanes, Fifth>(p.right, hb.right, tb.right,
                                                                driveGain, outGain, high, top)};
    }

private:
    template <FirstOrder::Shape S>
    static ClipKernel::Filter kernelFilter(const FirstOrder::StereoFilter<S>& f) noexcept
    {
        return {{f.left.coeff, f.right.coeff}, {f.left.x1, f.right.x1}, {f.left.y1, f.right.y1}};
    }

    template <FirstOrder::Shape S>
    static void storeMemories(const ClipKernel::Filter& k, FirstOrder::StereoFilter<S>& f) noexcept
    {
        f.left.x1 = k.x1[0];
        f.right.x1 = k.x1[1];
        f.left.y1 = k.y1[0];
        f.right.y1 = k.y1[1];
    }
};

class SoftAntialias3 final : public SoftAntialiasBase
{
public:
    Stereo<float> process(Stereo<float> in) override { return processWith<false>(in); }
    void processFrames(Stereo<float>* frames, int count,
                       FirstOrder::StereoFilter<FirstOrder::LowPass>* following) noexcept
    {
        processFramesWith(ClipKernel::Curve::Third, frames, count, following);
    }
};

class SoftAntialias5 final : public SoftAntialiasBase
{
public:
    Stereo<float> process(Stereo<float> in) override { return processWith<true>(in); }
    void processFrames(Stereo<float>* frames, int count,
                       FirstOrder::StereoFilter<FirstOrder::LowPass>* following) noexcept
    {
        processFramesWith(ClipKernel::Curve::Fifth, frames, count, following);
    }
};

} // namespace ZelFx::Clip
