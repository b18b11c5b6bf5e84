#include "fx/dsp/Fft.h"
#include "fx/dsp/SampleRateConverter.h"
#include "tests/common/VectorBuildsHere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using ZelFx::Stereo;
using ZelFx::Src::Design;
using ZelFx::Src::designFor;
using Converter = ZelFx::Src::SampleRateConverter;

constexpr double pi = 3.14159265358979323846;

// On the heap, so that a write past the object is caught by the address sanitizer.
std::unique_ptr<Converter> designed(float hostRate, int32_t choice)
{
    auto c = std::make_unique<Converter>();
    c->adopt(designFor(choice, hostRate));
    return c;
}

// The design in double: a direct DFT of the template (ones below k1 and from
// k2 on), its real part over n, rotated by half a length, periodic Hann window.
double designedTap(int64_t n, int64_t k1, int64_t k2, int64_t j)
{
    double h = 0.0;
    for (int64_t k = 0; k < n; ++k)
        if (k < k1 || k >= k2)
            h += std::cos(2.0 * pi * static_cast<double>(k * (j + n / 2)) / static_cast<double>(n));
    return h / static_cast<double>(n) *
           (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(j) / static_cast<double>(n)));
}

// Magnitude of the converter's low-pass at the high rate, in dB.
double lowPassDb(const Design& c, double frequency)
{
    const double w = 2.0 * pi * frequency / c.highRate;
    std::complex<double> h{};
    for (int64_t j = 0; j < c.numTaps; ++j)
        h += static_cast<double>(c.coeffs[j]) * std::polar(1.0, -w * static_cast<double>(j));
    return 20.0 * std::log10(std::abs(h));
}
} // namespace

TEST(Fft, ImpulseConstantAndSingleBin)
{
    struct Case
    {
        size_t n;
        std::vector<std::complex<float>> in;
        std::vector<std::complex<float>> out;
    };
    std::vector<Case> cases;
    cases.push_back({8, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}});
    cases.push_back({8, {1, 1, 1, 1, 1, 1, 1, 1}, {8, 0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({1, {{3, -2}}, {{3, -2}}});
    Case tone{16, std::vector<std::complex<float>>(16), std::vector<std::complex<float>>(16)};
    for (size_t i = 0; i < 16; ++i)
        tone.in[i] = std::polar(1.0f, static_cast<float>(2.0 * pi * 3.0 * i / 16.0));
    tone.out[3] = 16.0f;
    cases.push_back(tone);

    for (auto& c : cases)
    {
        ZelFx::fft_radix2(c.in.data(), c.n);
        for (size_t i = 0; i < c.n; ++i)
        {
            // A few float roundings per butterfly stage on values up to n.
            EXPECT_NEAR(c.in[i].real(), c.out[i].real(), 1e-5f) << "n " << c.n << " bin " << i;
            EXPECT_NEAR(c.in[i].imag(), c.out[i].imag(), 1e-5f) << "n " << c.n << " bin " << i;
        }
    }
}

TEST(SampleRateConverter, DesignMatchesTheClosedForm)
{
    struct Case
    {
        float hostRate;
        int32_t choice;
        int64_t factor;
        int64_t numTaps;
        float highRate;
        int64_t k1, k2;
        float centre;
    } cases[] = {
        {48000.0f, 2, 2, 48, 96000.0f, 11, 37, 0.458333f},
        {48000.0f, 3, 4, 96, 192000.0f, 11, 85, 0.229167f},
        {48000.0f, 4, 8, 192, 384000.0f, 11, 181, 0.114583f},
        {96000.0f, 4, 8, 192, 768000.0f, 6, 187, 0.0572917f},
        {44100.0f, 2, 2, 48, 88200.0f, 12, 37, 0.479167f},
        {44100.0f, 4, 8, 192, 352800.0f, 12, 181, 0.119792f},
        {192000.0f, 3, 4, 96, 768000.0f, 3, 94, 0.0520833f},
        // Below 44.1 kHz the bins of the host rate are laid out as at 48 kHz.
        {8000.0f, 4, 8, 192, 64000.0f, 11, 181, 0.114583f},
        {11025.0f, 2, 2, 48, 22050.0f, 11, 37, 0.458333f},
        {32000.0f, 3, 4, 96, 128000.0f, 11, 85, 0.229167f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.hostRate << " Hz, choice " << k.choice);
        const Design c = designFor(k.choice, k.hostRate);
        EXPECT_FALSE(c.bypass);
        EXPECT_EQ(c.factor, k.factor);
        EXPECT_EQ(c.tapsPerPhase, 24);
        EXPECT_EQ(c.numTaps, k.numTaps);
        EXPECT_EQ(c.highRate, k.highRate);
        EXPECT_EQ(c.choice, k.choice);
        EXPECT_EQ(c.hostRate, k.hostRate);

        double sum = 0.0;
        for (int64_t j = 0; j < k.numTaps; ++j)
        {
            // Single-precision DFT of at most 192 points: a few ulps of the centre tap.
            EXPECT_NEAR(c.coeffs[j], designedTap(k.numTaps, k.k1, k.k2, j), 1e-7) << "tap " << j;
            sum += c.coeffs[j];
        }
        EXPECT_NEAR(c.coeffs[k.numTaps / 2], k.centre, 1e-6f);
        EXPECT_EQ(c.coeffs[0], 0.0f);
        EXPECT_NEAR(sum, 1.0, 1e-6);
        for (int64_t j = k.numTaps; j < ZelFx::Src::maxTaps; ++j)
            EXPECT_EQ(c.coeffs[j], 0.0f) << "tap " << j;
    }
}

TEST(SampleRateConverter, TableIsSymmetricAboutItsCentre)
{
    for (float rate :
         {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f})
        for (int32_t choice : {2, 3, 4})
        {
            const Design c = designFor(choice, rate);
            for (int64_t j = 1; j < c.numTaps; ++j)
                EXPECT_NEAR(c.coeffs[j], c.coeffs[c.numTaps - j], 1e-7f)
                    << rate << " Hz, choice " << choice << ", tap " << j;
        }
}

TEST(SampleRateConverter, OtherChoicesBypassWithoutATable)
{
    for (int32_t choice : {1, 7, 0, -3})
    {
        const Design c = designFor(choice, 44100.0f);
        EXPECT_TRUE(c.bypass) << choice;
        EXPECT_EQ(c.factor, 1) << choice;
        EXPECT_EQ(c.tapsPerPhase, 1) << choice;
        EXPECT_EQ(c.numTaps, 1) << choice;
        EXPECT_EQ(c.highRate, 44100.0f) << choice;
        EXPECT_EQ(c.choice, choice);
        for (float x : c.coeffs)
            EXPECT_EQ(x, 0.0f) << choice;
    }
}

namespace
{
// FNV-1a over the bit patterns of all 192 coefficients.
uint64_t digest(const Design& c)
{
    uint64_t hash = 14695981039346656037ull;
    for (float x : c.coeffs)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}
} // namespace

// From 44.1 kHz up the tables are bit for bit the ones the plug-ins have
// always played, so saved projects sound as they did; the digests were taken
// from the design that passed 22 kHz at every rate. Below 44.1 kHz every table
// is the 48 kHz one.
TEST(SampleRateConverter, TablesAreTheShippedOnesAndThe48kHzOnesBelow44kHz)
{
    struct Case
    {
        float hostRate;
        int32_t choice;
        uint64_t expected;
    } cases[] = {
        {44100.0f, 2, 0xb781f7a10918acecull},  {44100.0f, 3, 0xb2a963063c7527a8ull},
        {44100.0f, 4, 0x2586385f341e3ed0ull},  {48000.0f, 2, 0x567d94f70a6ec89full},
        {48000.0f, 3, 0x28243f88f04586e9ull},  {48000.0f, 4, 0x0ce6e3f3517494bfull},
        {96000.0f, 2, 0x3f2d9069205ea183ull},  {96000.0f, 3, 0x114d93d9a415b214ull},
        {96000.0f, 4, 0xbf040ce1f9073313ull},  {192000.0f, 2, 0x40ac4d428969367cull},
        {192000.0f, 3, 0x3f2021e8f92641d9ull}, {192000.0f, 4, 0x6c354a659024663aull},
        {384000.0f, 2, 0x2ff86f1d0407f1c1ull}, {384000.0f, 3, 0x91cf0e746a7d8078ull},
        {384000.0f, 4, 0x9c132d4977bf8cb5ull},
    };
    for (const auto& k : cases)
        EXPECT_EQ(digest(designFor(k.choice, k.hostRate)), k.expected)
            << k.hostRate << " Hz, choice " << k.choice;
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44099.0f})
        for (int32_t choice : {2, 3, 4})
        {
            const Design low = designFor(choice, rate);
            EXPECT_EQ(digest(low), digest(designFor(choice, 48000.0f)))
                << rate << " Hz, choice " << choice;
            EXPECT_EQ(low.highRate, rate * static_cast<float>(low.factor));
        }
}

// A rate that is not a positive number has no design: the effect runs at
// that rate, never silent or louder, and the choice waits for the next prepare.
TEST(SampleRateConverter, RatesThatAreNotPositiveRunTheEffectWithoutOversampling)
{
    struct Case
    {
        float hostRate;
        int32_t choice;
    } cases[] = {{0.0f, 2}, {-48000.0f, 3}, {std::numeric_limits<float>::infinity(), 4}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.hostRate << " Hz, choice " << k.choice);
        const auto kept = designed(k.hostRate, k.choice);
        const Design& d = kept->design;
        EXPECT_TRUE(d.bypass);
        EXPECT_EQ(d.factor, 1);
        EXPECT_EQ(d.tapsPerPhase, 1);
        EXPECT_EQ(d.numTaps, 1);
        EXPECT_EQ(d.highRate, k.hostRate);
        EXPECT_EQ(d.choice, k.choice);
        EXPECT_EQ(d.hostRate, k.hostRate);
        for (float x : d.coeffs)
            EXPECT_EQ(x, 0.0f);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(kept->processFrame({0.5f, -1.0f}, [](Stereo<float> a) { return a; }),
                      (Stereo<float>{0.5f, -1.0f}));
    }
}

TEST(SampleRateConverter, BypassedFrameRunsTheEffectOnceOnTheInput)
{
    const auto c = designed(48000.0f, 1);
    int calls = 0;
    for (int i = 0; i < 100; ++i)
    {
        const Stereo<float> x{std::sin(0.1f * static_cast<float>(i)), -0.25f};
        const Stereo<float> y = c->processFrame(x,
                                                [&calls](Stereo<float> a)
                                                {
                                                    ++calls;
                                                    return a;
                                                });
        EXPECT_EQ(y, x);
    }
    EXPECT_EQ(calls, 100);
}

TEST(SampleRateConverter, ImpulseComesOutTwentyTwoSamplesLate)
{
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f})
        for (int32_t choice : {2, 3, 4})
        {
            const auto c = designed(rate, choice);
            int peakAt = -1;
            float peak = 0.0f;
            for (int i = 0; i < 100; ++i)
            {
                const float y =
                    c->processFrame({i == 0 ? 1.0f : 0.0f, 0.0f}, [](Stereo<float> a) { return a; })
                        .left;
                if (std::fabs(y) > peak)
                {
                    peak = std::fabs(y);
                    peakAt = i;
                }
            }
            EXPECT_EQ(peakAt, 22) << rate << " Hz, choice " << choice;
        }
}

// A sine through the up- and down-sampling filters with an identity effect:
// the low-pass acts twice, so the gain is twice its closed-form response in dB,
// and the path is linear phase with a delay of 22 host samples.
TEST(SampleRateConverter, SineIsDelayedByTheLatencyAndThePassBandIsFlat)
{
    const float rate = 48000.0f;
    for (int32_t choice : {2, 3, 4})
        for (double frequency : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0})
        {
            SCOPED_TRACE(testing::Message() << "choice " << choice << ", " << frequency << " Hz");
            const auto c = designed(rate, choice);
            const double w = 2.0 * pi * frequency / rate;
            // Whole periods of every frequency after the filters have filled.
            const int settle = 256, length = 4800;
            std::complex<double> in{}, out{};
            int64_t calls = 0;
            for (int i = 0; i < settle + length; ++i)
            {
                const float x = static_cast<float>(0.5 * std::sin(w * i));
                const Stereo<float> y = c->processFrame({x, 0.0f},
                                                        [&calls](Stereo<float> a)
                                                        {
                                                            ++calls;
                                                            return a;
                                                        });
                ASSERT_EQ(y.right, 0.0f);
                if (i >= settle)
                {
                    in += static_cast<double>(x) * std::polar(1.0, -w * i);
                    out += static_cast<double>(y.left) * std::polar(1.0, -w * i);
                }
            }
            EXPECT_EQ(calls, c->design.factor * (settle + length));

            const std::complex<double> h = out / in;
            const double gainDb = 20.0 * std::log10(std::abs(h));
            const double delay = 22.0 + std::remainder(-std::arg(h) - 22.0 * w, 2.0 * pi) / w;
            // The up-sampler leaves out its outermost tap per phase, below 1e-5 here.
            EXPECT_NEAR(gainDb, 2.0 * lowPassDb(c->design, frequency), 0.002);
            // Design ripple to 18 kHz: within 0.07 dB per pass.
            EXPECT_NEAR(gainDb, 0.0, 0.15);
            EXPECT_NEAR(delay, 22.0, 1e-3);
        }
}

// The run form against processFrame frame by frame, from the same state, with
// an effect whose output depends on its history and on the frame index.
TEST(SampleRateConverter, RunsMatchFrameByFrameBitForBit)
{
    struct Call
    {
        int frame;
        Stereo<float> a;
    };
    // A one-pole low-pass into a soft clipper, biased by the frame index.
    struct Effect
    {
        Stereo<float> state{};
        std::vector<Call> calls;
        Stereo<float> operator()(int frame, Stereo<float> a)
        {
            calls.push_back({frame, a});
            state = state + 0.3f * (a - state);
            const float bias = 0.001f * static_cast<float>(frame);
            return {std::tanh(2.0f * state.left) + bias, std::tanh(2.0f * state.right) - bias};
        }
    };

    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // The filter sums of runs in the vector build and in the plain loops.
    for (const int64_t build : ZelFx::VectorBuilds::here())
        for (float rate : {44100.0f, 48000.0f})
            for (int32_t choice : {1, 2, 3, 4})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, choice " << choice << ", "
                                                << ZelFx::VectorBuilds::nameOf(build));
                const ScopedVectorBuild playing(build);
                const auto frameWise = designed(rate, choice);
                const auto blockWise = designed(rate, choice);
                Effect reference, tested;
                int block = 0;
                for (int length : {1, 7, 64, 65, 128, 129, 500})
                {
                    std::vector<Stereo<float>> in(static_cast<size_t>(length));
                    for (auto& x : in)
                        x = {noise(random), noise(random)};

                    std::vector<Stereo<float>> expected(in.size());
                    for (int n = 0; n < length; ++n)
                        expected[static_cast<size_t>(n)] =
                            frameWise->processFrame(in[static_cast<size_t>(n)], [&](Stereo<float> a)
                                                    { return reference(n, a); });

                    // Every other block in place.
                    std::vector<Stereo<float>> out(in.size());
                    Stereo<float>* target = ++block % 2 == 0 ? in.data() : out.data();
                    const int perFrame = static_cast<int>(blockWise->design.factor);
                    blockWise->processRuns(in.data(), target, length,
                                           [&](int firstFrame, Stereo<float>* run, int count)
                                           {
                                               for (int j = 0; j < count; ++j)
                                                   run[j] =
                                                       tested(firstFrame + j / perFrame, run[j]);
                                           });
                    for (size_t n = 0; n < in.size(); ++n)
                    {
                        EXPECT_EQ(target[n].left, expected[n].left)
                            << length << " frames, frame " << n;
                        EXPECT_EQ(target[n].right, expected[n].right)
                            << length << " frames, frame " << n;
                    }
                }

                ASSERT_EQ(tested.calls.size(), reference.calls.size());
                for (size_t i = 0; i < reference.calls.size(); ++i)
                {
                    EXPECT_EQ(tested.calls[i].frame, reference.calls[i].frame) << "call " << i;
                    EXPECT_EQ(tested.calls[i].a.left, reference.calls[i].a.left) << "call " << i;
                    EXPECT_EQ(tested.calls[i].a.right, reference.calls[i].a.right) << "call " << i;
                }
                EXPECT_EQ(blockWise->upIndex, frameWise->upIndex);
                EXPECT_EQ(blockWise->downIndex, frameWise->downIndex);
                for (int64_t i = 0; i < 2 * Converter::historyLength; ++i)
                {
                    EXPECT_EQ(blockWise->upHistory[i].left, frameWise->upHistory[i].left) << i;
                    EXPECT_EQ(blockWise->upHistory[i].right, frameWise->upHistory[i].right) << i;
                    EXPECT_EQ(blockWise->downHistory[i].left, frameWise->downHistory[i].left) << i;
                    EXPECT_EQ(blockWise->downHistory[i].right, frameWise->downHistory[i].right)
                        << i;
                }
            }
}

// A design taken over plays from silence, as a converter made with it does,
// whatever the one before it played.
TEST(SampleRateConverter, AdoptingADesignStartsFromSilence)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto identity = [](Stereo<float> a) { return a; };
    for (int32_t choice : {1, 2, 3, 4})
    {
        const auto played = designed(48000.0f, 4);
        for (int i = 0; i < 300; ++i)
            played->processFrame({noise(random), noise(random)}, identity);
        played->adopt(designFor(choice, 44100.0f));
        const auto fresh = designed(44100.0f, choice);
        EXPECT_EQ(played->upIndex, 0);
        EXPECT_EQ(played->downIndex, 0);
        for (int i = 0; i < 100; ++i)
        {
            const Stereo<float> x{noise(random), noise(random)};
            ASSERT_EQ(played->processFrame(x, identity), fresh->processFrame(x, identity))
                << "choice " << choice << ", frame " << i;
        }
    }
}
