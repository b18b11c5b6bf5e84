// The tilt filter.
#include "fx/dsp/Tilt.h"
#include "fx/dsp/VectorBuilds.h"
#include "fx/dsp/VectorTargets.h"

#include <hwy/highway.h>

#include "tests/common/Noise.h"
#include "tests/common/VectorBuildsHere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace ZelFx;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int rate = 48000;

Tilt<8> makeTilt(float tilt)
{
    Tilt<8> t;
    t.tilt = tilt;
    t.reset(static_cast<float>(rate));
    return t;
}

// Gain in dB of a steady sine (amplitude 0.1, left channel; the right carries
// the same sine inverted): one second to settle, then a one-second projection,
// which holds a whole number of cycles for every integer frequency.
double measuredGainDb(Tilt<8>& t, double frequency)
{
    const auto x = [&](int n)
    { return 0.1f * static_cast<float>(std::sin(2.0 * pi * frequency * n / rate)); };
    for (int n = 0; n < rate; ++n)
        t.process({x(n), -x(n)});
    double s = 0.0, c = 0.0;
    int asymmetric = 0;
    for (int n = rate; n < 2 * rate; ++n)
    {
        const Stereo<float> y = t.process({x(n), -x(n)});
        asymmetric += y.right != -y.left;
        s += y.left * std::sin(2.0 * pi * frequency * n / rate);
        c += y.left * std::cos(2.0 * pi * frequency * n / rate);
    }
    EXPECT_EQ(asymmetric, 0); // the channels run the same filters
    return 20.0 * std::log10(2.0 * std::hypot(s, c) / rate / 0.1);
}

// The closed form: outGain * prod_k (1 + shelfDelta * LP_k(z)), with each
// section's coefficient (the first-order low-pass H(z) = (a/2)(1 + z^-1) / (1 - (1 - a) z^-1)).
double closedFormDb(const Tilt<8>& t, double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequency / rate);
    std::complex<double> h = t.outGain;
    for (const auto& stage : t.stages)
    {
        const double a = stage.left.coeff;
        h *= 1.0 +
             static_cast<double>(t.shelfDelta) * (a / 2.0) * (1.0 + z1) / (1.0 - (1.0 - a) * z1);
    }
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

TEST(Tilt, CornersSpreadEvenlyFrom20HzTo20kHz)
{
    const Tilt<8> t;
    const float corners[] = {20.0f,   53.65f,   143.94f,  386.14f,
                             1035.9f, 2778.99f, 7455.19f, 20000.01f};
    const float l0 = static_cast<float>(ZelFx::log(20.0) / ln10);
    const float d = (static_cast<float>(ZelFx::log(20000.0) / ln10) - l0) / 7.0f;
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR(t.stages[k].cutoff, corners[k], 0.006f) << k;
        // The rounding: k * D + L0 as one fused multiply-add, exp in float.
        EXPECT_EQ(t.stages[k].cutoff, ZelFx::exp(std::fma(static_cast<float>(k), d, l0) * ln10f))
            << k;
        EXPECT_EQ(t.stages[k].left.sampleRate, 1.0f); // never reset
    }
    EXPECT_EQ(t.shelfDelta, 0.0f);
    EXPECT_EQ(t.tilt, 0.0f);
    EXPECT_EQ(t.outGain, 1.0f);
}

TEST(Tilt, GainsOfTheUpdate)
{
    for (const float tilt : {10.0f, -10.0f, 3.5f, 0.0f})
    {
        Tilt<8> t = makeTilt(tilt);
        EXPECT_EQ(t.shelfDelta, ZelFx::exp(((tilt * -3.0f) * 0.125f) * 0.05f * ln10f) - 1.0f)
            << tilt;
        EXPECT_EQ(t.outGain, ZelFx::exp(ln10f * ((tilt * 3.0f) * 0.5f * 0.05f))) << tilt;
        EXPECT_NEAR(t.shelfDelta, std::pow(10.0, -3.0 * tilt / 160.0) - 1.0, 1e-6) << tilt;
        EXPECT_NEAR(t.outGain, std::pow(10.0, 1.5 * tilt / 20.0), 1e-6 * t.outGain) << tilt;
        for (const auto& stage : t.stages)
        {
            EXPECT_EQ(stage.left.sampleRate, 48000.0f);
            EXPECT_EQ(stage.right.cutoff, stage.cutoff);
            EXPECT_EQ(stage.right.coeff, stage.left.coeff);
        }
    }
}

struct ResponseCase
{
    float tilt;
    double frequency;
    double publishedDb; // the reference value, rounded to 0.1 dB
};

class TiltResponse : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P(TiltResponse, SineThroughTheFilter)
{
    const ResponseCase c = GetParam();
    Tilt<8> t = makeTilt(c.tilt);
    const double measured = measuredGainDb(t, c.frequency);
    // Allow the rounding of the reference values plus a little.
    EXPECT_NEAR(measured, c.publishedDb, 0.06) << c.tilt << " dB/dec at " << c.frequency << " Hz";
    EXPECT_NEAR(measured, closedFormDb(t, c.frequency), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Telling, TiltResponse,
                         ::testing::Values(ResponseCase{10, 20, -11.9}, ResponseCase{10, 200, -3.5},
                                           ResponseCase{10, 632, 1.1}, ResponseCase{10, 2000, 6.2},
                                           ResponseCase{10, 20000, 14.9},
                                           ResponseCase{-10, 20, 13.1}, ResponseCase{-10, 200, 5.1},
                                           ResponseCase{-10, 632, 0.6},
                                           ResponseCase{-10, 2000, -4.2},
                                           ResponseCase{-10, 20000, -14.8}),
                         [](const ::testing::TestParamInfo<ResponseCase>& i)
                         {
                             return std::string(i.param.tilt > 0 ? "Plus" : "Minus") +
                                    std::to_string(static_cast<int>(std::fabs(i.param.tilt))) +
                                    "At" + std::to_string(static_cast<int>(i.param.frequency)) +
                                    "Hz";
                         });

// Where the response crosses 0 dB: between about 480 Hz and 580 Hz for positive
// settings, lower for larger ones; negative settings cross higher (-10 is still
// +0.6 dB at 632 Hz).
TEST(Tilt, ZeroDbCrossing)
{
    struct
    {
        float tilt;
        double low, high;
    } cases[] = {
        {10.0f, 470.0, 490.0}, {5.0f, 520.0, 545.0}, {2.0f, 555.0, 580.0}, {-10.0f, 700.0, 770.0}};
    for (const auto& c : cases)
    {
        const Tilt<8> t = makeTilt(c.tilt);
        double lo = 20.0, hi = 20000.0; // bisect on a log scale
        for (int i = 0; i < 60; ++i)
        {
            const double mid = std::sqrt(lo * hi);
            ((closedFormDb(t, mid) > 0.0) == (closedFormDb(t, lo) > 0.0) ? lo : hi) = mid;
        }
        EXPECT_GT(lo, c.low) << c.tilt;
        EXPECT_LT(lo, c.high) << c.tilt;
    }
}

TEST(Tilt, DcSettlesToMinusOneAndAHalfTiltDb)
{
    for (const float tilt : {10.0f, -10.0f, 4.0f, -0.5f})
    {
        Tilt<8> t = makeTilt(tilt);
        Stereo<float> y{};
        for (int n = 0; n < rate; ++n)
            y = t.process({1.0f, -1.0f});
        const double expected = std::pow(10.0, -1.5 * tilt / 20.0);
        EXPECT_NEAR(y.left, expected, 1e-5 * expected) << tilt;
        EXPECT_NEAR(y.right, -expected, 1e-5 * expected) << tilt;
    }
}

TEST(Tilt, ZeroIsANullSampleForSample)
{
    const auto left = noise(4096, 11), right = noise(4096, 12);
    Tilt<8> t = makeTilt(0.0f);
    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_EQ(t.process({left[n], right[n]}), (Stereo<float>{left[n], right[n]})) << n;

    // Back to 0 after a tilt: the memories are still full, yet the output is the input.
    t.tilt = 7.0f;
    t.update();
    for (size_t n = 0; n < 1000; ++n)
        t.process({left[n], right[n]});
    ASSERT_NE(t.stages[0].left.y1, 0.0f);
    t.tilt = 0.0f;
    t.update();
    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_EQ(t.process({left[n], right[n]}), (Stereo<float>{left[n], right[n]})) << n;
}

TEST(Tilt, CascadeOrderAndState)
{
    const auto input = noise(1024, 13);
    Tilt<8> t = makeTilt(-6.0f);
    // Reference: a loop over stand-alone sections, left channel.
    FirstOrder::MonoFilter<FirstOrder::LowPass> sections[8];
    for (int k = 0; k < 8; ++k)
    {
        sections[k].cutoff = t.stages[k].cutoff;
        sections[k].reset(48000.0f);
    }
    for (const float in : input)
    {
        float x = in;
        for (auto& s : sections)
            x = x + s.process(x) * t.shelfDelta;
        ASSERT_EQ(t.process({in, 0.0f}).left, x * t.outGain);
    }
    // A tilt change keeps the memories; reset clears them.
    const float y1 = t.stages[3].left.y1;
    t.tilt = 2.0f;
    t.update();
    EXPECT_EQ(t.stages[3].left.y1, y1);
    EXPECT_EQ(t.stages[3].right.y1, 0.0f); // the right channel only ever saw zeros
    t.reset(48000.0f);
    t.reset(48000.0f);
    for (const auto& stage : t.stages)
    {
        EXPECT_EQ(stage.left.y1, 0.0f);
        EXPECT_EQ(stage.left.x1, 0.0f);
    }
    Tilt<8> fresh = makeTilt(2.0f);
    for (const float in : input)
        ASSERT_EQ(t.process({in, -in}), fresh.process({in, -in}));
}

namespace
{

// The run form of a cascade of N sections against process(), frame by frame.
template <int N> void expectRunsMatchFrameByFrame()
{
    for (const int64_t build : VectorBuilds::here())
        for (float tilt : {7.3f, -10.0f, 0.4f})
        {
            SCOPED_TRACE(testing::Message()
                         << VectorBuilds::nameOf(build) << ", " << N << " sections");
            const ScopedVectorBuild playing(build);
            Tilt<N> single, runs;
            for (auto* t : {&single, &runs})
            {
                t->tilt = tilt;
                t->reset(44100.0f);
            }
            const auto left = noise(2000, 21), right = noise(2000, 22);
            std::vector<Stereo<float>> frames(2000);
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = {left[i], right[i]};
            size_t start = 0;
            for (int length : {1, 3, 7, 8, 9, 64, 65, 500, 1343})
            {
                std::vector<Stereo<float>> run(frames.begin() + static_cast<long>(start),
                                               frames.begin() + static_cast<long>(start) + length);
                runs.processFrames(run.data(), length);
                for (int i = 0; i < length; ++i)
                {
                    const auto expected = single.process(frames[start + static_cast<size_t>(i)]);
                    ASSERT_EQ(run[static_cast<size_t>(i)].left, expected.left) << tilt << " " << i;
                    ASSERT_EQ(run[static_cast<size_t>(i)].right, expected.right)
                        << tilt << " " << i;
                }
                start += static_cast<size_t>(length);
            }
            for (int k = 0; k < N; ++k)
            {
                EXPECT_EQ(runs.stages[k].left.x1, single.stages[k].left.x1);
                EXPECT_EQ(runs.stages[k].left.y1, single.stages[k].left.y1);
                EXPECT_EQ(runs.stages[k].right.x1, single.stages[k].right.x1);
                EXPECT_EQ(runs.stages[k].right.y1, single.stages[k].right.y1);
            }
        }
}

} // namespace

// The run form gives process()'s results bit for bit in every build and at
// every number of sections it takes (the sections' channels fill one vector,
// several, or half of AVX-512's), whatever the run lengths, and leaves the
// sections' state where process() would.
TEST(Tilt, RunsOfFramesMatchFrameByFrame)
{
    expectRunsMatchFrameByFrame<4>();
    expectRunsMatchFrameByFrame<8>();
    expectRunsMatchFrameByFrame<12>();
    expectRunsMatchFrameByFrame<16>();
}

// Highway's choice is the widest build the CPU has, and the run tests reach
// every build the CPU runs, frame by frame last: on x86-64, AVX-512 where
// its F, VL, DQ and BW sets are there, AVX2 wherever it comes with hardware
// fused multiply-add, SSE4 where SSE4.2 comes with AES and CLMUL, SSSE3;
// on ARM64, NEON. A forced build plays until another is forced.
TEST(Tilt, PlaysTheWidestBuildTheCpuHas)
{
    const std::vector<int64_t> builds = VectorBuilds::here();
    ASSERT_FALSE(builds.empty());
    if (VectorBuilds::forced() == 0)
    {
        EXPECT_EQ(VectorBuilds::playing(), builds.front());
    }
#if defined(__x86_64__) && defined(__GNUC__)
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    const bool sse4 = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("aes") &&
                      __builtin_cpu_supports("pclmul");
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    std::vector<int64_t> expected;
    if (avx512)
        expected.push_back(HWY_AVX3);
    if (avx2)
        expected.push_back(HWY_AVX2);
    if (sse4)
        expected.push_back(HWY_SSE4);
    if (ssse3)
        expected.push_back(HWY_SSSE3);
    expected.push_back(HWY_SCALAR);
    EXPECT_EQ(builds, expected);
    for (const int64_t build : builds)
    {
        const ScopedVectorBuild playing(build);
        EXPECT_EQ(VectorBuilds::playing(), build);
        EXPECT_EQ(VectorBuilds::wideLoop(), build == HWY_AVX3 || build == HWY_AVX2);
    }
#elif defined(__aarch64__)
    EXPECT_EQ(builds, std::vector<int64_t>{HWY_NEON});
#endif
}

// ZELFX_VECTOR_BUILD in the environment plays its build from the start (ctest
// runs these tests once more with the SSE4 build so chosen).
TEST(Tilt, PlaysTheBuildTheEnvironmentNames)
{
    const char* const wanted = std::getenv("ZELFX_VECTOR_BUILD");
    if (wanted == nullptr)
        GTEST_SKIP() << "ZELFX_VECTOR_BUILD is not set";
    const std::pair<const char*, int64_t> names[] = {{"avx512", HWY_AVX3}, {"avx2", HWY_AVX2},
                                                     {"sse4", HWY_SSE4},   {"ssse3", HWY_SSSE3},
                                                     {"neon", HWY_NEON},   {"scalar", HWY_SCALAR}};
    for (const auto& [name, build] : names)
        if (std::string(wanted) == name)
        {
            const auto builds = VectorBuilds::here();
            if (std::find(builds.begin(), builds.end(), build) == builds.end())
                GTEST_SKIP() << "this CPU does not run " << name;
            EXPECT_EQ(VectorBuilds::forced(), build);
            EXPECT_EQ(VectorBuilds::playing(), build);
            return;
        }
    ADD_FAILURE() << "no build is named " << wanted;
}
