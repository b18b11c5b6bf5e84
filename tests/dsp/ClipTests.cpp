// The clipping curves.
#include "fx/dsp/Clip.h"

#include <gtest/gtest.h>

#if defined(__GXX_ABI_VERSION)
#include <cxxabi.h>
#endif

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

using namespace ZelFx;
using namespace ZelFx::Clip;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

// The enumerators' values index the name table in kindName, so a new curve needs its place in
// both, and a case in make().
enum class Kind
{
    Hard,
    Soft3,
    Soft5,
    Alt1,
    Aa3,
    Aa5
};

// The result goes into the names of parameterised tests, where GoogleTest accepts letters, digits
// and underscores.
const char* kindName(Kind k)
{
    static const char* names[] = {"Hard", "Soft3",          "Soft5",
                                  "Alt1", "SoftAntialias3", "SoftAntialias5"};
    return names[static_cast<int>(k)];
}

// Builds a curve ready to play. The drive is stored before reset(), which computes the gains from
// it; a test that changes driveDb afterwards calls update(). Every Kind needs a case, because the
// pointer is dereferenced right after the switch.
std::unique_ptr<SoftBase> make(Kind k, float driveDb, float rate = 48000.0f)
{
    std::unique_ptr<SoftBase> c;
    switch (k)
    {
    case Kind::Hard:
        c = std::make_unique<Hard>();
        break;
    case Kind::Soft3:
        c = std::make_unique<Soft3>();
        break;
    case Kind::Soft5:
        c = std::make_unique<Soft5>();
        break;
    case Kind::Alt1:
        c = std::make_unique<Alt1>();
        break;
    case Kind::Aa3:
        c = std::make_unique<SoftAntialias3>();
        break;
    case Kind::Aa5:
        c = std::make_unique<SoftAntialias5>();
        break;
    }
    c->driveDb = driveDb;
    c->reset(rate);
    return c;
}

// The curves written out again, independently of Clip.h:
// division for u, u3 = u*(u*u), u5 = u*(u*u3), the stated fused multiply-adds.
float partSoft3(float v)
{
    // Dividing by 1.5 puts the knee at u = 1, where 1.5 - 0.5 meets the limit of 1 without a step.
    // For v = 0.75, u is 0.5 and the result 0.75 - 0.5 * 0.125 = 0.6875. A NaN fails both
    // comparisons and comes out of the fma.
    const float u = v / 1.5f;
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    return std::fma(u * (u * u), -0.5f, v);
}

// The quintic v - 1.25 u^3 + 0.375 u^5 reaches 1.875 - 1.25 + 0.375 = 1 at its knee, u = 1, with
// first and second derivatives both zero there, so it joins the flat limit more smoothly than the
// cubic.
float partSoft5(float v)
{
    const float u = v / 1.875f;
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    const float u3 = u * (u * u);
    // The cubic term is added to v first and the quintic term last, with one rounding for each
    // fma. Another grouping could change the last bit and fail the exact comparisons.
    return std::fma(u * (u * u3), 0.375f, std::fma(u3, -1.25f, v));
}

// An asymmetric curve: negative input is returned unchanged and without a limit, while positive
// input follows v - v^2 / 4 up to 1 at v = 2. For v = 1, h is 0.5 and the result 0.75. The
// arithmetic is in double, with the rounding to float at the return.
float partAlt1(float v)
{
    const double h = v * 0.5;
    if (h > 1.0)
        return 1.0f;
    if (h < 0.0)
        return v;
    return static_cast<float>(v - h * h);
}

// Both comparisons are false for a NaN, so it is returned as it came, as the other curves do.
float partHard(float v)
{
    return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
}

// The fixed seed makes a failing sample come back on the next run. Callers choose the amplitude to
// reach the part of a curve they test.
std::vector<float> noise(int count, unsigned seed, float amplitude)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(static_cast<size_t>(count));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// The phase is worked out from n afresh in double, so no error builds up over a long run. The rate
// is fixed at 48000, which is also make()'s default.
float sine(double frequency, int n, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(2.0 * pi * frequency * n / 48000.0));
}

// Magnitude of one DFT bin over `count` samples.
double binMagnitude(const std::vector<float>& y, double frequency, size_t from)
{
    // Correlating with both a sine and a cosine makes the result independent of phase, and the
    // factor 2 / count gives a sine of amplitude A the magnitude A. That holds when the window
    // spans whole periods: 4800 samples are a tenth of a second, so multiples of 10 Hz fit.
    double s = 0.0, c = 0.0;
    for (size_t n = from; n < y.size(); ++n)
    {
        s += y[n] * std::sin(2.0 * pi * frequency * static_cast<double>(n) / 48000.0);
        c += y[n] * std::cos(2.0 * pi * frequency * static_cast<double>(n) / 48000.0);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(y.size() - from);
}
} // namespace

// ---- Class tree ----------------------------------------------------------------

// Each curve derives from its base directly, as the run-time type
// information shows it: no intermediate classes.
TEST(ClipClassTree, DirectBases)
{
#if defined(__GXX_ABI_VERSION)
    struct
    {
        // Held by reference because std::type_info cannot be copied; the objects typeid refers to
        // live as long as the program.
        const std::type_info& derived;
        const std::type_info& base;
    } cases[] = {
        {typeid(SoftBase), typeid(ComponentBase<Stereo<float>>)},
        {typeid(Hard), typeid(SoftBase)},
        {typeid(Soft3), typeid(SoftBase)},
        {typeid(Soft5), typeid(SoftBase)},
        {typeid(Alt1), typeid(SoftBase)},
        {typeid(SoftAntialiasBase), typeid(SoftBase)},
        {typeid(SoftAntialias3), typeid(SoftAntialiasBase)},
        {typeid(SoftAntialias5), typeid(SoftAntialiasBase)},
        {typeid(FirstOrder::StereoFilter<FirstOrder::LowPass>),
         typeid(ComponentBase<Stereo<float>>)},
        {typeid(FirstOrder::MonoFilter<FirstOrder::HighPass>), typeid(ComponentBase<float>)}};
    for (const auto& c : cases)
    {
        // The ABI uses this type for a class with exactly one base that is public and non-virtual,
        // so the cast gives null for a class with no base or several. The assertion after it has
        // to stop the test before __base_type is read.
        const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&c.derived);
        ASSERT_NE(single, nullptr) << c.derived.name();
        EXPECT_EQ(*single->__base_type, c.base) << c.derived.name();
    }
#else
    GTEST_SKIP() << "needs the Itanium C++ ABI's type information";
#endif
}

// ---- The curves at telling inputs ------------------------------------------

struct CurveCase
{
    // One input and the output expected after both gains, so `out` includes the drive's
    // compensation and not just the curve.
    Kind kind;
    float driveDb;
    float in;
    float out;
    float tolerance; // 0: bit-exact
};

class ClipCurveOutputs : public ::testing::TestWithParam<CurveCase>
{
};

// The same input goes to both channels, so the right output must equal the left to the bit even
// where the expected value has a tolerance.
TEST_P(ClipCurveOutputs, BothChannels)
{
    const CurveCase c = GetParam();
    auto curve = make(c.kind, c.driveDb);
    const Stereo<float> y = curve->process({c.in, c.in});
    if (c.tolerance == 0.0f)
    {
        EXPECT_EQ(y.left, c.out);
    }
    else
    {
        EXPECT_NEAR(y.left, c.out, c.tolerance);
    }
    EXPECT_EQ(y.right, y.left);
}

// Cases at 0 dB have results a float holds exactly, hence the zero tolerance; those with drive go
// through an exponential. For Soft3 at -12 dB and input 1, the drive gain g is 0.2511886 and the
// curve gives g - 0.5 * (g / 1.5)^3. Dividing by g leaves 1 - (4 / 27) * g^2, with g^2 =
// 0.0630957.
INSTANTIATE_TEST_SUITE_P(
    Telling, ClipCurveOutputs,
    ::testing::Values(
        // drive 0 dB
        CurveCase{Kind::Hard, 0, 0.5f, 0.5f, 0}, CurveCase{Kind::Hard, 0, 1.5f, 1.0f, 0},
        CurveCase{Kind::Hard, 0, -3.0f, -1.0f, 0}, CurveCase{Kind::Hard, 0, 1.0f, 1.0f, 0},
        CurveCase{Kind::Soft3, 0, 1.5f, 1.0f, 0}, CurveCase{Kind::Soft3, 0, 3.0f, 1.0f, 0},
        CurveCase{Kind::Soft3, 0, 0.75f, 0.6875f, 0},
        CurveCase{Kind::Soft3, 0, -0.75f, -0.6875f, 0}, CurveCase{Kind::Soft3, 0, -1.5f, -1.0f, 0},
        CurveCase{Kind::Soft3, 0, -7.0f, -1.0f, 0}, CurveCase{Kind::Soft5, 0, 1.875f, 1.0f, 0},
        CurveCase{Kind::Soft5, 0, -1.875f, -1.0f, 0}, CurveCase{Kind::Soft5, 0, 5.0f, 1.0f, 0},
        // u = 0.5: 0.9375 - 1.25/8 + 0.375/32
        CurveCase{Kind::Soft5, 0, 0.9375f, 0.79296875f, 0}, CurveCase{Kind::Alt1, 0, 2.0f, 1.0f, 0},
        CurveCase{Kind::Alt1, 0, 1.0f, 0.75f, 0}, CurveCase{Kind::Alt1, 0, -5.0f, -5.0f, 0},
        CurveCase{Kind::Alt1, 0, 4.0f, 1.0f, 0}, CurveCase{Kind::Alt1, 0, 0.0f, 0.0f, 0},
        // with drive: v = x * driveGain, then y * outGain
        CurveCase{Kind::Hard, 12, 1.0f, 0.5011872f, 1e-6f},   // 10^(-12/40)
        CurveCase{Kind::Hard, 12, -0.1f, -0.1995262f, 1e-6f}, // 0.1 * 10^(12/40): no clipping
        CurveCase{Kind::Alt1, 12, -1.0f, -1.9952623f, 1e-6f}, // -3.981 * 0.501, unlimited
        CurveCase{Kind::Hard, -12, 2.0f, 2.0f, 1e-6f},        // 0.5 in, full compensation
        CurveCase{Kind::Soft3, -12, 1.0f, 1.0f - (4.0f / 27.0f) * 0.0630957f, 1e-6f},
        CurveCase{Kind::Soft5, 24, 0.2f, 0.2511886f, 1e-6f}),
    [](const ::testing::TestParamInfo<CurveCase>& i)
    {
        // Several cases share a kind, so the index is what keeps the names unique, as GoogleTest
        // requires.
        return std::string(kindName(i.param.kind)) + "_" + std::to_string(i.index);
    }); // saturated: 1 * 10^(-24/40)

// Bit-exact against the reference order of operations over a sweep across both knees.
TEST(ClipCurves, RoundingFollowsTheFormulas)
{
    struct
    {
        Kind kind;
        float (*part)(float);
    } curves[] = {{Kind::Hard, partHard},
                  {Kind::Soft3, partSoft3},
                  {Kind::Soft5, partSoft5},
                  {Kind::Alt1, partAlt1}};
    for (const auto& c : curves)
        for (const float drive : {0.0f, 7.3f, -5.0f})
        {
            auto curve = make(c.kind, drive);
            // At 0 dB the amplitude of 2.5 passes the furthest knee, Alt1's at 2. At -5 dB the
            // gain of about 0.56 keeps v below 1.41, on the curved part of Soft3 and Soft5.
            for (const float x : noise(4000, 5, 2.5f))
            {
                // The gains are taken from the curve under test, so a mismatch here points to the
                // shape or to the order of the multiplications. The gains themselves have their
                // own tests.
                const float expected = c.part(x * curve->driveGain) * curve->outGain;
                ASSERT_EQ(curve->process({x, -x}).left, expected)
                    << kindName(c.kind) << " drive " << drive << " x " << x;
            }
        }
}

TEST(ClipCurves, SoftCurvesAreOddHardAndSmoothAtTheKnee)
{
    // The values cover both sides of each knee: 1.7 is past Soft3's at 1.5 but short of Soft5's at
    // 1.875, and 2.4 is past both.
    for (const float v : {0.1f, 0.7f, 1.2f, 1.7f, 2.4f})
    {
        EXPECT_EQ(soft3Curve(-v), -soft3Curve(v));
        EXPECT_EQ(soft5Curve(-v), -soft5Curve(v));
    }
    // Zero slope into the knee: just below it the curve is within O(d^2) of 1.
    EXPECT_NEAR(soft3Curve(1.5f - 1e-3f), 1.0f, 1e-6f);
    // In u the step is 0.01 / 1.875 = 0.00533, and the curve falls short of 1 by about 2.5 times
    // its cube, 3.8e-7, which is inside the tolerance. A curve with curvature left at the knee
    // would miss it.
    EXPECT_NEAR(soft5Curve(1.875f - 1e-2f), 1.0f, 1e-6f); // zero curvature too: O(d^3)
    // Strictly below 1 short of the knee, so a curve that reached its limit too early would fail.
    EXPECT_LT(soft3Curve(1.4f), 1.0f);
    EXPECT_LT(soft5Curve(1.8f), 1.0f);
}

// ---- Gains -------------------------------------------------------------------

struct GainCase
{
    // Chooses between the two compensation rules: true builds a SoftAntialias3, false a Hard.
    bool antialias;
    float driveDb;
    float driveGain;
    float outGain;
};

class ClipGainCases : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(ClipGainCases, DriveAndOutput)
{
    const GainCase c = GetParam();
    auto curve = make(c.antialias ? Kind::Aa3 : Kind::Hard, c.driveDb);
    // The tolerance scales with the expected gain, since the gains run from 0.06 to 15.8 and a
    // fixed one would be loose at one end and tight at the other.
    EXPECT_NEAR(curve->driveGain, c.driveGain, 2e-6f * c.driveGain);
    EXPECT_NEAR(curve->outGain, c.outGain, 2e-6f * c.outGain);
    EXPECT_EQ(curve->driveGain, dbToGain(c.driveDb));
}

// A plain curve with positive drive takes back half the decibels: 12 dB gives 10^(-12/40) =
// 0.5011872. With negative drive it takes back all of them. The anti-aliased curve takes back all
// of them either way, but its output gain stops at 0.5: 6 dB still gives 0.5011872, while 6.03 dB
// would give 0.4995 and is held at 0.5.
INSTANTIATE_TEST_SUITE_P(Telling, ClipGainCases,
                         ::testing::Values(GainCase{false, 12, 3.9810717f, 0.5011872f},
                                           GainCase{false, -12, 0.2511886f, 3.9810717f},
                                           GainCase{false, 0, 1, 1},
                                           GainCase{false, 24, 15.848932f, 0.2511886f},
                                           GainCase{false, -24, 0.0630957f, 15.848932f},
                                           GainCase{true, 3, 1.4125375f, 0.7079458f},
                                           GainCase{true, 12, 3.9810717f, 0.5f},
                                           GainCase{true, 6.0f, 1.9952623f, 0.5011872f},
                                           GainCase{true, 6.03f, 2.0021656f, 0.5f},
                                           GainCase{true, -12, 0.2511886f, 3.9810717f},
                                           GainCase{true, 0, 1, 1}),
                         [](const ::testing::TestParamInfo<GainCase>& i) {
                             return std::string(i.param.antialias ? "Antialias" : "Plain") + "_" +
                                    std::to_string(i.index);
                         });

TEST(ClipGains, PositiveDriveCompensationIsEvaluatedInDouble)
{
    // At these drives the float route 1 / dbToGain(d / 2) rounds differently.
    for (const float d : {1.0f, 8.0f, 12.5f, 21.0f})
    {
        auto curve = make(Kind::Soft5, d);
        // Half the drive is turned from decibels into a natural exponent, and the rounding to
        // float comes last. For 8 dB that is 4 dB, an exponent of 0.4605, a gain of 1.585 and its
        // inverse, 0.631.
        const float expected =
            static_cast<float>(1.0 / ZelFx::exp(static_cast<double>(d) * 0.5 * 0.05 * ln10));
        EXPECT_EQ(curve->outGain, expected) << d;
        // Confirms that the chosen drives tell the two routes apart; where both rounded alike, the
        // check above would pass for either.
        EXPECT_NE(curve->outGain, 1.0f / dbToGain(d * 0.5f)) << d;
    }
    // Zero and negative drives: 1 / driveGain, the same float exponential.
    for (const float d : {0.0f, -0.5f, -13.0f})
        EXPECT_EQ(make(Kind::Alt1, d)->outGain, 1.0f / dbToGain(d)) << d;
    // Below the exponential's tiny threshold the gains snap to exactly 1.
    auto tiny = make(Kind::Soft3, 1e-6f);
    // Without the snap the gain would be 1 + 1.15e-7, which rounds to the next float above 1, so
    // the exact comparison does detect it.
    EXPECT_EQ(tiny->driveGain, 1.0f);
    EXPECT_EQ(tiny->outGain, 1.0f);
}

TEST(ClipGains, UpdateAppliesANewDriveFromTheNextSample)
{
    auto curve = make(Kind::Hard, 0.0f);
    EXPECT_EQ(curve->process({0.5f, 0.5f}).left, 0.5f);
    curve->driveDb = 12.0f;
    curve->update();
    // The driven input, 3.98, is clipped to 1, so the output is the new output gain alone.
    // Equality on the first sample after update() also rules out a gradual change of gain.
    EXPECT_EQ(curve->process({1.0f, 1.0f}).left, curve->outGain);
}

// ---- Anti-aliased curves -------------------------------------------------------

TEST(ClipAntialias, SplitFiltersAtAnEighthAndAHalfOfTheRate)
{
    for (const float rate : {48000.0f, 192000.0f})
    {
        SoftAntialias5 c;
        // The values before reset() are the defaults; the checks after it show that the cutoff is
        // replaced by one derived from the rate.
        EXPECT_EQ(c.lowSplit.cutoff, 1000.0f);
        EXPECT_TRUE(c.useHighSplit);
        EXPECT_TRUE(c.useTopSplit);
        c.reset(rate);
        EXPECT_EQ(c.sampleRate, rate);
        EXPECT_EQ(c.lowSplit.cutoff, rate / 8);
        EXPECT_EQ(c.highSplit.cutoff, rate / 8);
        EXPECT_EQ(c.topSplit.cutoff, rate / 2);
        // The cutoff has to reach the filters of both channels, not just the stereo wrapper that
        // holds them.
        for (const auto* ch : {&c.lowSplit.left, &c.lowSplit.right})
        {
            EXPECT_EQ(ch->sampleRate, rate);
            EXPECT_EQ(ch->cutoff, rate / 8);
        }
        EXPECT_EQ(c.topSplit.right.cutoff, rate / 2);
        // The product and the quotient are taken in float and widened to double afterwards. The
        // comparison is exact, so the expression has to keep that order.
        EXPECT_EQ(c.topSplit.right.coeff,
                  static_cast<float>(1.0 / (static_cast<double>(rate / 2 * twoPif / rate) + 1.0)));
    }
    EXPECT_EQ(make(Kind::Aa3, 0, 48000.0f)->sampleRate, 48000.0f);
}

// The wiring: curve(lowSplit(x) * driveGain) * outGain + highSplit(x) + topSplit(x),
// rebuilt from stand-alone filters, bit for bit, with every combination of the flags.
TEST(ClipAntialias, BandSplitAgainstStandAloneFilters)
{
    using FirstOrder::HighPass;
    using FirstOrder::LowPass;
    for (const Kind kind : {Kind::Aa3, Kind::Aa5})
        for (const int flags : {0, 1, 2, 3})
        {
            auto base = make(kind, 9.0f, 44100.0f);
            // The cast is valid because the loop uses just the two anti-aliased kinds. `base`
            // keeps ownership, and this pointer gives access to the flags and the split filters.
            auto* curve = static_cast<SoftAntialiasBase*>(base.get());
            // Bit 0 of the loop value switches the high split and bit 1 the top split, so 2 means
            // the top split alone.
            curve->useHighSplit = (flags & 1) != 0;
            curve->useTopSplit = (flags & 2) != 0;
            FirstOrder::MonoFilter<LowPass> low;
            FirstOrder::MonoFilter<HighPass> high, top;
            // The cutoffs are set before reset(), so that the coefficients are computed from them.
            // They are the fractions of the rate that the curve itself uses, an eighth and a half.
            low.cutoff = high.cutoff = 44100.0f * 0.125f;
            top.cutoff = 44100.0f * 0.5f;
            low.reset(44100.0f);
            high.reset(44100.0f);
            top.reset(44100.0f);
            float (*shape)(float) = kind == Kind::Aa3 ? partSoft3 : partSoft5;
            for (const float x : noise(2000, 6, 1.5f))
            {
                const float p = low.process(x), hb = high.process(x), tb = top.process(x);
                // The terms are added from left to right: shaped band, high split, top split.
                // Float addition is not associative, so another order could differ in the last
                // bit.
                const float expected = shape(p * curve->driveGain) * curve->outGain +
                                       hb * (curve->useHighSplit ? 1.0f : 0.0f) +
                                       tb * (curve->useTopSplit ? 1.0f : 0.0f);
                // The right channel gets a constant unlike the left's noise, so anything leaking
                // across would upset the exact match on the left.
                const Stereo<float> y = curve->process({x, 0.25f});
                ASSERT_EQ(y.left, expected) << kindName(kind) << " flags " << flags;
            }
            // The high-passes run whether or not they are added.
            EXPECT_EQ(curve->highSplit.left.y1, high.y1);
            // Equal memories with a flag off show that the filter kept running, so its state is
            // already current when the flag is turned on.
            EXPECT_EQ(curve->topSplit.left.y1, top.y1);
        }
}

// A low note: the anti-aliased curve tracks its plain curve with no latency.
TEST(ClipAntialias, TracksThePlainCurveAtLowFrequencies)
{
    struct
    {
        Kind aa, plain;
        float driveDb;
    } cases[] = {{Kind::Aa3, Kind::Soft3, 0.0f},
                 {Kind::Aa5, Kind::Soft5, 0.0f},
                 {Kind::Aa3, Kind::Soft3, -6.0f},
                 {Kind::Aa5, Kind::Soft5, 4.0f}};
    for (const auto& c : cases)
    {
        auto aa = make(c.aa, c.driveDb);
        auto plain = make(c.plain, c.driveDb);
        std::vector<float> a, p;
        // 9600 samples are 20 periods of the 100 Hz sine. The first half lets the filters settle
        // and is left out of the comparison.
        for (int n = 0; n < 9600; ++n)
        {
            const float x = sine(100.0, n, 1.2f);
            a.push_back(aa->process({x, x}).left);
            // same output gain as the anti-aliased curve (they differ above 0 dB of drive)
            p.push_back(plain->process({x, x}).left / plain->outGain * aa->outGain);
        }
        int bestLag = -1;
        double bestError = 1e9;
        // Each lag compares the anti-aliased output with an earlier sample of the plain one, so a
        // delayed curve would fit best at a lag above 0. Starting at 4800 also keeps n - lag
        // inside the vector.
        for (int lag = 0; lag <= 4; ++lag)
        {
            double e = 0.0;
            for (size_t n = 4800; n < a.size(); ++n)
                e = std::max(
                    e, static_cast<double>(std::fabs(a[n] - p[n - static_cast<size_t>(lag)])));
            // The strict comparison keeps the smallest lag when two fit equally well.
            if (e < bestError)
            {
                bestError = e;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0) << kindName(c.aa);
        // The shaped band lags by under a sample (the 6 kHz one-pole); the unshaped high
        // bands add the difference back, so the deviation stays below (1 - slope) times
        // the sine's change over a sample (2 pi 100 / 48000 * 1.2 = 0.016).
        EXPECT_LT(bestError, 0.016) << kindName(c.aa) << " drive " << c.driveDb;
    }
}

// A high note: the shaped band is only the part below rate / 8, so the curve's
// third harmonic (9 kHz * 3 = 27 kHz, aliased to 21 kHz) is much weaker.
TEST(ClipAntialias, HighNotesMakeFarFewerHarmonics)
{
    for (const auto& pair :
         {std::pair<Kind, Kind>{Kind::Aa3, Kind::Soft3}, {Kind::Aa5, Kind::Soft5}})
    {
        auto aa = make(pair.first, 6.0f);
        auto plain = make(pair.second, 6.0f);
        std::vector<float> a, p;
        for (int n = 0; n < 9600; ++n)
        {
            // 9 kHz lies above the 6 kHz split at this rate, so the low-pass weakens the note
            // before it is shaped.
            const float x = sine(9000.0, n, 0.9f);
            a.push_back(aa->process({x, x}).left);
            p.push_back(plain->process({x, x}).left);
        }
        // Dividing by the fundamental cancels the two curves' different output gains. The last
        // 4800 samples hold 900 periods of 9 kHz and 2100 of 21 kHz, so neither bin leaks into the
        // other.
        const double aliasAa = binMagnitude(a, 21000.0, 4800) / binMagnitude(a, 9000.0, 4800);
        const double aliasPlain = binMagnitude(p, 21000.0, 4800) / binMagnitude(p, 9000.0, 4800);
        // The plain curve has to show clear aliasing first; otherwise the ratio below would
        // compare two values near zero and say little.
        EXPECT_GT(aliasPlain, 0.01) << kindName(pair.second);
        EXPECT_LT(aliasAa, aliasPlain / 4.0) << kindName(pair.first);
    }
}

// Equal successive inputs need no special case here (none is needed: the
// curves are band-split, not antiderivative-based); a DC input settles to
// curve(DC * driveGain) * outGain as the high-passes decay.
TEST(ClipAntialias, ConstantInputSettlesToTheCurve)
{
    struct
    {
        Kind kind;
        float (*part)(float);
        float driveDb;
        float dc;
    } cases[] = {{Kind::Aa3, partSoft3, 0.0f, 0.5f},
                 {Kind::Aa3, partSoft3, 6.0f, 1.2f},
                 {Kind::Aa5, partSoft5, 0.0f, -2.0f},
                 {Kind::Aa5, partSoft5, 12.0f, 0.3f}};
    for (const auto& c : cases)
    {
        auto curve = make(c.kind, c.driveDb);
        Stereo<float> y{};
        for (int n = 0; n < 500; ++n)
            y = curve->process({c.dc, -c.dc});
        const float expected = c.part(c.dc * curve->driveGain) * curve->outGain;
        EXPECT_NEAR(y.left, expected, 1e-6f) << kindName(c.kind) << " dc " << c.dc;
        // The right channel is fed the negated constant, and as both shapes are odd it must settle
        // at the negated result.
        EXPECT_NEAR(y.right, -expected, 1e-6f);
        EXPECT_TRUE(std::isfinite(y.left));
    }
}

TEST(ClipAntialias, ResetClearsTheSixFilterChannels)
{
    const auto input = noise(300, 7, 1.0f);
    // `used` has a history before its second reset and `fresh` has none, so equal outputs
    // afterwards show that nothing else survives a reset.
    SoftAntialias3 used, fresh;
    used.driveDb = fresh.driveDb = 3.0f;
    used.reset(96000.0f);
    for (const float x : input)
        used.process({x, -x});
    used.reset(96000.0f);
    // The last input and last output of three filters on two channels, twelve values in all. They
    // are read before any further processing, which would fill them again.
    const float memories[] = {
        used.lowSplit.left.y1,   used.lowSplit.left.x1,   used.lowSplit.right.y1,
        used.lowSplit.right.x1,  used.highSplit.left.y1,  used.highSplit.left.x1,
        used.highSplit.right.y1, used.highSplit.right.x1, used.topSplit.left.y1,
        used.topSplit.left.x1,   used.topSplit.right.y1,  used.topSplit.right.x1};
    for (const float m : memories)
        EXPECT_EQ(m, 0.0f);
    fresh.reset(96000.0f);
    for (const float x : input)
        ASSERT_EQ(used.process({x, -x}), fresh.process({x, -x}));
    // A new drive does not clear the state.
    const float y1 = used.lowSplit.left.y1;
    // update() recomputes the gains but leaves the filter memories alone, so the drive can change
    // during playback without restarting the filters.
    used.driveDb = -3.0f;
    used.update();
    EXPECT_EQ(used.lowSplit.left.y1, y1);
}

// ---- Non-finite inputs ---------------------------------------------------------

TEST(ClipNonFinite, NanPassesThroughEveryCurveOnItsOwnChannel)
{
    for (const Kind k : {Kind::Hard, Kind::Soft3, Kind::Soft5, Kind::Alt1, Kind::Aa3, Kind::Aa5})
    {
        auto curve = make(k, 6.0f);
        const Stereo<float> y = curve->process({qnan, 0.5f});
        EXPECT_TRUE(std::isnan(y.left)) << kindName(k);
        EXPECT_TRUE(std::isfinite(y.right)) << kindName(k);
        // The reference has an ordinary 0 in place of the NaN. Exact equality on the right shows
        // that the left input has no influence there.
        auto clean = make(k, 6.0f);
        EXPECT_EQ(y.right, clean->process({0.0f, 0.5f}).right) << kindName(k);
    }
}

TEST(ClipNonFinite, InfinitiesOfTheMemorylessCurves)
{
    struct
    {
        Kind kind;
        float in;
        // The test multiplies this by the curve's output gain, which is finite and positive and so
        // leaves Alt1's unlimited -inf as it is.
        float shaped; // before the output gain
    } cases[] = {{Kind::Hard, inf, 1.0f},    {Kind::Hard, -inf, -1.0f}, {Kind::Soft3, inf, 1.0f},
                 {Kind::Soft3, -inf, -1.0f}, {Kind::Soft5, inf, 1.0f},  {Kind::Soft5, -inf, -1.0f},
                 {Kind::Alt1, inf, 1.0f},    {Kind::Alt1, -inf, -inf}};
    for (const auto& c : cases)
    {
        auto curve = make(c.kind, 3.0f);
        EXPECT_EQ(curve->process({c.in, c.in}).left, c.shaped * curve->outGain)
            << kindName(c.kind) << " " << c.in;
    }
}

// The filter memories of an anti-aliased curve keep a NaN until the next reset.
TEST(ClipNonFinite, AntialiasNanStaysUntilReset)
{
    SoftAntialias5 c;
    c.reset(48000.0f);
    c.process({qnan, 0.0f});
    // Both inputs are finite from here on, so a NaN in the output can come only from the filter
    // memories. The second call shows that it does not fade after one sample.
    EXPECT_TRUE(std::isnan(c.process({0.1f, 0.1f}).left));
    EXPECT_TRUE(std::isnan(c.process({0.1f, 0.1f}).left));
    c.reset(48000.0f);
    EXPECT_TRUE(std::isfinite(c.process({0.1f, 0.1f}).left));
    // +inf: the first sample is not finite, and the next is NaN (inf - inf in the high-pass).
    c.reset(48000.0f);
    // The check is for not finite rather than for infinity, so it holds whether the band sum gives
    // an infinity or a NaN.
    EXPECT_FALSE(std::isfinite(c.process({inf, 0.0f}).left));
    EXPECT_TRUE(std::isnan(c.process({0.0f, 0.0f}).left));
}
