// The first-order filters, and the component contract they follow.
#include "fx/dsp/FirstOrder.h"

#include "tests/common/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace ZelFx;
using FirstOrder::HighPass;
using FirstOrder::LowPass;
using FirstOrder::MonoFilter;
using FirstOrder::StereoFilter;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The coefficient exactly: w in float, the quotient in double.
template <FirstOrder::Shape S> float partCoefficient(float cutoff, float rate)
{
    // The product is taken before the division, both in float, since the exact comparisons with
    // coeff depend on each rounding. For 1000 Hz at 48 kHz w is about 0.1309, giving 0.1309 /
    // 1.1309 = 0.1157 for the low-pass and 1 / 1.1309 = 0.8843 for the high-pass.
    const float w = cutoff * 6.2831855f / rate;
    const double wd = w;
    return static_cast<float>(S == LowPass ? wd / (wd + 1.0) : 1.0 / (wd + 1.0));
}

template <FirstOrder::Shape S> MonoFilter<S> makeFilter(float cutoff, float rate)
{
    // The cut-off has to be in place before reset(), which stores the rate and derives the
    // coefficient from both. The memories start at zero, so two filters made with the same
    // arguments give identical output.
    MonoFilter<S> f;
    f.cutoff = cutoff;
    f.reset(rate);
    return f;
}

// Gain in dB of a steady sine: settle, then project onto sin/cos over a whole
// number of cycles (a window of `rate` samples holds `frequency` cycles).
template <typename Filter> double measuredGainDb(Filter& f, double frequency, int rate)
{
    // The phase comes from the sample index, so the measuring loop carries on the settling loop's
    // sine without a jump that would excite the filter again.
    const auto in = [&](int n)
    { return static_cast<float>(std::sin(2.0 * pi * frequency * n / rate)); };
    for (int n = 0; n < rate; ++n)
        f.process(in(n));
    // The sine and cosine sums catch the in-phase and quadrature parts of the output, so the
    // filter's phase shift drops out in the hypot.
    double s = 0.0, c = 0.0;
    for (int n = rate; n < 2 * rate; ++n)
    {
        const double y = f.process(in(n));
        s += y * std::sin(2.0 * pi * frequency * n / rate);
        c += y * std::cos(2.0 * pi * frequency * n / rate);
    }
    // Over whole cycles the sum of sin² is rate / 2, so an output of amplitude A gives a hypot of
    // A * rate / 2, and the factor 2 / rate brings back A. This needs a whole-numbered frequency;
    // a partial cycle would leak into both sums.
    return 20.0 * std::log10(2.0 * std::hypot(s, c) / rate);
}

} // namespace

TEST(FirstOrder, ShapeValuesAndInitialState)
{
    EXPECT_EQ(static_cast<int>(LowPass), 2);
    EXPECT_EQ(static_cast<int>(HighPass), 3);

    MonoFilter<LowPass> lp;
    EXPECT_EQ(lp.sampleRate, 1.0f);
    EXPECT_EQ(lp.cutoff, 1000.0f);
    EXPECT_EQ(lp.coeff, 0.0f);
    EXPECT_EQ(lp.y1, 0.0f);
    EXPECT_EQ(lp.x1, 0.0f);
    StereoFilter<HighPass> hp;
    EXPECT_EQ(hp.cutoff, 1000.0f);
    EXPECT_EQ(hp.left.sampleRate, 1.0f);
    // Never reset: coefficient 0, so both shapes output 0.
    EXPECT_EQ(lp.process(1.0f), 0.0f);
    // With a zero coefficient the right channel's product is 0 * -1 = -0.0, which still compares
    // equal to 0.0.
    EXPECT_EQ(hp.process({1.0f, -1.0f}), (Stereo<float>{0.0f, 0.0f}));
}

struct CoeffCase
{
    bool lowPass;
    float cutoff;
    float rate;
    float publishedValue; // a rounded reference value (0: none)
};

class FirstOrderCoefficient : public ::testing::TestWithParam<CoeffCase>
{
};

// Bit-exact against the double evaluation; several of these cases round
// differently when the quotient is taken in float (1000 Hz at 48 kHz among them).
TEST_P(FirstOrderCoefficient, DoubleQuotientOfFloatW)
{
    // The fixture carries the shape as a run-time bool, while the filter takes it as a template
    // argument, so both instantiations are written out and the bool picks one.
    const CoeffCase c = GetParam();
    const float coeff = c.lowPass ? makeFilter<LowPass>(c.cutoff, c.rate).coeff
                                  : makeFilter<HighPass>(c.cutoff, c.rate).coeff;
    const float expected = c.lowPass ? partCoefficient<LowPass>(c.cutoff, c.rate)
                                     : partCoefficient<HighPass>(c.cutoff, c.rate);
    EXPECT_EQ(coeff, expected);
    if (c.publishedValue != 0.0f)
    {
        EXPECT_NEAR(coeff, c.publishedValue, 1e-7f);
    }
    // The all-float quotient may differ from the filter's coefficient by rounding alone, so it is
    // held to a tolerance where the double evaluation above must match exactly.
    const float w = c.cutoff * twoPif / c.rate;
    const float floatQuotient = c.lowPass ? w / (w + 1.0f) : 1.0f / (w + 1.0f);
    EXPECT_NEAR(coeff, floatQuotient, 1e-7f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstOrderCoefficient,
                         ::testing::Values(CoeffCase{true, 1000.0f, 48000.0f, 0.1157483f},
                                           CoeffCase{false, 6000.0f, 48000.0f, 0.5600991f},
                                           CoeffCase{true, 6000.0f, 48000.0f, 0.4399009f},
                                           CoeffCase{false, 24000.0f, 48000.0f,
                                                     0.2414530f}, // 1 / (pi + 1)
                                           CoeffCase{true, 22000.0f, 44100.0f, 0.0f},
                                           CoeffCase{false, 20.0f, 48000.0f, 0.0f},
                                           CoeffCase{true, 6000.0f, 192000.0f, 0.0f},
                                           CoeffCase{false, 96000.0f, 192000.0f, 0.2414530f}),
                         [](const ::testing::TestParamInfo<CoeffCase>& i)
                         {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // such as LowPass1000HzAt48000. The casts lose nothing while cut-offs
                             // and rates are whole numbers; two cases differing only in
                             // publishedValue would clash.
                             return std::string(i.param.lowPass ? "LowPass" : "HighPass") +
                                    std::to_string(static_cast<int>(i.param.cutoff)) + "HzAt" +
                                    std::to_string(static_cast<int>(i.param.rate));
                         });

TEST(FirstOrder, OmegaOfTheReferenceExample)
{
    EXPECT_NEAR(1000.0f * twoPif / 48000.0f, 0.1308997f, 1e-7f);
}

TEST(FirstOrder, NonPositiveRateKeepsTheCoefficient)
{
    for (const float rate : {0.0f, -48000.0f})
    {
        auto lp = makeFilter<LowPass>(1000.0f, 48000.0f);
        auto hp = makeFilter<HighPass>(1000.0f, 48000.0f);
        const float lpCoeff = lp.coeff, hpCoeff = hp.coeff;
        // The rate is written straight into the field, and the cut-off is moved to 5000 Hz as
        // well, so that a recalculation would show as a changed coefficient instead of passing
        // unnoticed.
        lp.sampleRate = rate;
        hp.sampleRate = rate;
        lp.cutoff = hp.cutoff = 5000.0f;
        lp.update();
        hp.update();
        EXPECT_EQ(lp.coeff, lpCoeff);
        EXPECT_EQ(hp.coeff, hpCoeff);

        StereoFilter<LowPass> st;
        st.reset(48000.0f);
        const float before = st.left.coeff;
        // Only the left channel loses its valid rate. The stereo update() passes on the cut-off
        // but leaves each channel its own rate, so the left keeps its old coefficient while the
        // right moves to the one for 5000 Hz.
        st.left.sampleRate = rate;
        st.cutoff = 5000.0f;
        st.update();
        EXPECT_EQ(st.left.coeff, before) << "left channel rate " << rate;
        EXPECT_EQ(st.right.coeff, partCoefficient<LowPass>(5000.0f, 48000.0f));
    }
    // Never reset: rate 1.0, no division by zero.
    MonoFilter<HighPass> fresh;
    // With the default cut-off of 1000 Hz and rate of 1, w is about 6283, so the high-pass
    // coefficient is 1 / 6284, small but above zero.
    fresh.update();
    EXPECT_TRUE(std::isfinite(fresh.coeff));
    EXPECT_GT(fresh.coeff, 0.0f);
}

TEST(FirstOrder, DcAndNyquist)
{
    auto lp = makeFilter<LowPass>(1000.0f, 48000.0f);
    auto hp = makeFilter<HighPass>(6000.0f, 48000.0f);
    EXPECT_EQ(hp.process(1.0f), hp.coeff); // step: first sample is the coefficient
    EXPECT_NEAR(hp.coeff, 0.5600991f, 1e-7f);
    float l = 0.0f, h = 0.0f;
    // On a constant input the low-pass error shrinks by 1 - coeff, about 0.884, per sample, and
    // the high-pass output by its coefficient, about 0.56. After 2000 steps only rounding is left
    // of either.
    for (int n = 0; n < 2000; ++n)
    {
        l = lp.process(1.0f);
        h = hp.process(1.0f);
    }
    EXPECT_NEAR(l, 1.0f, 1e-6f);
    EXPECT_NEAR(h, 0.0f, 1e-6f);

    // +1, -1, ...: the low-pass has its zero there.
    lp.reset(48000.0f);
    // Both memories are cleared so that the alternating signal does not start from the settled DC
    // state.
    hp.reset(48000.0f);
    for (int n = 0; n < 2000; ++n)
    {
        const float x = (n % 2 == 0) ? 1.0f : -1.0f;
        l = lp.process(x);
        h = hp.process(x);
    }
    EXPECT_NEAR(l, 0.0f, 1e-6f);
    const float a = hp.coeff;
    // In the steady state the output H alternates with the input, so H = a * ((1 - H) + 1), which
    // solves to 2a / (1 + a). For a = 0.5601 that is about 0.718. The last sample, n = 1999, is a
    // negative one, hence the fabs.
    EXPECT_NEAR(std::fabs(h), 2.0f * a / (1.0f + a), 1e-5f); // |H(-1)| of the high-pass
    EXPECT_NEAR(hp.magnitudeDb(24000.0), 20.0 * std::log10(2.0 * a / (1.0 + a)), 1e-9);
    EXPECT_NEAR(lp.magnitudeDb(1e-3), 0.0, 1e-9);
}

struct MagnitudeCase
{
    bool lowPass;
    float cutoff;
    // An integer because measuredGainDb also uses it as the number of samples to settle and to
    // measure.
    int rate;
    double frequency;
};

class FirstOrderMagnitude : public ::testing::TestWithParam<MagnitudeCase>
{
};

TEST_P(FirstOrderMagnitude, SineMatchesClosedForm)
{
    const MagnitudeCase c = GetParam();
    double measured, closed;
    if (c.lowPass)
    {
        auto f = makeFilter<LowPass>(c.cutoff, static_cast<float>(c.rate));
        // The closed form depends on the coefficient, not on the memories, while measuredGainDb
        // takes the filter by reference and leaves it in the state of the last sample.
        closed = f.magnitudeDb(c.frequency);
        measured = measuredGainDb(f, c.frequency, c.rate);
    }
    else
    {
        auto f = makeFilter<HighPass>(c.cutoff, static_cast<float>(c.rate));
        closed = f.magnitudeDb(c.frequency);
        measured = measuredGainDb(f, c.frequency, c.rate);
    }
    EXPECT_NEAR(measured, closed, 0.01) << "at " << c.frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstOrderMagnitude,
                         ::testing::Values(MagnitudeCase{true, 1000.0f, 48000, 100.0},
                                           MagnitudeCase{true, 1000.0f, 48000, 1000.0},
                                           MagnitudeCase{true, 1000.0f, 48000, 10000.0},
                                           MagnitudeCase{true, 22000.0f, 48000, 20000.0},
                                           MagnitudeCase{false, 6000.0f, 48000, 600.0},
                                           MagnitudeCase{false, 6000.0f, 48000, 6000.0},
                                           MagnitudeCase{false, 24000.0f, 48000, 18000.0},
                                           MagnitudeCase{false, 20.0f, 44100, 20.0}),
                         [](const ::testing::TestParamInfo<MagnitudeCase>& i)
                         {
                             // The sine's frequency belongs in the name because several cases
                             // share shape, cut-off and rate; without it LowPass1000HzAt48000
                             // would appear three times.
                             return std::string(i.param.lowPass ? "LowPass" : "HighPass") +
                                    std::to_string(static_cast<int>(i.param.cutoff)) + "HzAt" +
                                    std::to_string(i.param.rate) + "Sine" +
                                    std::to_string(static_cast<int>(i.param.frequency));
                         });

// The plain (unwarped) mapping: the nominal cut-off is not the -3 dB point.
TEST(FirstOrder, CutoffIsNotPrewarped)
{
    const auto lp = makeFilter<LowPass>(6000.0f, 48000.0f);
    const double w = 6000.0 * 2.0 * pi / 48000.0;
    const double a = w / (w + 1.0);
    EXPECT_NEAR(lp.coeff, a, 1e-7);
    // Here w is about 0.785 and the coefficient 0.44, which puts the gain at the nominal cut-off
    // near -5.0 dB. A prewarped coefficient would land at about -3.01 dB and fail this bound.
    EXPECT_LT(lp.magnitudeDb(6000.0), -3.3);
}

TEST(FirstOrder, ResetClearsMemoriesUpdateDoesNot)
{
    const auto input = noise(256, 1);
    auto lp = makeFilter<LowPass>(3000.0f, 48000.0f);
    for (const float x : input)
        lp.process(x);
    // Without a non-zero memory the checks below could not tell keeping it from clearing it.
    ASSERT_NE(lp.y1, 0.0f);
    // update() after a cut-off change keeps the memories.
    const float y1 = lp.y1, x1 = lp.x1;
    lp.cutoff = 500.0f;
    lp.update();
    EXPECT_EQ(lp.y1, y1);
    EXPECT_EQ(lp.x1, x1);
    EXPECT_EQ(lp.coeff, partCoefficient<LowPass>(500.0f, 48000.0f));

    lp.reset(48000.0f);
    lp.reset(48000.0f); // twice is the same as once
    EXPECT_EQ(lp.y1, 0.0f);
    EXPECT_EQ(lp.x1, 0.0f);
    // The reused filter has to match a new one sample for sample, which shows that reset() leaves
    // no trace of the earlier noise and uses the current 500 Hz cut-off.
    auto fresh = makeFilter<LowPass>(500.0f, 48000.0f);
    for (const float x : input)
        ASSERT_EQ(lp.process(x), fresh.process(x));
}

TEST(FirstOrder, ProcessFollowsTheFormulas)
{
    auto lp = makeFilter<LowPass>(2000.0f, 48000.0f);
    auto hp = makeFilter<HighPass>(2000.0f, 48000.0f);
    // The test keeps its own copy of the past inputs and outputs, so an error in the filter's
    // memories shows up at the next sample.
    float ly = 0.0f, lx = 0.0f, hy = 0.0f, hx = 0.0f;
    for (const float x : noise(512, 2))
    {
        const float a = lp.coeff, b = hp.coeff;
        // The comparison is exact, so the filter has to round at the same places: x + lx and (1 -
        // a) * ly are rounded separately, then the fused step rounds once. A plain multiply and
        // add could differ in the last bit.
        const float expectedLow = std::fma(a * 0.5f, x + lx, (1.0f - a) * ly);
        // The grouping matters for the same reason: x + (hy - hx) can round differently.
        const float expectedHigh = b * ((x + hy) - hx);
        ASSERT_EQ(lp.process(x), expectedLow);
        ASSERT_EQ(hp.process(x), expectedHigh);
        ly = expectedLow;
        lx = x;
        hy = expectedHigh;
        hx = x;
    }
}

TEST(FirstOrder, StereoIsTwoIndependentMonos)
{
    const auto left = noise(512, 3), right = noise(512, 4);
    StereoFilter<HighPass> st;
    st.cutoff = 750.0f;
    // The channels get both the cut-off and the rate through this call; setting the stereo fields
    // alone does not reach them.
    st.reset(44100.0f);
    EXPECT_EQ(st.sampleRate, 44100.0f);
    EXPECT_EQ(st.left.cutoff, 750.0f);
    EXPECT_EQ(st.right.cutoff, 750.0f);
    auto l = makeFilter<HighPass>(750.0f, 44100.0f);
    auto r = makeFilter<HighPass>(750.0f, 44100.0f);
    // Copied after reset() and before the first sample, so it starts from the same coefficients
    // and empty memories as st.
    StereoFilter<HighPass> silentRight = st;
    for (size_t n = 0; n < left.size(); ++n)
    {
        const Stereo<float> y = st.process({left[n], right[n]});
        ASSERT_EQ(y.left, l.process(left[n]));
        ASSERT_EQ(y.right, r.process(right[n]));
        ASSERT_EQ(silentRight.process({left[n], 0.0f}).left, y.left);
    }
    EXPECT_EQ(silentRight.right.y1, 0.0f); // the left signal never reaches the right memory
    // The two noise inputs use different seeds, so equal memories here would mean that both
    // channels had been fed one signal.
    EXPECT_NE(st.left.y1, st.right.y1);

    // The stereo update copies the cut-off into both channels.
    st.cutoff = 9000.0f;
    st.update();
    EXPECT_EQ(st.left.coeff, partCoefficient<HighPass>(9000.0f, 44100.0f));
    EXPECT_EQ(st.right.coeff, st.left.coeff);
}
