/*
 * Lists the curves, drives, filter settings and oversampling choices at which an effect's output
 * gets digested, a few settings for its saved state, and the values expected for each. The curves
 * table feeds both case builders: its names go into the case labels and its ids into the settings.
 * Labels are assembled from the loop values, while pinnedOutputs and pinnedStates spell them out
 * by hand in the same order. A new curve, a changed drive or a reordered loop therefore needs
 * matching edits in the tables.
 */
#include "tests/shell/OutputDigest.h"

#include <string>

namespace
{

// Pairs the label used in case names with the parameter id that switches the curve on. Both point
// to string literals, which live as long as the program, so copying a Curve is harmless.
struct Curve
{
    // Goes into the case name, so it must be spelled as in pinnedOutputs.
    const char* name;
    // Set to 1.0 to choose the curve; each curve has a parameter of its own rather than a value of
    // a shared one.
    const char* id;
};

// The order here is the order of the groups in pinnedOutputs. Adding a curve adds 8 cases from the
// first loop of outputCases(), 7 from the second, and one more setting to the moved state in
// stateCases().
const Curve curves[] = {{"Third antialias", "rb:Mode:Third_antialias"},
                        {"Fifth antialias", "rb:Mode:Fifth_antialias"},
                        {"Third", "rb:Mode:Third"},
                        {"Fifth", "rb:Mode:Fifth"},
                        {"Hard", "rb:Mode:Hard"},
                        {"Alt1", "rb:Mode:Alt1"}};

// Indexed by the same item that is stored as the Oversampling value, so the order must follow the
// parameter's: item 3 is labelled "FIR 8X HQ" and sets 3.0.
const char* const choices[] = {"disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ"};

// The cast drops any fraction, so -6.0 gives "-6 dB" and 18.0 gives "18 dB". Whole drives only:
// 4.5 would be labelled "4 dB", the same as 4.0.
std::string decibels(float drive)
{
    return std::to_string(static_cast<int>(drive)) + " dB";
}

} // namespace

// Every curve at four drives (a cut, none, two boosts) with the low-pass (at
// 5 kHz, well inside the band) on and off; then every curve driven through
// each oversampling choice at 48 and 96 kHz, and the bypass.
std::vector<DigestCase> outputCases()
{
    std::vector<DigestCase> cases;
    // Six curves, four drives and two filter states make 48 cases, such as "Fifth, -6 dB, no LPF".
    // The cutoff is set even when the filter is off, so the two cases of a pair differ only in
    // LPF_enable. The brackets around the conditional are needed because + binds tighter than ?:.
    for (const auto& curve : curves)
        for (float drive : {-6.0f, 0.0f, 9.0f, 18.0f})
            for (bool lowPass : {true, false})
                cases.push_back({std::string(curve.name) + ", " + decibels(drive) +
                                     (lowPass ? ", LPF" : ", no LPF"),
                                 {{curve.id, 1.0f},
                                  {"Drive", drive},
                                  {"LPF", 5000.0f},
                                  {"LPF_enable", lowPass ? 1.0f : 0.0f}}});
    // At 48 kHz the items start at 1, so no case is named "disable, 48000 Hz"; at 96 kHz they
    // start at 0. That is 3 + 4 = 7 cases per curve and 42 in all. Comparing the rate with == is
    // exact here, since it comes from the same literal. LPF_enable is left unset although the
    // names say "LPF": they rely on the filter being on by default, as the moved state below,
    // which turns it off, implies.
    for (const auto& curve : curves)
        for (double rate : {48000.0, 96000.0})
            for (int item = rate == 48000.0 ? 1 : 0; item < 4; ++item)
                cases.push_back({std::string(curve.name) + ", 12 dB, LPF, " + choices[item] + ", " +
                                     std::to_string(static_cast<int>(rate)) + " Hz",
                                 {{curve.id, 1.0f},
                                  {"Drive", 12.0f},
                                  {"LPF", 5000.0f},
                                  {"Oversampling", static_cast<float>(item)}},
                                 rate});
    // Hard at 12 dB gives the bypass a driven curve to switch off. With this one the list reaches
    // 48 + 42 + 1 = 91 cases.
    cases.push_back(
        {"Hard, 12 dB, bypassed", {{"rb:Mode:Hard", 1.0f}, {"Drive", 12.0f}, {"Bypass", 1.0f}}});
    return cases;
}

// The 48 drive and filter entries come first, then the 42 oversampling entries, then the bypass.
// The bypass digest equals the one in the Pelamo table, though the two effects have different
// settings.
const std::vector<PinnedOutput> pinnedOutputs = {
    {"Third antialias, -6 dB, LPF", 0x2d878cb73e4dd634},
    {"Third antialias, -6 dB, no LPF", 0xefbcb2de5806173e},
    {"Third antialias, 0 dB, LPF", 0x4e31316015329ac8},
    {"Third antialias, 0 dB, no LPF", 0xa3cc5c820742cba2},
    {"Third antialias, 9 dB, LPF", 0x91269394b224fa17},
    {"Third antialias, 9 dB, no LPF", 0xfa434f648ba60562},
    {"Third antialias, 18 dB, LPF", 0x35b63e5ac749d360},
    {"Third antialias, 18 dB, no LPF", 0xc5be2520723bcacb},
    {"Fifth antialias, -6 dB, LPF", 0xe1563c12ba0f6812},
    {"Fifth antialias, -6 dB, no LPF", 0xdcaa9317e32f47dc},
    {"Fifth antialias, 0 dB, LPF", 0xe15ea79dc251c855},
    {"Fifth antialias, 0 dB, no LPF", 0x151762d8dc3b46e4},
    {"Fifth antialias, 9 dB, LPF", 0xe5585e431a46fd89},
    {"Fifth antialias, 9 dB, no LPF", 0x384088107145da89},
    {"Fifth antialias, 18 dB, LPF", 0x077309856863a526},
    {"Fifth antialias, 18 dB, no LPF", 0xe8855d58e3b44a27},
    {"Third, -6 dB, LPF", 0x8e266da5f7b4a847},
    {"Third, -6 dB, no LPF", 0x6038691cd82ac781},
    {"Third, 0 dB, LPF", 0xbfb198c35d60b3e2},
    {"Third, 0 dB, no LPF", 0x29e165860773e298},
    {"Third, 9 dB, LPF", 0xaee25a72181bd2a5},
    {"Third, 9 dB, no LPF", 0x499cf95e366d1990},
    {"Third, 18 dB, LPF", 0xd11b3c203a70f781},
    {"Third, 18 dB, no LPF", 0x0a6eec4f716f2baf},
    {"Fifth, -6 dB, LPF", 0x4d03f33f5daa276e},
    {"Fifth, -6 dB, no LPF", 0x8c8a17701c974486},
    {"Fifth, 0 dB, LPF", 0x969f0a94808a21ac},
    {"Fifth, 0 dB, no LPF", 0x29242396ed0048e1},
    {"Fifth, 9 dB, LPF", 0xf6a3de2e21e031a1},
    {"Fifth, 9 dB, no LPF", 0xfe0e49adab1483c1},
    {"Fifth, 18 dB, LPF", 0xa423107e52c766b7},
    {"Fifth, 18 dB, no LPF", 0xe7078a1afcf2bb03},
    {"Hard, -6 dB, LPF", 0xdc684cf90a6b1be0},
    {"Hard, -6 dB, no LPF", 0xbf605c20be41fbc9},
    {"Hard, 0 dB, LPF", 0x07d6e391a50769ca},
    {"Hard, 0 dB, no LPF", 0xe008aece5304f2e2},
    {"Hard, 9 dB, LPF", 0x95e58d2cfb09f44e},
    {"Hard, 9 dB, no LPF", 0xc11ede610a0aff82},
    {"Hard, 18 dB, LPF", 0xa9d918751a82eb53},
    {"Hard, 18 dB, no LPF", 0x5cb967943c65bb83},
    {"Alt1, -6 dB, LPF", 0x56f7cabeddb3a048},
    {"Alt1, -6 dB, no LPF", 0xb73ffbddca6e2ec5},
    {"Alt1, 0 dB, LPF", 0x0fd5eacfb782f45c},
    {"Alt1, 0 dB, no LPF", 0x8d9eec7b852abb96},
    {"Alt1, 9 dB, LPF", 0x5da44f23458cfd6e},
    {"Alt1, 9 dB, no LPF", 0x9a22127a8c26fe49},
    {"Alt1, 18 dB, LPF", 0x08a253685bebd68f},
    {"Alt1, 18 dB, no LPF", 0x05ef83ba16c30390},
    {"Third antialias, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0x696e6371b63350ed},
    {"Third antialias, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0xed6b1b1cb129c848},
    {"Third antialias, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0xb30b945ca54ce235},
    {"Third antialias, 12 dB, LPF, disable, 96000 Hz", 0x6223bb88934d2d2c},
    {"Third antialias, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0x0de10e229a5dea5f},
    {"Third antialias, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0xc070f6b024c5cee1},
    {"Third antialias, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0x3df25eb026df35f4},
    {"Fifth antialias, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0x50b0fe490c6aa936},
    {"Fifth antialias, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0x556998f57d6bc90c},
    {"Fifth antialias, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0x030ba5ea5758827c},
    {"Fifth antialias, 12 dB, LPF, disable, 96000 Hz", 0x71c5d87e6b4d1858},
    {"Fifth antialias, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0xff9c0f07ade1c3b6},
    {"Fifth antialias, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0x529d46ec8fc20ade},
    {"Fifth antialias, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0x25199682109fa456},
    {"Third, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0x375fe7750ea9f864},
    {"Third, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0x5a7009e7f2708749},
    {"Third, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0xc12db6b276fb049b},
    {"Third, 12 dB, LPF, disable, 96000 Hz", 0xacde9861b741f47b},
    {"Third, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0xbb044157707c1fea},
    {"Third, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0x22102b9cdcc08e74},
    {"Third, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0x96f08961e3193724},
    {"Fifth, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0x6d6ee345527cbdb5},
    {"Fifth, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0x2790d6a1dfab0c9d},
    {"Fifth, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0x594ed444fc516000},
    {"Fifth, 12 dB, LPF, disable, 96000 Hz", 0xc133c060743f248a},
    {"Fifth, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0xb75e28d1275a3191},
    {"Fifth, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0xff800bcfdbaed5e0},
    {"Fifth, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0xdde0c5dd8e76daad},
    {"Hard, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0x7534b0cc73af9f82},
    {"Hard, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0x878a955acaa162de},
    {"Hard, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0x77ff0d2e7e5c90cb},
    {"Hard, 12 dB, LPF, disable, 96000 Hz", 0xdbcaf131ff9d37d3},
    {"Hard, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0xe3d5c50539d4e1ef},
    {"Hard, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0x8b451a9cbb0c1ac2},
    {"Hard, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0x558ce8deb12d50f4},
    {"Alt1, 12 dB, LPF, FIR 2X HQ, 48000 Hz", 0xdd2bca3246055786},
    {"Alt1, 12 dB, LPF, FIR 4X HQ, 48000 Hz", 0xfb8f19c4cf81b6a4},
    {"Alt1, 12 dB, LPF, FIR 8X HQ, 48000 Hz", 0x59a0d0f343146bc8},
    {"Alt1, 12 dB, LPF, disable, 96000 Hz", 0x5e86c74422b43966},
    {"Alt1, 12 dB, LPF, FIR 2X HQ, 96000 Hz", 0x4a29c627425d614a},
    {"Alt1, 12 dB, LPF, FIR 4X HQ, 96000 Hz", 0x754c0361917de0fc},
    {"Alt1, 12 dB, LPF, FIR 8X HQ, 96000 Hz", 0x7ef9ab16e61593ab},
    {"Hard, 12 dB, bypassed", 0x53ff50a7f91e7c12},
};

// The defaults; every parameter off its default, every curve switch on; a
// typical setting.
std::vector<DigestCase> stateCases()
{
    // Kept in a local list instead of being returned at once, because the second case still has
    // the curve switches to receive.
    std::vector<DigestCase> cases = {
        {"defaults", {}},
        {"every parameter moved",
         {{"Drive", -7.25f},
          {"LPF", 1234.56f},
          {"LPF_enable", 0.0f},
          {"Bypass", 1.0f},
          {"UI_Scale", 5.0f},
          {"Theme", 1.0f},
          {"Oversampling", 2.0f}}},
        {"Hard, 12 dB, FIR 8X HQ",
         {{"rb:Mode:Hard", 1.0f}, {"Drive", 12.0f}, {"Oversampling", 3.0f}}},
    };
    // Index 1 is "every parameter moved", so a case inserted before it would get the switches
    // instead. The six ids follow the seven settings already there, 13 in all, and a curve added
    // to the table is picked up here without further edits.
    for (const auto& curve : curves)
        cases[1].settings.push_back({curve.id, 1.0f});
    return cases;
}

// Names and order follow stateCases(). A new row in curves changes the settings of the moved
// state, so its entry here has to be looked at again.
const std::vector<PinnedState> pinnedStates = {
    {"defaults", 550, 0x2601e4b5eea35fef},
    {"every parameter moved", 562, 0xf155e43c114c03cc},
    {"Hard, 12 dB, FIR 8X HQ", 551, 0x074edc00ebb07a3d},
};
