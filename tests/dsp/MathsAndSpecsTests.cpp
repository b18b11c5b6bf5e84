/*
 * Checks the maths wrappers, the identifiers built from display names, and the Plugin base: how it
 * completes its specs, how its meter slots hold peaks and how its controls are walked as host
 * parameters. Two small effects bind specs to their own fields, so a test can tell a value read
 * from a member from one declared in a spec. finishSpecs reads those members and readies the meter
 * slots, so specs are added before it runs. The peak tests fill slots through offerPeak or
 * offerPeaks and read them back with load.
 */
#include "fx/dsp/Maths.h"
#include "fx/plugin/HostParameters.h"
#include "fx/plugin/Plugin.h"
#include "tests/common/VectorBuildsHere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(Maths, EdgeRules)
{
    // Exact equality matters here: 1 + 1e-7 would round to the next float above 1, so arguments
    // this close to zero have to be treated as zero. sqrt and log follow the same rule below,
    // giving 0 and -inf for 1e-7, while -1 still gives NaN.
    EXPECT_EQ(ZelFx::exp(1.0e-7f), 1.0f);
    EXPECT_EQ(ZelFx::exp(-1.0e-7f), 1.0f);
    EXPECT_EQ(ZelFx::exp(-inf), 0.0f);
    EXPECT_EQ(ZelFx::exp(inf), inf);
    EXPECT_TRUE(std::isnan(ZelFx::exp(qnan)));
    // The 1e-15 tolerance holds only if the double argument is computed in double; a detour
    // through float would be off by about 1e-7.
    EXPECT_NEAR(ZelFx::exp(1.0), 2.718281828459045, 1e-15);

    EXPECT_EQ(ZelFx::sqrt(1.0e-7f), 0.0f);
    EXPECT_TRUE(std::isnan(ZelFx::sqrt(-1.0f)));
    EXPECT_EQ(ZelFx::sqrt(inf), inf);
    EXPECT_EQ(ZelFx::sqrt(4.0f), 2.0f);

    EXPECT_EQ(ZelFx::log(1.0e-7f), -inf);
    EXPECT_EQ(ZelFx::log(0.0f), -inf);
    EXPECT_TRUE(std::isnan(ZelFx::log(-1.0f)));
    EXPECT_NEAR(ZelFx::log(20.0) / ZelFx::ln10, 1.3010299956639813, 1e-15);

    EXPECT_NEAR(ZelFx::dbToGain(12.0f), 3.981072f, 1e-5f);
}

TEST(Identifiers, SpacesOnlyBecomeUnderscores)
{
    // One space gives one underscore, so "a  b" keeps two, and colons and UTF-8 bytes pass
    // unchanged. The literals are split before the "e" because a hex escape has no length limit
    // and would swallow it.
    struct Case
    {
        const char* name;
        const char* id;
    } cases[] = {{"LPF enable", "LPF_enable"},
                 {"Drive", "Drive"},
                 {"UI Scale", "UI_Scale"},
                 {"a  b", "a__b"},
                 {" a ", "_a_"},
                 {"x:y", "x:y"},
                 {"Gr\xc3\xb6\xc3\x9f"
                  "e",
                  "Gr\xc3\xb6\xc3\x9f"
                  "e"}};
    for (const auto& c : cases)
        EXPECT_EQ(ZelFx::plainId(c.name), c.id);
    EXPECT_EQ(ZelFx::mangleName("rb", "Mode", "Third antialias"), "rb:Mode:Third_antialias");
    EXPECT_EQ(ZelFx::mangleName("tg", "My set", "Low cut"), "tg:My_set:Low_cut");
    // An empty set name still leaves its colon, so the identifier keeps three fields.
    EXPECT_EQ(ZelFx::mangleName("kg", "", "Gain"), "kg::Gain");
}

TEST(Identifiers, TemporaryTogglesDefaultOff)
{
    const auto toggle = ZelFx::makeTmpToggle("tg", "Set", "On by default");
    EXPECT_EQ(toggle.value, nullptr);
    EXPECT_EQ(toggle.name, "tg:Set:On_by_default");
    EXPECT_FALSE(toggle.defaultValue);
}

namespace
{
// Cutoff, the toggles and the drop-down declare defaults that differ from their members (1000
// against 22000, false against true, 0 against 2), which shows whose value wins. The last knob has
// no member to read.
struct SpecEffect : ZelFx::Plugin
{
    float cutoff = 22000.0f;
    float gain = 0.0f;
    bool on = true;
    int32_t choice = 2;
    SpecEffect()
    {
        knobSpecs.push_back({&cutoff, "Cutoff", " Hz", 20.0f, 20000.0f, 0.0f, true, true, 1000.0f});
        knobSpecs.push_back({&gain, "Odd", "", -1.0f, 1.0f, 0.0f, true, true, 0.0f});
        knobSpecs.push_back({nullptr, "Unbound", "", 0.0f, 1.0f, 0.0f, false, true, 0.25f});
        toggleSpecs.push_back({&on, "On", false});
        dropDownSpecs.push_back({&choice, "Choice", {"a", "b", "c"}, false, 0, 0});
        toggleSetSpecs.push_back({"Set", {{&on, "Member", false}}});
    }
    ZelFx::Stereo<float> process(ZelFx::Stereo<float> in) override { return in; }
};
} // namespace

TEST(Plugin, FinishSpecsTakesDefaultsFromMembers)
{
    SpecEffect effect;
    EXPECT_FALSE(effect.specsReady);
    ASSERT_EQ(effect.meterSpecs.size(), 2u);
    EXPECT_EQ(effect.meterSpecs[0].name, "IN");
    EXPECT_EQ(effect.meterSpecs[1].name, "OUT");
    EXPECT_FALSE(effect.meterSpecs[0].showScale);
    EXPECT_TRUE(effect.meterSpecs[1].showScale);
    EXPECT_FALSE(effect.meterSpecs[0].gainReduction || effect.meterSpecs[1].gainReduction);

    effect.finishSpecs();
    EXPECT_TRUE(effect.specsReady);
    // The member's value is taken as it is, even though 22000 lies above the knob's maximum of
    // 20000.
    EXPECT_EQ(effect.knobSpecs[0].defaultValue, 22000.0f);
    // The middle is the geometric mean of the range: sqrt(20 * 20000) = 632.4555. For the range -1
    // to 1 the product is negative, so the next knob gets NaN.
    EXPECT_NEAR(effect.knobSpecs[0].mid, 632.4555f, 1e-3f);
    EXPECT_TRUE(std::isnan(effect.knobSpecs[1].mid));
    // Without a bound member the declared default stays.
    EXPECT_EQ(effect.knobSpecs[2].defaultValue, 0.25f);
    EXPECT_TRUE(effect.toggleSpecs[0].defaultValue);
    EXPECT_EQ(effect.dropDownSpecs[0].defaultIndex, 2);
    EXPECT_TRUE(effect.toggleSetSpecs[0].toggles[0].defaultValue);
}

TEST(Plugin, PeakRuleKeepsTheLoudestFrame)
{
    SpecEffect effect;
    effect.offerPeak(0, {-0.9f, 0.1f});
    EXPECT_EQ(effect.meterPeaks[0].load(), (ZelFx::Stereo<float>{-0.9f, 0.1f}));
    effect.offerPeak(0, {0.5f, -0.5f});
    EXPECT_EQ(effect.meterPeaks[0].load(), (ZelFx::Stereo<float>{-0.9f, 0.1f}));
    effect.offerPeak(0, {0.9f, 0.0f}); // equal is not louder
    EXPECT_EQ(effect.meterPeaks[0].load(), (ZelFx::Stereo<float>{-0.9f, 0.1f}));

    // A gain-reduction slot keeps the lowest gain instead of the highest level. It is set to 1 by
    // hand because a slot holding 0 would already be below the gains offered here.
    effect.meterSpecs[1].gainReduction = true;
    effect.meterPeaks[1].store({1.0f, 1.0f});
    effect.offerPeak(1, {0.8f, 0.95f});
    EXPECT_EQ(effect.meterPeaks[1].load(), (ZelFx::Stereo<float>{0.8f, 0.95f}));
    effect.offerPeak(1, {0.9f, 0.85f});
    // The held frame stays whole: 0.85 is below the stored right channel of 0.95, but the frame's
    // lowest gain does not get under 0.8, so neither channel changes.
    EXPECT_EQ(effect.meterPeaks[1].load(), (ZelFx::Stereo<float>{0.8f, 0.95f}));
}

// Offering a run of frames holds the same frame, bit for bit, as offering
// them one at a time, in every vector build: over runs of lengths up to 150,
// with ties, signed zeros, NaN and infinite channels, and slots that already
// hold louder, quieter or NaN frames.
TEST(Plugin, PeaksOfARunMatchFrameByFrame)
{
    for (const int64_t build : ZelFx::VectorBuilds::here())
    {
        SCOPED_TRACE(ZelFx::VectorBuilds::nameOf(build));
        const ScopedVectorBuild playing(build);
        // The order counts: pick draws from the seven finite values at 0 to 6, and the special
        // draws 0 to 2 map to the infinities and NaN at 7 to 9.
        const float values[] = {0.0f, -0.0f, 0.25f, -0.25f, 0.5f, -0.75f, 1.0f, inf, -inf, qnan};
        // Seeded afresh for each build, so all builds play the same trials and a failing trial
        // number can be repeated.
        std::mt19937 random(7);
        std::uniform_int_distribution<size_t> pick(0, 6), special(0, 60);
        std::uniform_int_distribution<int> length(0, 150), fine(-4096, 4096);
        // Coarse values tie often; fine ones make a single loudest frame likely.
        bool coarse = true;
        const auto value = [&]
        {
            const size_t s = special(random);
            return s < 3    ? values[7 + s]
                   : coarse ? values[pick(random)]
                            : static_cast<float>(fine(random)) / 4096.0f;
        };
        const auto frame = [&] { return ZelFx::Stereo<float>{value(), value()}; };
        // Compares raw bits because NaN is unequal to itself and -0 equals 0, so a float
        // comparison would reject a right answer or miss a wrong sign.
        const auto bits = [](ZelFx::Stereo<float> f)
        {
            uint64_t word;
            std::memcpy(&word, &f, sizeof word);
            return word;
        };
        SpecEffect runs, frames;
        for (SpecEffect* effect : {&runs, &frames})
            effect->meterSpecs[1].gainReduction = true;
        for (int trial = 0; trial < 4000; ++trial)
        {
            const int slot = trial % 2;
            // Halving the trial number gives both slots the same short lengths: trials 46 and 47
            // each offer 3 frames, one run per slot. Length 0 occurs too and must leave the slot
            // alone.
            const int n = trial % 3 == 0 ? length(random) : trial / 2 % 20;
            coarse = trial % 4 < 2;
            // Fresh starts keep the trials meaningful, since a level slot that has reached
            // infinity can't be beaten. Both effects get the same frame; in the other trials they
            // carry on from what they hold.
            if (trial % 5 == 0 || n > 20)
            {
                const ZelFx::Stereo<float> start = frame();
                runs.meterPeaks[slot].store(start);
                frames.meterPeaks[slot].store(start);
            }
            std::vector<ZelFx::Stereo<float>> run(static_cast<size_t>(n));
            for (auto& f : run)
                f = frame();
            runs.offerPeaks(slot, run.data(), n);
            for (const auto& f : run)
                frames.offerPeak(slot, f);
            // Stops at the first mismatch, because later trials may start from slots that already
            // differ.
            ASSERT_EQ(bits(runs.meterPeaks[slot].load()), bits(frames.meterPeaks[slot].load()))
                << "trial " << trial;
        }
    }
}

// A gain-reduction meter's slot starts at no reduction, so the meter shows
// none before the effect offers its first frame; level slots start silent.
TEST(Plugin, GainReductionSlotsStartAtUnity)
{
    SpecEffect effect;
    effect.meterSpecs.push_back({"GR", 0.0f, 3.0f, true, true, 0.25f, 2.0f, false});
    // The added meter takes slot 2, behind IN and OUT. Its slot has to start at 1, or the
    // lower-gain rule would ignore the offer of {0.5, 0.7} below.
    effect.finishSpecs();
    EXPECT_EQ(effect.meterPeaks[0].load(), (ZelFx::Stereo<float>{0.0f, 0.0f}));
    EXPECT_EQ(effect.meterPeaks[1].load(), (ZelFx::Stereo<float>{0.0f, 0.0f}));
    EXPECT_EQ(effect.meterPeaks[2].load(), (ZelFx::Stereo<float>{1.0f, 1.0f}));
    effect.offerPeak(2, {0.5f, 0.7f});
    EXPECT_EQ(effect.meterPeaks[2].load(), (ZelFx::Stereo<float>{0.5f, 0.7f}));
}

namespace
{
// Names the walk must skip or keep, beside the kinds the products use.
struct WalkEffect : ZelFx::Plugin
{
    float knob = 0.0f;
    bool on = true;
    int32_t list = 0;
    int32_t radio = 0;
    WalkEffect()
    {
        // An unnamed group is kept, giving "kg::In_group", but a knob without a name is skipped,
        // in a group or outside one.
        knobGroupSpecs.push_back({"", {{&knob, "In group", "", 0, 1, 0, false, true, 0}}});
        knobGroupSpecs.push_back({"Skipped", {{&knob, "", "", 0, 1, 0, false, true, 0}}});
        smallKnobSpecs.push_back({nullptr, "Small one", "", 0, 1, 0, false, true, 0});
        knobSpecs.push_back({&knob, "", "", 0, 1, 0, false, true, 0});
        knobSpecs.push_back({&knob, "Big one", "", 0, 1, 0, false, true, 0});
        toggleSpecs.push_back({&on, "On", true});
        dropDownSpecs.push_back({&list, "A list", {"x"}, false, 0, 0});
        // Here the outer name decides: the empty choice is kept as "rb:My_radio:", while the radio
        // without a name is skipped. Toggle sets below follow the same rule. A null member does
        // not cause a skip.
        radioSpecs.push_back({&radio, "My radio", {"One", ""}, false, 0, 0});
        radioSpecs.push_back({&radio, "", {"Unnamed"}, false, 0, 0});
        radioSpecs.push_back({nullptr, "Unbound", {"U"}, false, 0, 0});
        toggleSetSpecs.push_back({"A set", {{&on, "Low cut", true}, {&on, "", true}}});
        toggleSetSpecs.push_back({"", {{&on, "Unnamed set", true}}});
    }
    ZelFx::Stereo<float> process(ZelFx::Stereo<float> in) override { return in; }
};
} // namespace

// Each host parameter in host order with its identifier, kind, member and
// spec; the small knobs come after the knobs although declared before them.
TEST(HostParameters, WalkGivesEachParameterInHostOrder)
{
    using Kind = ZelFx::HostParameter::Kind;
    WalkEffect effect;
    const std::vector<ZelFx::OptionsSpec> settings{{nullptr, "Ui setting", {"a", "b"}, false, 1, 0},
                                                   {nullptr, "", {"c"}, false, 0, 0}};
    // The copies hold pointers into the effect's spec vectors and into settings, so neither may be
    // resized or destroyed while walked is in use.
    std::vector<ZelFx::HostParameter> walked;
    ZelFx::forEachHostParameter(effect, settings,
                                [&](const ZelFx::HostParameter& p) { walked.push_back(p); });
    const struct
    {
        const char* id;
        Kind kind;
        void* member;
        const void* spec;
        // Toggles inside a set are expected to report false although their specs and member say
        // true; the plain toggle reports true.
        bool defaultOn;
    } expected[] = {
        {"kg::In_group", Kind::Float, &effect.knob, &effect.knobGroupSpecs[0].knobs[0], false},
        {"Big_one", Kind::Float, &effect.knob, &effect.knobSpecs[1], false},
        {"Small_one", Kind::Float, nullptr, &effect.smallKnobSpecs[0], false},
        {"On", Kind::Bool, &effect.on, &effect.toggleSpecs[0], true},
        {"A_list", Kind::Index, &effect.list, &effect.dropDownSpecs[0], false},
        {"Ui_setting", Kind::Index, nullptr, &settings[0], false},
        {"rb:My_radio:One", Kind::RadioChoice, &effect.radio, &effect.radioSpecs[0], false},
        {"rb:My_radio:", Kind::RadioChoice, &effect.radio, &effect.radioSpecs[0], false},
        {"rb:Unbound:U", Kind::RadioChoice, nullptr, &effect.radioSpecs[2], false},
        {"tg:A_set:Low_cut", Kind::Bool, &effect.on, &effect.toggleSetSpecs[0].toggles[0], false},
        {"tg:A_set:", Kind::Bool, &effect.on, &effect.toggleSetSpecs[0].toggles[1], false},
    };
    // Guards the indexing below, both into expected and into walked[6] and walked[7].
    ASSERT_EQ(walked.size(), std::size(expected));
    for (size_t i = 0; i < walked.size(); ++i)
    {
        const auto& p = walked[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(p.id, e.id);
        EXPECT_EQ(p.kind, e.kind);
        // Picks the pointer that belongs to the kind; Index and RadioChoice share options. The
        // casts give the branches one common type.
        const void* spec = p.kind == Kind::Float  ? static_cast<const void*>(p.knob)
                           : p.kind == Kind::Bool ? static_cast<const void*>(p.toggle)
                                                  : static_cast<const void*>(p.options);
        const void* member = p.kind == Kind::Float  ? static_cast<void*>(p.knob->value)
                             : p.kind == Kind::Bool ? static_cast<void*>(p.toggle->value)
                                                    : static_cast<void*>(p.options->value);
        // The member alone would not identify an entry, since four knob specs share the same
        // field; the spec's address does.
        EXPECT_EQ(spec, e.spec);
        EXPECT_EQ(member, e.member);
        EXPECT_EQ(p.defaultOn, e.defaultOn);
    }
    // Choices are numbered within their radio, the unnamed one included, and radioId is the
    // radio's own name without prefix or choice.
    EXPECT_EQ(walked[6].choice, 0u);
    EXPECT_EQ(walked[7].choice, 1u);
    EXPECT_EQ(walked[7].radioId, "My_radio");
}
