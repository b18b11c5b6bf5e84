// The Ruvex and Pelamo effects.
#include "effects/pelamo/Pelamo.h"
#include "effects/ruvex/Ruvex.h"
#include "tests/common/VectorBuildsHere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ZelFx;
using Clip::SoftBase;

namespace
{
// Spelled out because standard C++ before std::numbers has no pi constant and M_PI is an
// extension.
constexpr double pi = 3.14159265358979323846;
using Frames = std::vector<Stereo<float>>;

// Repeatable white noise: the same seed, count and amplitude give the same frames within one
// standard library, so two effects can be fed identical input by calling it twice. Samples are
// uniform in [-amplitude, amplitude), and a count of 0 gives an empty vector. A negative count
// must not be passed, as the cast to size_t would turn it into a huge size.
Frames noise(int count, unsigned seed, float amplitude = 1.0f)
{
    // Local to the call, so the sequence does not depend on which tests ran earlier or in what
    // order.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Frames v(static_cast<size_t>(count));
    for (auto& f : v)
        f = {dist(gen), dist(gen)};
    return v;
}

// Gives a Ruvex ready for process(), at the default 22000 Hz cutoff unless the caller changes it.
// The specs hold addresses of the effect's own fields, so the object lives on the heap: returning
// the unique_ptr moves the pointer and leaves those addresses valid. A caller that changes drive
// or cutoff afterwards has to call update().
std::unique_ptr<Ruvex> makeRuvex(int mode, float drive, bool lpfEnable, float rate = 48000.0f)
{
    auto r = std::make_unique<Ruvex>();
    r->finishSpecs();
    // Fields are written before reset(), which passes the drive on to the curves. No update()
    // follows here, so a value set after reset() would not have reached them.
    r->mode = mode;
    r->drive = drive;
    r->lpfEnable = lpfEnable;
    r->reset(rate);
    return r;
}

// The Pelamo counterpart of makeRuvex(): the tilt is in place before reset() derives the filter
// from it, and the heap object keeps the knob's bound address valid.
std::unique_ptr<Pelamo> makePelamo(float tilt, float rate = 48000.0f)
{
    auto p = std::make_unique<Pelamo>();
    p->finishSpecs();
    p->tiltFilter.tilt = tilt;
    p->reset(rate);
    return p;
}

// Loudness of a frame is its larger channel magnitude, so {0.1, -0.3} gives 0.3. Tests use it to
// find the frame a meter should be holding.
float peak(Stereo<float> f)
{
    return std::max(std::fabs(f.left), std::fabs(f.right));
}

// Level in dB of a sine through an effect, left channel (right: the same sine).
double sineGainDb(Plugin& effect, double frequency, float amplitude)
{
    // Sums of squares over the measured part. They are doubles, since adding 48000 small float
    // squares in float would lose precision.
    double in = 0.0, out = 0.0;
    // Two seconds at 48 kHz, so the effect must have been reset to that rate. The first second
    // lets the filters settle and is not counted. The second one holds a whole number of periods
    // for any integer frequency, so no partial period skews the sums.
    for (int n = 0; n < 96000; ++n)
    {
        const float x =
            amplitude * static_cast<float>(std::sin(2.0 * pi * frequency * n / 48000.0));
        const Stereo<float> y = effect.process({x, x});
        if (n >= 48000)
        {
            in += static_cast<double>(x) * x;
            out += static_cast<double>(y.left) * y.left;
        }
    }
    // A ratio of energies, hence 10 and not 20: an output at half the amplitude gives out / in =
    // 0.25, which is -6.02 dB. The input must not be silent, or the division is by zero.
    return 10.0 * std::log10(out / in);
}
} // namespace

// ---- Ruvex ---------------------------------------------------------------------

TEST(EffectRuvex, FieldsAndSpecs)
{
    // Built directly, without makeRuvex(), so the checks up to finishSpecs() see the constructor's
    // values. The sample rate of 1 is what stands there until reset() supplies a real one.
    Ruvex r;
    EXPECT_STREQ(Ruvex::NAME, "Ruvex");
    EXPECT_STREQ(Ruvex::VERSION, "0.2.6");
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.drive, 0.0f);
    EXPECT_TRUE(r.lpfEnable);
    EXPECT_FALSE(r.bypass);
    EXPECT_EQ(r.lpf.cutoff, 22000.0f);
    EXPECT_EQ(r.sampleRate, 1.0f);
    EXPECT_TRUE(r.softAntialias3.useHighSplit && r.softAntialias5.useTopSplit);
    r.finishSpecs();

    // One row per knob in the order the effect must list them; the loop below compares row i with
    // knobSpecs[i].
    struct
    {
        const char* name;
        const float* value;
        float min, max, mid, defaultValue;
        const char* unit;
    } knobs[] = {{"Drive", &r.drive, -24, 24, 0, 0, " dB"},
                 {"LPF", &r.lpf.cutoff, 20, 22000, 2000, 22000, " Hz"}};
    // An ASSERT, not an EXPECT: with a wrong size the test has to end here, because the loop would
    // index past the end of the vector.
    ASSERT_EQ(r.knobSpecs.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const KnobSpec& k = r.knobSpecs[i];
        EXPECT_EQ(k.name, knobs[i].name);
        // Compares addresses, not numbers. The knob must be bound to the effect's own field, or
        // turning it would change nothing that update() reads.
        EXPECT_EQ(k.value, knobs[i].value);
        EXPECT_EQ(k.min, knobs[i].min);
        EXPECT_EQ(k.max, knobs[i].max);
        EXPECT_EQ(k.mid, knobs[i].mid);
        EXPECT_EQ(k.defaultValue, knobs[i].defaultValue);
        EXPECT_EQ(k.unit, knobs[i].unit);
        EXPECT_FALSE(k.geometricMid);
        EXPECT_TRUE(k.enabled);
    }
    ASSERT_EQ(r.toggleSpecs.size(), 2u);
    EXPECT_EQ(r.toggleSpecs[0].name, "LPF enable");
    EXPECT_EQ(r.toggleSpecs[0].value, &r.lpfEnable);
    EXPECT_TRUE(r.toggleSpecs[0].defaultValue);
    EXPECT_EQ(r.toggleSpecs[1].name, "Bypass");
    EXPECT_EQ(r.toggleSpecs[1].value, &r.bypass);
    EXPECT_FALSE(r.toggleSpecs[1].defaultValue);
    ASSERT_EQ(r.radioSpecs.size(), 1u);
    const OptionsSpec& m = r.radioSpecs[0];
    EXPECT_EQ(m.name, "Mode");
    EXPECT_EQ(m.value, &r.mode);
    // The position in this list is the value stored in mode, so the order has to agree with the
    // curve each number selects: "Hard" is index 4, "Alt1" index 5.
    EXPECT_EQ(m.options, (std::vector<std::string>{"Third antialias", "Fifth antialias", "Third",
                                                   "Fifth", "Hard", "Alt1"}));
    EXPECT_EQ(m.defaultIndex, 0);
    EXPECT_EQ(m.radioGroupId, 0);
    EXPECT_FALSE(m.hideLabel);
    EXPECT_TRUE(r.dropDownSpecs.empty() && r.knobGroupSpecs.empty() && r.smallKnobSpecs.empty() &&
                r.toggleSetSpecs.empty());
    // Slot 0 meters the input and slot 1 the output, as the meterPeaks checks in later tests rely
    // on.
    ASSERT_EQ(r.meterSpecs.size(), 2u);
    EXPECT_EQ(r.latency, 0u);
}

// reset() must carry the rate and update() the changed drive and cutoff to every curve and both
// filter channels, including curves that the current mode does not run. Otherwise a later mode
// switch would play with stale settings.
TEST(EffectRuvex, UpdateAndResetReachEveryComponent)
{
    // Starts at 0 dB and 22000 Hz, so the values checked below can only have arrived through the
    // update() call.
    auto r = makeRuvex(0, 0.0f, true, 96000.0f);
    r->drive = 12.0f;
    r->lpf.cutoff = 5000.0f;
    r->update();
    // All six share the SoftBase interface, which lets one loop check the drive and rate in each.
    const SoftBase* curves[] = {&r->softAntialias3, &r->softAntialias5, &r->soft3,
                                &r->soft5,          &r->hard,           &r->alt1};
    for (const SoftBase* c : curves)
    {
        EXPECT_EQ(c->driveDb, 12.0f);
        EXPECT_EQ(c->sampleRate, 96000.0f);
        // 12 dB is a gain of 10^(12/20) = 3.981. The comparison is exact because both sides come
        // from dbToGain() with the same argument.
        EXPECT_EQ(c->driveGain, dbToGain(12.0f));
    }
    EXPECT_EQ(r->soft3.outGain, r->hard.outGain);
    // The output gain takes back half of the drive in dB: 10^(-12/40) = 0.5012, so a signal below
    // the clipping point still gains 6 dB.
    EXPECT_NEAR(r->hard.outGain, 0.5011872f, 1e-6f);
    EXPECT_EQ(r->softAntialias3.outGain, 0.5f); // the anti-aliased update, with its floor
    EXPECT_EQ(r->softAntialias5.highSplit.cutoff, 12000.0f);
    EXPECT_EQ(r->lpf.left.cutoff, 5000.0f);
    EXPECT_EQ(r->lpf.right.sampleRate, 96000.0f);
    // A stand-alone filter with the same cutoff and rate must arrive at the identical coefficient,
    // which shows that the right channel was recomputed and not merely given a new cutoff.
    FirstOrder::MonoFilter<FirstOrder::LowPass> reference;
    reference.cutoff = 5000.0f;
    reference.reset(96000.0f);
    EXPECT_EQ(r->lpf.right.coeff, reference.coeff);
}

// Each mode runs its own curve, bit for bit as the stand-alone component, and
// only that one: the others' filter memories stay where they were.
TEST(EffectRuvex, EachModeSelectsItsCurve)
{
    // Indexed by mode, so the order here has to follow the effect's mode numbers.
    std::unique_ptr<SoftBase> curves[] = {
        std::make_unique<Clip::SoftAntialias3>(), std::make_unique<Clip::SoftAntialias5>(),
        std::make_unique<Clip::Soft3>(),          std::make_unique<Clip::Soft5>(),
        std::make_unique<Clip::Hard>(),           std::make_unique<Clip::Alt1>()};
    // Loud enough to drive the curves well past their limits: 7.5 dB is a gain of 2.37, so peaks
    // near 1.3 become about 3.1.
    const Frames input = noise(2000, 21, 1.3f);
    for (int mode = 0; mode < 6; ++mode)
    {
        // A new effect for each mode starts with zeroed memories. That is what makes the zero
        // checks after the loop meaningful: a split filter that had run on this noise would hold
        // something else.
        auto r = makeRuvex(mode, 7.5f, false);
        SoftBase& curve = *curves[mode];
        curve.driveDb = 7.5f;
        curve.reset(48000.0f);
        for (const auto& x : input)
            ASSERT_EQ(r->process(x), curve.process(x)) << "mode " << mode;
        if (mode != 0)
        {
            EXPECT_EQ(r->softAntialias3.lowSplit.left.y1, 0.0f) << "mode " << mode;
        }
        if (mode != 1)
        {
            EXPECT_EQ(r->softAntialias5.highSplit.right.x1, 0.0f) << "mode " << mode;
        }
    }
}

// Writing mode takes effect on the next process() without update() or reset(), and must not clear
// the state of the curve being left or entered.
TEST(EffectRuvex, ModeChangeResumesTheOtherCurvesMemories)
{
    auto r = makeRuvex(0, 3.0f, false);
    Clip::SoftAntialias3 reference;
    reference.driveDb = 3.0f;
    reference.reset(48000.0f);
    const Frames input = noise(600, 22);
    for (size_t n = 0; n < 200; ++n)
        ASSERT_EQ(r->process(input[n]), reference.process(input[n]));
    r->mode = 4;
    // The reference is not fed these 200 frames. If the effect ran curve 0 in the background or
    // cleared it on the switch, the two would differ from frame 400 on.
    for (size_t n = 200; n < 400; ++n)
        r->process(input[n]);
    r->mode = 0;
    for (size_t n = 400; n < 600; ++n)
        ASSERT_EQ(r->process(input[n]),
                  reference.process(input[n])); // as if 200..399 never happened
}

// "Hard" at +12 dB clips a full-scale input at 1.0 * 10^(-12/40) = 0.501.
TEST(EffectRuvex, HardAtPlus12dBPeaksAt0501)
{
    auto r = makeRuvex(4, 12.0f, false);
    float maxPeak = 0.0f;
    // 4800 samples are ten periods of 100 Hz, 480 samples each, and the crest of 1.0 falls on a
    // sample (n = 120). The input clips from about 0.251 upwards, where 0.251 * 3.981 reaches 1.
    for (int n = 0; n < 4800; ++n)
    {
        const float x = static_cast<float>(std::sin(2.0 * pi * 100.0 * n / 48000.0));
        maxPeak = std::max(maxPeak, peak(r->process({x, -x})));
    }
    // Exact equality: a clipped sample is the curve's limit of 1 times outGain, with nothing added
    // by rounding.
    EXPECT_EQ(maxPeak, r->hard.outGain);
    EXPECT_NEAR(maxPeak, 0.501f, 5e-4f);
    EXPECT_EQ(r->process({1.0f, -1.0f}), (Stereo<float>{r->hard.outGain, -r->hard.outGain}));

    // With the 22 kHz low-pass (a first-order, no overshoot) the peak stays at 0.501
    // and a held full-scale input settles there.
    auto withLpf = makeRuvex(4, 12.0f, true);
    Stereo<float> y{};
    maxPeak = 0.0f;
    for (int n = 0; n < 200; ++n)
    {
        y = withLpf->process({1.0f, -1.0f});
        maxPeak = std::max(maxPeak, peak(y));
    }
    EXPECT_NEAR(y.left, 0.501187f, 1e-6f);
    // A margin of about 1e-7 over the ceiling for float rounding. It catches overshoot at any of
    // the 200 steps, while the check before it covers just the settled value.
    EXPECT_LE(maxPeak, 0.5011873f);
}

// "Alt1" does not limit negative half-waves: -1.0 at +12 dB gives -3.981 * 0.501.
TEST(EffectRuvex, Alt1LeavesNegativeHalfWavesUnlimited)
{
    auto r = makeRuvex(5, 12.0f, false);
    // The channels test the two polarities in one frame. Left becomes -3.981 and is passed on
    // unlimited, times 0.5012. Right becomes 15.92 and is held at 1, leaving 0.5012.
    const Stereo<float> y = r->process({-1.0f, 4.0f});
    EXPECT_NEAR(y.left, -1.9952623f, 1e-5f);
    EXPECT_NEAR(y.right, 0.5011872f, 1e-6f);
}

TEST(EffectRuvex, DefaultsPassAQuietSineNearlyUnchanged)
{
    auto r = makeRuvex(0, 0.0f, true);
    const double db = sineGainDb(*r, 1000.0, 0.1f);
    // "within about 0.1 dB": -0.15 dB here, the split filters and the 22 kHz
    // low-pass (-0.14 dB at 1 kHz from their closed forms) plus the cubic (-0.01 dB).
    EXPECT_LT(db, 0.0);
    // Together with the upper bound of 0 this pins the loss between 0 and 0.2 dB; a level above 0
    // would mean the default settings amplify.
    EXPECT_GT(db, -0.2);
}

TEST(EffectRuvex, OutOfRangeModeIsSilentButTheInputMeterMoves)
{
    // The nearest values on either side of the valid range 0 to 5.
    for (const int mode : {6, -1})
    {
        auto r = makeRuvex(mode, 0.0f, true);
        EXPECT_EQ(r->process({0.7f, -0.2f}), (Stereo<float>{0.0f, 0.0f}));
        EXPECT_EQ(r->process({0.1f, -0.3f}), (Stereo<float>{0.0f, 0.0f}));
        // A meter keeps a whole frame, picked by its louder channel, and not a separate peak per
        // channel. The second frame peaks at 0.3, below 0.7, so the right side still shows -0.2
        // although -0.3 went through.
        EXPECT_EQ(r->meterPeaks[0].load(), (Stereo<float>{0.7f, -0.2f}));
        EXPECT_EQ(r->meterPeaks[1].load(), (Stereo<float>{0.0f, 0.0f}));
    }
}

TEST(EffectRuvex, LpfEnable)
{
    const Frames input = noise(1000, 23);
    auto r = makeRuvex(2, 6.0f, true);
    r->lpf.cutoff = 3000.0f;
    r->update();
    Clip::Soft3 curve;
    curve.driveDb = 6.0f;
    curve.reset(48000.0f);
    // Chained by hand after the curve, this stands for the effect's path with the low-pass on. The
    // order matters, as the curve is not linear and filtering first would give other samples.
    FirstOrder::StereoFilter<FirstOrder::LowPass> lpf;
    lpf.cutoff = 3000.0f;
    lpf.reset(48000.0f);
    for (size_t n = 0; n < 300; ++n)
        ASSERT_EQ(r->process(input[n]), lpf.process(curve.process(input[n])));

    // Off: the curve alone, the "LPF" value has no effect and the memory waits.
    r->lpfEnable = false;
    const float y1 = r->lpf.left.y1;
    for (size_t n = 300; n < 600; ++n)
    {
        // Changes the cutoff while the filter is switched off: the output must not react, yet
        // update() has to reach the filter so that the new cutoff is in force once it is switched
        // on.
        if (n == 450)
        {
            r->lpf.cutoff = 100.0f;
            r->update();
        }
        ASSERT_EQ(r->process(input[n]), curve.process(input[n]));
    }
    EXPECT_EQ(r->lpf.left.y1, y1);

    // On again: continues from the previous memory.
    r->lpfEnable = true;
    // The reference takes over the new cutoff here and kept its memory from frame 299. The effect
    // matches just if its update() at frame 450 recalculated the coefficient without clearing the
    // memory.
    lpf.cutoff = 100.0f;
    lpf.update();
    for (size_t n = 600; n < 1000; ++n)
        ASSERT_EQ(r->process(input[n]), lpf.process(curve.process(input[n])));
}

// Bypassed from the start, the output is the input bit for bit, both meters
// show it, and the curve and the low-pass play on unheard, so their memories
// are those of a twin that was never bypassed.
TEST(EffectRuvex, BypassIsBitExactAndKeepsTheFiltersPlaying)
{
    for (const int mode : {0, 1, 4, 6})
    {
        auto r = makeRuvex(mode, 18.0f, true), twin = makeRuvex(mode, 18.0f, true);
        r->bypass = true;
        Frames input = noise(1000, 24, 2.0f);
        input.push_back({-0.0f, 0.0f});
        Stereo<float> loudest{};
        for (const auto& x : input)
        {
            const Stereo<float> y = r->process(x);
            twin->process(x);
            ASSERT_EQ(std::memcmp(&y, &x, sizeof y), 0) << "mode " << mode;
            if (peak(x) > peak(loudest))
                loudest = x;
        }
        EXPECT_EQ(r->meterPeaks[0].load(), loudest);
        EXPECT_EQ(r->meterPeaks[1].load(), loudest); // both meters show the input
        EXPECT_EQ(r->softAntialias3.lowSplit.left.y1, twin->softAntialias3.lowSplit.left.y1);
        EXPECT_EQ(r->softAntialias3.topSplit.right.x1, twin->softAntialias3.topSplit.right.x1);
        EXPECT_EQ(r->lpf.right.x1, twin->lpf.right.x1);
        // Not even a NaN is touched (the processor, not the effect, cleans those).
        const Stereo<float> odd{std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::infinity()};
        const Stereo<float> y = r->process(odd);
        EXPECT_EQ(std::memcmp(&y, &odd, sizeof y), 0);
    }
}

// Bypass switched while playing crossfades over 10 ms, each frame a mix of
// the effect's output and the input in the fade's proportion, either way,
// and then plays the side it went to alone.
TEST(EffectRuvex, BypassCrossfadesBothWays)
{
    auto r = makeRuvex(4, 12.0f, true), twin = makeRuvex(4, 12.0f, true);
    const Frames input = noise(2000, 25, 1.0f);
    const int fade = 480;
    for (int i = 0; i < 1500; ++i)
    {
        const auto x = input[static_cast<size_t>(i)];
        if (i == 100)
            r->bypass = true;
        if (i == 900)
            r->bypass = false;
        const auto wet = twin->process(x);
        const auto y = r->process(x);
        const int into =
            i < 100 ? 0 : (i < 900 ? std::min(fade, i - 99) : std::max(0, fade - (i - 899)));
        if (into == 0 || into == fade)
        {
            const auto expected = into == 0 ? wet : x;
            ASSERT_EQ(std::memcmp(&y, &expected, sizeof y), 0) << i;
            continue;
        }
        const float p = static_cast<float>(into) / fade;
        EXPECT_NEAR(y.left, wet.left * (1.0f - p) + x.left * p, 1e-5f) << i;
        EXPECT_NEAR(y.right, wet.right * (1.0f - p) + x.right * p, 1e-5f) << i;
    }
}

// The first frame is louder at the input, 2.0 against 1.0. At the output both frames reach the
// clipping ceiling, so the peaks tie; the expected -outGain on the right belongs to the first
// frame, which shows that a tie does not replace the stored one.
TEST(EffectRuvex, MetersTakeInputAndOutputPeaks)
{
    auto r = makeRuvex(4, 12.0f, false);
    r->process({0.5f, -2.0f});
    r->process({1.0f, 0.2f});
    EXPECT_EQ(r->meterPeaks[0].load(), (Stereo<float>{0.5f, -2.0f}));
    EXPECT_EQ(r->meterPeaks[1].load(),
              (Stereo<float>{r->hard.outGain * Clip::hardCurve(0.5f * r->hard.driveGain),
                             -r->hard.outGain}));
}

// Two effects share the left input but not the right. Equal left outputs show that nothing leaks
// from right to left, and a silent right output shows that nothing leaks the other way, at drive
// levels where the curves do clip.
TEST(EffectRuvex, StereoChannelsAreIndependent)
{
    for (const int mode : {0, 1, 2, 3, 4, 5})
    {
        auto both = makeRuvex(mode, 9.0f, true);
        auto leftOnly = makeRuvex(mode, 9.0f, true);
        for (const auto& x : noise(500, 25, 1.5f))
        {
            const Stereo<float> a = both->process(x);
            const Stereo<float> b = leftOnly->process({x.left, 0.0f});
            ASSERT_EQ(a.left, b.left) << "mode " << mode;
            ASSERT_EQ(b.right, 0.0f) << "mode " << mode;
        }
    }
}

// ---- Pelamo --------------------------------------------------------------------

TEST(EffectPelamo, FieldsAndSpecs)
{
    Pelamo p;
    EXPECT_STREQ(Pelamo::NAME, "Pelamo");
    EXPECT_STREQ(Pelamo::VERSION, "0.2.6");
    EXPECT_EQ(p.tiltFilter.tilt, 0.0f);
    EXPECT_FALSE(p.bypass);
    p.finishSpecs();
    // Must hold before knobSpecs[0] is read, so a missing knob ends the test here.
    ASSERT_EQ(p.knobSpecs.size(), 1u);
    const KnobSpec& k = p.knobSpecs[0];
    EXPECT_EQ(k.name, "Tilt");
    EXPECT_EQ(k.value, &p.tiltFilter.tilt);
    EXPECT_EQ(k.unit, " dB/dec");
    EXPECT_EQ(k.min, -10.0f);
    EXPECT_EQ(k.max, 10.0f);
    EXPECT_EQ(k.mid, 0.0f);
    EXPECT_EQ(k.defaultValue, 0.0f);
    EXPECT_FALSE(k.geometricMid);
    EXPECT_TRUE(k.enabled);
    ASSERT_EQ(p.toggleSpecs.size(), 1u);
    EXPECT_EQ(p.toggleSpecs[0].name, "Bypass");
    EXPECT_EQ(p.toggleSpecs[0].value, &p.bypass);
    EXPECT_FALSE(p.toggleSpecs[0].defaultValue);
    EXPECT_TRUE(p.radioSpecs.empty() && p.dropDownSpecs.empty() && p.toggleSetSpecs.empty() &&
                p.knobGroupSpecs.empty() && p.smallKnobSpecs.empty());
    ASSERT_EQ(p.meterSpecs.size(), 2u);
}

// With no tilt the filter must return its input exactly, with no tolerance: one rounding step in a
// stage or in the output gain would fail this.
TEST(EffectPelamo, TiltZeroIsANull)
{
    auto p = makePelamo(0.0f);
    for (const auto& x : noise(4000, 31))
        ASSERT_EQ(p->process(x), x);
}

TEST(EffectPelamo, ProcessIsTheTiltFilter)
{
    auto p = makePelamo(-4.0f, 44100.0f);
    Tilt<8> reference;
    reference.tilt = -4.0f;
    reference.reset(44100.0f);
    // Stage 7 is the last of the eight, so the rate must have passed through the whole cascade.
    EXPECT_EQ(p->tiltFilter.stages[7].left.sampleRate, 44100.0f);
    for (const auto& x : noise(2000, 32))
        ASSERT_EQ(p->process(x), reference.process(x));
    // A new tilt through the shell's route: write the bound member, update().
    *p->knobSpecs[0].value = 6.0f;
    // update() follows without a reset() on either side, so both filters carry their memories into
    // the new tilt. A shell that wrote the member and skipped this call would keep the old sound.
    p->update();
    reference.tilt = 6.0f;
    reference.update();
    EXPECT_EQ(p->tiltFilter.outGain, reference.outGain);
    for (const auto& x : noise(500, 33))
        ASSERT_EQ(p->process(x), reference.process(x));
}

TEST(EffectPelamo, TiltEndsOfTheBand)
{
    // Expected levels at both ends of the band. Ten dB per decade over the three decades from 20
    // Hz to 20 kHz would be 30 dB; the filter reaches 14.9 + 11.9 = 26.8 dB with a rising tilt and
    // 14.8 + 13.1 = 27.9 dB with a falling one.
    struct
    {
        float tilt;
        double frequency, db;
    } cases[] = {{10.0f, 20000.0, 14.9},
                 {10.0f, 20.0, -11.9},
                 {-10.0f, 20000.0, -14.8},
                 {-10.0f, 20.0, 13.1}};
    for (const auto& c : cases)
    {
        auto p = makePelamo(c.tilt);
        EXPECT_NEAR(sineGainDb(*p, c.frequency, 0.1f), c.db, 0.06)
            << c.tilt << " at " << c.frequency;
    }
}

TEST(EffectPelamo, BypassIsBitExactAndKeepsTheFilterPlaying)
{
    auto p = makePelamo(8.0f), twin = makePelamo(8.0f);
    p->bypass = true;
    Stereo<float> loudest{};
    for (const auto& x : noise(1000, 35, 3.0f))
    {
        ASSERT_EQ(p->process(x), x);
        twin->process(x);
        if (peak(x) > peak(loudest))
            loudest = x;
    }
    EXPECT_EQ(p->tiltFilter.stages[2].right.y1, twin->tiltFilter.stages[2].right.y1);
    EXPECT_EQ(p->meterPeaks[0].load(), loudest);
    EXPECT_EQ(p->meterPeaks[1].load(), loudest);

    // Switched off, the output fades back to the filter's, which the output
    // meter follows.
    p->bypass = false;
    for (const auto& x : noise(480, 36, 1.0f))
    {
        p->process(x);
        twin->process(x);
    }
    p->meterPeaks[1].store({});
    const Stereo<float> y = p->process({1.0f, 0.0f});
    EXPECT_EQ(y, twin->process({1.0f, 0.0f}));
    EXPECT_EQ(p->meterPeaks[1].load(), y);
}

// The run forms give process()'s output and meter peaks bit for bit, for every
// mode and switch, whatever the run lengths.
template <typename Effect> void expectRunsMatchFrames(const std::function<void(Effect&)>& setup)
{
    auto single = std::make_unique<Effect>(), runs = std::make_unique<Effect>();
    for (auto* e : {single.get(), runs.get()})
    {
        e->finishSpecs();
        // Settings go in before reset(), so that both effects derive their coefficients from them.
        setup(*e);
        e->reset(48000.0f);
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(-2.0f, 2.0f);
    // The same pair goes through all the lengths without a reset in between. State left wrong at
    // the end of one run therefore shows up in the next, and the uneven lengths place run
    // boundaries at changing points.
    for (int length : {1, 2, 31, 64, 100, 7})
    {
        Frames frames(static_cast<size_t>(length));
        for (auto& f : frames)
            f = {level(random), level(random)};
        // processFrames() overwrites its buffer, so it works on a copy and the originals remain
        // for the frame-by-frame effect.
        Frames run = frames;
        runs->processFrames(run.data(), length);
        for (int i = 0; i < length; ++i)
        {
            const auto expected = single->process(frames[static_cast<size_t>(i)]);
            ASSERT_EQ(run[static_cast<size_t>(i)], expected) << length << " " << i;
        }
        // The meters are not cleared between runs, so they hold the loudest frame since the start
        // and the two sides must agree on it after each length.
        for (int slot = 0; slot < 2; ++slot)
            ASSERT_EQ(runs->meterPeaks[slot].load(), single->meterPeaks[slot].load()) << slot;
    }
}

TEST(EffectRuvex, RunsOfFramesMatchFrameByFrame)
{
    // Mode 6 is the out-of-range case. The two low bits of flags cover the switches: bit 0 is the
    // low-pass, bit 1 the bypass, so flags = 3 has both on.
    for (int mode = 0; mode < 7; ++mode)
        for (int flags = 0; flags < 4; ++flags)
            expectRunsMatchFrames<Ruvex>(
                [=](Ruvex& e)
                {
                    e.mode = mode;
                    e.drive = 9.5f;
                    e.lpf.cutoff = 3000.0f;
                    e.lpfEnable = (flags & 1) != 0;
                    e.bypass = (flags & 2) != 0;
                });
}

namespace
{

// Bit for bit, zeros' signs included; any NaN matches any NaN, as which
// operand's NaN an operation passes on is the compiler's choice.
::testing::AssertionResult same(float a, float b)
{
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    if (x == y || (std::isnan(a) && std::isnan(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " (" << x << ") != " << b << " (" << y << ")";
}

// The effect's signal path for one frame with every component called
// through its own per-frame process(): what the runs of frames must reproduce.
Stereo<float> plainRuvex(Ruvex& e, Stereo<float> in)
{
    Stereo<float> y{};
    switch (e.mode)
    {
    case 0:
        y = e.softAntialias3.process(in);
        break;
    case 1:
        y = e.softAntialias5.process(in);
        break;
    case 2:
        y = e.soft3.process(in);
        break;
    case 3:
        y = e.soft5.process(in);
        break;
    case 4:
        y = e.hard.process(in);
        break;
    case 5:
        y = e.alt1.process(in);
        break;
    default:
        break;
    }
    if (e.lpfEnable)
        y = e.lpf.process(y);
    return e.bypass ? in : y;
}

// Every filter memory of the effect, in a fixed order.
std::vector<float> memories(const Ruvex& e)
{
    std::vector<float> m;
    const auto add = [&m](const auto& filter)
    {
        for (const auto* channel : {&filter.left, &filter.right})
        {
            m.push_back(channel->x1);
            m.push_back(channel->y1);
        }
    };
    // The casts give both list entries one pointer type; the two curve classes differ, and the
    // loop could not deduce a common type from them.
    for (const auto* curve : {static_cast<const Clip::SoftAntialiasBase*>(&e.softAntialias3),
                              static_cast<const Clip::SoftAntialiasBase*>(&e.softAntialias5)})
    {
        add(curve->lowSplit);
        add(curve->highSplit);
        add(curve->topSplit);
    }
    add(e.lpf);
    return m;
}

} // namespace

// Runs of every length, across the blocks the memoryless curves work in,
// give the per-frame components' samples bit for bit at every curve, drive
// and switch, in every vector build the CPU runs and the frame-by-frame run
// form, with the knees, zeros, infinities and NaN among the inputs; the filter
// memories end where the per-frame path leaves them.
TEST(EffectRuvex, RunsMatchThePerFrameComponents)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each vector build goes through 7 modes, 3 drives and 4 switch settings, 84 combinations,
    // with new effects for each.
    for (const int64_t build : VectorBuilds::here())
        for (int mode = 0; mode < 7; ++mode)
            for (float drive : {9.5f, -7.0f, 0.0f})
                for (int flags = 0; flags < 4; ++flags)
                {
                    SCOPED_TRACE(VectorBuilds::nameOf(build));
                    // A named object, so the chosen build stays selected until the end of this
                    // iteration; an unnamed temporary would be gone at the semicolon.
                    const ScopedVectorBuild playing(build);
                    const bool lpfEnable = (flags & 1) != 0, bypass = (flags & 2) != 0;
                    auto plain = makeRuvex(mode, drive, lpfEnable),
                         runs = makeRuvex(mode, drive, lpfEnable);
                    for (auto* e : {plain.get(), runs.get()})
                    {
                        e->lpf.cutoff = 3000.0f;
                        e->bypass = bypass;
                        // Passes on the new cutoff after makeRuvex() has already reset the effect;
                        // no frame has run yet, so the memories are still zero.
                        e->update();
                    }
                    // The input that the drive brings to 1. At -7 dB the gain is 0.447 and the
                    // knee 2.24, beyond the noise range of 2, so at that drive just the special
                    // frames reach it.
                    const float knee = 1.0f / plain->hard.driveGain;
                    // Inputs that land at 1, 1.5, 1.875 and 2 after the drive, in both signs, then
                    // signed zeros, subnormals, infinities and a NaN in each channel.
                    const Frames special = {{knee, -knee},
                                            {1.5f * knee, -1.5f * knee},
                                            {1.875f * knee, -1.875f * knee},
                                            {2.0f * knee, -2.0f * knee},
                                            {0.0f, -0.0f},
                                            {1e-40f, -1e-40f},
                                            {inf, -inf},
                                            {nan, 0.5f},
                                            {-0.25f, nan}};
                    // 809 is the sum of the run lengths below without the last. The special frames
                    // follow at the end in a run of their own, because a NaN that enters a
                    // recursive filter's memory stays there and would mask later samples.
                    Frames input = noise(809, 9, 2.0f);
                    input.insert(input.end(), special.begin(), special.end());
                    size_t start = 0;
                    // Includes 63, 64, 65 and 128, 129 to step just short of, onto and past powers
                    // of two, and single frames between long runs. All runs continue on the same
                    // effect.
                    for (int length : {1, 2, 31, 64, 65, 100, 7, 200, 129, 63, 1, 128, 18,
                                       static_cast<int>(special.size())})
                    {
                        Frames run(input.begin() + static_cast<long>(start),
                                   input.begin() + static_cast<long>(start) + length);
                        runs->processFrames(run.data(), length);
                        for (int i = 0; i < length; ++i)
                        {
                            const auto expected =
                                plainRuvex(*plain, input[start + static_cast<size_t>(i)]);
                            const auto got = run[static_cast<size_t>(i)];
                            ASSERT_TRUE(same(got.left, expected.left))
                                << mode << " " << drive << " " << flags << " " << start + i;
                            ASSERT_TRUE(same(got.right, expected.right))
                                << mode << " " << drive << " " << flags << " " << start + i;
                        }
                        start += static_cast<size_t>(length);
                    }
                    // Confirms that the lengths add up to the input, 809 + 9 = 818, so that the
                    // special frames were really played.
                    ASSERT_EQ(start, input.size());
                    // Equal samples alone would not reveal a memory stored wrongly after the last
                    // frame; this compares what the next run would start from.
                    const auto a = memories(*runs), b = memories(*plain);
                    for (size_t k = 0; k < a.size(); ++k)
                        ASSERT_TRUE(same(a[k], b[k])) << mode << " " << flags << " " << k;
                }
}

TEST(EffectPelamo, RunsOfFramesMatchFrameByFrame)
{
    // With bypass off the runs go through the tilt stages, with it on they must come back
    // untouched, and the meters are compared in both cases.
    for (bool bypass : {false, true})
        expectRunsMatchFrames<Pelamo>(
            [=](Pelamo& e)
            {
                e.tiltFilter.tilt = -6.5f;
                e.bypass = bypass;
            });
}
