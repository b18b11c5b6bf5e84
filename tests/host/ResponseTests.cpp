#include <gtest/gtest.h>

#include "tests/host/ClapHost.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

// What the controls do to the sound, measured on the built CLAP plug-ins in a
// host of ours at the rates and oversampling choices users play: the figures
// README quotes (the low-pass's -3 dB points, the drive's compensation, the
// anti-aliased curves' bands, the tilt's response and its pivot, bypass with
// oversampling). Every value is set before the plug-in is activated, so it
// plays from the first sample, and a sine is measured once every filter has
// settled.
namespace
{

using namespace ClapHost;

constexpr double pi = 3.14159265358979323846;

struct Setting
{
    std::string id;
    double value;
};

// Where it plays: the host's rate and the "Oversampling" choice (0 none,
// 1 to 3 for 2x, 4x and 8x).
struct Where
{
    double rate;
    int oversampling;
};

std::string describe(const Where& where)
{
    std::ostringstream out;
    out << where.rate / 1000.0 << " kHz, "
        << (where.oversampling == 0 ? 1 : 1 << where.oversampling) << "x";
    return out.str();
}

// The output's sine at the input's frequency, fitted by least squares over
// the last half of a third of a second, and the output's lowest sample there.
struct Played
{
    double amplitude;
    // The output's phase lag behind the input, in radians, 0 to 2 pi.
    double lag;
    double lowest;
    uint32_t latency;
};

Played play(const char* clap, const char* id, Where where, std::vector<Setting> settings,
            double frequency, double amplitude)
{
    const Module module(clap);
    EXPECT_TRUE(module.ok()) << clap << ": " << module.error;
    Host host;
    Instance instance(module, host, id);
    EXPECT_NE(instance.plugin, nullptr) << id;
    if (instance.plugin == nullptr)
        return {};
    settings.push_back({"Oversampling", static_cast<double>(where.oversampling)});
    std::vector<clap_event_param_value_t> events;
    for (const auto& setting : settings)
        events.push_back(paramValue(fnv1a(setting.id), setting.value));
    instance.flush(events);
    EXPECT_TRUE(instance.activate(where.rate, 512));
    EXPECT_TRUE(instance.startProcessing());
    const auto frames = static_cast<size_t>(where.rate / 3.0);
    Audio input{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i)
        input[0][i] = input[1][i] = static_cast<float>(
            amplitude * std::sin(2.0 * pi * frequency * static_cast<double>(i) / where.rate));
    const auto output = instance.play(input, {}, 512);

    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, lowest = 0;
    for (size_t i = frames / 2; i < frames; ++i)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double>(i) / where.rate;
        const double s = std::sin(phase), c = std::cos(phase), y = output[0][i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
        lowest = std::min(lowest, y);
    }
    // y = a sin + b cos = A sin(phase - lag).
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    const double lag = std::fmod(std::atan2(-b, a) + 2.0 * pi, 2.0 * pi);
    return {std::hypot(a, b) / amplitude, lag, lowest, instance.latency->get(instance.plugin)};
}

double db(double gain)
{
    return 20.0 * std::log10(gain);
}

const char* const ruvex = ZELFX_RUVEX_CLAP;
const char* const ruvexId = "example.zelaudio.ruvex";
const char* const pelamo = ZELFX_PELAMO_CLAP;
const char* const pelamoId = "example.zelaudio.pelamo";

// The level change of a quiet sine through Ruvex, in dB.
double ruvexDb(Where where, const std::vector<Setting>& settings, double frequency)
{
    return db(play(ruvex, ruvexId, where, settings, frequency, 0.01).amplitude);
}

double pelamoDb(Where where, double tilt, double frequency)
{
    return db(play(pelamo, pelamoId, where, {{"Tilt", tilt}}, frequency, 0.1).amplitude);
}

// The frequency in [low, high] at which `levelDb` (falling, or rising with
// `rising`) crosses `targetDb`, by bisection on a log scale to 0.01 %.
template <typename Level>
double crossing(Level levelDb, double targetDb, double low, double high, bool rising = false)
{
    for (int step = 0; step < 40 && high / low > 1.0001; ++step)
    {
        const double middle = std::sqrt(low * high);
        if ((levelDb(middle) > targetDb) != rising)
            low = middle;
        else
            high = middle;
    }
    return std::sqrt(low * high);
}

const std::vector<Where> playedAt{{44100, 0}, {48000, 0}, {96000, 0},
                                  {48000, 1}, {48000, 2}, {48000, 3}};

// The low-pass's one-pole design maps its cut-off without warping, so its
// -3 dB point lies below the setting, the more so the nearer the setting is
// to the rate it runs at (the host's, or the oversampled one). The Hard
// curve with no drive passes a quiet sine unchanged, leaving the low-pass.
TEST(Response, LowPassMinus3DbPoints)
{
    struct Case
    {
        double cutoff;
        // At each of playedAt, in Hz.
        std::vector<double> minus3Db;
    };
    const std::vector<Case> cases{
        {22000, {7690, 8150, 12100, 12100, 15800, 18200}},
        {10000, {5530, 5760, 7390, 7390, 8540, 9230}},
        {2000, {1740, 1760, 1870, 1870, 1940, 1970}},
        {500, {483, 484, 492, 492, 496, 498}},
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < playedAt.size(); ++i)
        {
            const auto where = playedAt[i];
            SCOPED_TRACE(testing::Message() << "LPF " << c.cutoff << " Hz at " << describe(where));
            const auto level = [&](double f) {
                return ruvexDb(where, {{"rb:Mode:Hard", 1}, {"LPF", c.cutoff}}, f);
            };
            EXPECT_NEAR(crossing(level, -3.0103, 10.0, 20000.0), c.minus3Db[i],
                        0.005 * c.minus3Db[i]);
        }
}

// The drive's compensation at the output, on a quiet 1 kHz sine at 48 kHz
// with the low-pass off: a negative drive is taken back in full, a positive
// one by half its decibels on the memoryless curves, by at most 6 dB on the
// anti-aliased ones, whose band above an eighth of the rate is not driven.
TEST(Response, DriveCompensation)
{
    struct Case
    {
        const char* mode;
        double drive;
        double expectedDb;
    };
    const std::vector<Case> cases{
        {"Hard", -12, 0.00},
        {"Hard", 6, 3.00},
        {"Hard", 12, 6.00},
        {"Hard", 24, 12.00},
        {"Third", -12, 0.00},
        {"Third", 12, 6.00},
        {"Third", 24, 11.98},
        {"Fifth", 24, 11.97},
        {"Alt1", 12, 5.96},
        {"Third_antialias", -12, -0.09},
        {"Third_antialias", 6, -0.09},
        {"Third_antialias", 12, 5.77},
        {"Third_antialias", 24, 17.73},
        {"Fifth_antialias", 24, 17.72},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.drive << " dB");
        const double level = ruvexDb(
            {48000, 0},
            {{std::string("rb:Mode:") + c.mode, 1}, {"Drive", c.drive}, {"LPF_enable", 0}}, 1000);
        EXPECT_NEAR(level, c.expectedDb, 0.02);
    }
}

// Alt1 limits only the positive half-waves: a full-scale sine at +24 dB of
// drive comes out with its negative peaks at the drive less half of it.
TEST(Response, Alt1LeavesNegativeHalfWavesUnlimited)
{
    const auto played = play(ruvex, ruvexId, {48000, 0},
                             {{"rb:Mode:Alt1", 1}, {"Drive", 24}, {"LPF_enable", 0}}, 1000, 1.0);
    EXPECT_NEAR(db(-played.lowest), 12.00, 0.02);
}

// The anti-aliased curves shape the band below an eighth of the rate they
// run at and add the band above it back undriven: at +24 dB a quiet sine's
// level falls from the drive less 6 dB towards 0 dB across that split.
TEST(Response, AntialiasedCurvesSplitAtAnEighthOfTheRate)
{
    const std::vector<double> frequencies{100, 1000, 3000, 6000, 12000, 18000};
    struct Case
    {
        Where where;
        std::vector<double> expectedDb;
    };
    const std::vector<Case> cases{
        {{48000, 0}, {17.95, 17.73, 16.19, 12.96, 7.22, 2.87}},
        {{96000, 0}, {17.95, 17.90, 17.45, 16.19, 12.96, 9.90}},
        {{48000, 3}, {17.95, 17.95, 17.92, 17.82, 17.45, 16.89}},
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << frequencies[i] << " Hz at " << describe(c.where));
            EXPECT_NEAR(ruvexDb(c.where,
                                {{"rb:Mode:Third_antialias", 1}, {"Drive", 24}, {"LPF_enable", 0}},
                                frequencies[i]),
                        c.expectedDb[i], 0.02);
        }
}

// The tilt: its response at +10 and -10 dB per decade, where it crosses 0 dB
// and its level at 632 Hz, the middle of 20 Hz to 20 kHz on a log scale; the
// sections are designed at the rate they run at, so rate and oversampling
// move the response.
TEST(Response, TiltResponseAndPivot)
{
    const std::vector<double> frequencies{20, 100, 632, 1000, 10000, 16000};
    struct Case
    {
        double tilt;
        Where where;
        std::vector<double> expectedDb;
        // Where the response crosses 0 dB, in Hz.
        double crossesZeroAt;
    };
    const std::vector<Case> cases{
        {10, {44100, 0}, {-11.92, -6.12, 1.17, 3.12, 13.65, 14.75}, 475},
        {10, {48000, 0}, {-11.92, -6.12, 1.14, 3.07, 13.48, 14.64}, 478},
        {10, {96000, 0}, {-11.93, -6.15, 0.97, 2.80, 12.39, 13.78}, 494},
        {10, {48000, 1}, {-11.93, -6.15, 0.97, 2.80, 12.39, 13.78}, 494},
        {10, {48000, 2}, {-11.93, -6.16, 0.89, 2.68, 11.76, 13.22}, 502},
        {10, {48000, 3}, {-11.93, -6.17, 0.85, 2.62, 11.42, 12.90}, 506},
        {-10, {44100, 0}, {13.14, 7.76, 0.59, -1.29, -12.43, -14.43}, 731},
        {-10, {48000, 0}, {13.14, 7.76, 0.61, -1.26, -12.18, -14.20}, 736},
        {-10, {96000, 0}, {13.14, 7.77, 0.72, -1.08, -10.80, -12.70}, 760},
        {-10, {48000, 1}, {13.14, 7.77, 0.72, -1.08, -10.80, -12.70}, 760},
        {-10, {48000, 2}, {13.14, 7.78, 0.77, -1.00, -10.16, -11.93}, 772},
        {-10, {48000, 3}, {13.14, 7.79, 0.80, -0.96, -9.86, -11.57}, 779},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << " at " << describe(c.where));
        for (size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_NEAR(pelamoDb(c.where, c.tilt, frequencies[i]), c.expectedDb[i], 0.02)
                << frequencies[i] << " Hz";
        const auto level = [&](double f) { return pelamoDb(c.where, c.tilt, f); };
        EXPECT_NEAR(crossing(level, 0.0, 100.0, 5000.0, c.tilt > 0), c.crossesZeroAt,
                    0.005 * c.crossesZeroAt)
            << "0 dB";
    }
}

// Bypassed with oversampling on, the input still passes the oversampling
// filters: delayed by their latency, whole in the pass band, cut above it.
TEST(Response, BypassWithOversamplingPassesItsFilters)
{
    struct Case
    {
        Where where;
        double frequency;
        double expectedDb;
        uint32_t latency;
    };
    const std::vector<Case> cases{
        {{48000, 0}, 1000, 0.00, 0},    {{48000, 0}, 21000, 0.00, 0},
        {{48000, 2}, 1000, 0.00, 22},   {{48000, 2}, 19000, -0.59, 22},
        {{48000, 2}, 21000, -5.90, 22}, {{44100, 2}, 19000, -0.73, 22},
        {{96000, 2}, 21000, -8.02, 22}, {{48000, 1}, 1000, 0.00, 22},
        {{48000, 3}, 1000, 0.00, 22},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << describe(c.where));
        const auto played =
            play(pelamo, pelamoId, c.where, {{"Tilt", 10}, {"Bypass", 1}}, c.frequency, 0.1);
        EXPECT_NEAR(db(played.amplitude), c.expectedDb, 0.02);
        EXPECT_EQ(played.latency, c.latency);
        // Delayed by the latency: the phase lags by its share of a period.
        const double delay = 2.0 * pi * c.frequency * c.latency / c.where.rate;
        EXPECT_NEAR(std::remainder(played.lag - delay, 2.0 * pi), 0.0, 0.01);
    }
}

} // namespace
