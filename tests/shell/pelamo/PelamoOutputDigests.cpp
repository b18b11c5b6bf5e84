/*
 * Lists the settings at which an effect's output and saved state get digested, beside the values
 * expected for each. outputCases() and stateCases() build the named cases, and pinnedOutputs and
 * pinnedStates hold one entry per case under the same names and in the same order. A change to a
 * label, a value list or the loop order therefore has to be carried into the tables. The Ruvex
 * file defines functions with the same signatures, so the two cannot be linked into one program.
 */
#include "tests/shell/OutputDigest.h"

#include <cstdio>
#include <string>

namespace
{

// The position is also the value given to the Oversampling parameter: item 2 is labelled "FIR 4X
// HQ" and sets 2.0.
const char* const choices[] = {"disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ"};

// The sign is forced and one decimal kept, so 3 gives "+3.0", 0 gives "+0.0" and -4.5 stays
// "-4.5".
std::string slope(float tilt)
{
    char text[16];
    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(tilt));
    return text;
}

} // namespace

// Both ends, inner and no tilts, through each oversampling choice at 48 and
// 96 kHz; and the bypass.
std::vector<DigestCase> outputCases()
{
    std::vector<DigestCase> cases;
    // Five tilts, two rates and four choices make 40 cases. Tilt -4.5 at 96000 with item 2 is
    // named "tilt -4.5, FIR 4X HQ, 96000 Hz".
    for (float tilt : {-10.0f, -4.5f, 0.0f, 3.0f, 10.0f})
        for (double rate : {48000.0, 96000.0})
            for (int item = 0; item < 4; ++item)
                cases.push_back({"tilt " + slope(tilt) + ", " + choices[item] + ", " +
                                     std::to_string(static_cast<int>(rate)) + " Hz",
                                 {{"Tilt", tilt}, {"Oversampling", static_cast<float>(item)}},
                                 rate});
    // The tilt is not zero, so the bypass has an effect to switch off. No rate is given, which
    // leaves DigestCase's own default in force.
    cases.push_back({"tilt +6.0, bypassed", {{"Tilt", 6.0f}, {"Bypass", 1.0f}}});
    return cases;
}

// Tilt +0.0 with "disable" has the same digest at both rates, and the bypassed case shares it.
const std::vector<PinnedOutput> pinnedOutputs = {
    {"tilt -10.0, disable, 48000 Hz", 0x5c5e18811713e07a},
    {"tilt -10.0, FIR 2X HQ, 48000 Hz", 0xdcb78633cbd40446},
    {"tilt -10.0, FIR 4X HQ, 48000 Hz", 0xd9638c512d28028a},
    {"tilt -10.0, FIR 8X HQ, 48000 Hz", 0x017588fcdd8a480b},
    {"tilt -10.0, disable, 96000 Hz", 0xc61f7715095c78e9},
    {"tilt -10.0, FIR 2X HQ, 96000 Hz", 0xce112d0bd89ea6ee},
    {"tilt -10.0, FIR 4X HQ, 96000 Hz", 0xabb326e6115a1375},
    {"tilt -10.0, FIR 8X HQ, 96000 Hz", 0x2c06c12caa7613b4},
    {"tilt -4.5, disable, 48000 Hz", 0xa2edd94ec45ed4fc},
    {"tilt -4.5, FIR 2X HQ, 48000 Hz", 0x93e1a6f07a54914a},
    {"tilt -4.5, FIR 4X HQ, 48000 Hz", 0x6de7ded538b80180},
    {"tilt -4.5, FIR 8X HQ, 48000 Hz", 0x3c55ce7512b70801},
    {"tilt -4.5, disable, 96000 Hz", 0x94a1c78dd1cbed39},
    {"tilt -4.5, FIR 2X HQ, 96000 Hz", 0xea680fe477390a1c},
    {"tilt -4.5, FIR 4X HQ, 96000 Hz", 0x3db2dc5be37a2900},
    {"tilt -4.5, FIR 8X HQ, 96000 Hz", 0x90057612e6945d0a},
    {"tilt +0.0, disable, 48000 Hz", 0x53ff50a7f91e7c12},
    {"tilt +0.0, FIR 2X HQ, 48000 Hz", 0xc95088c5141a5b02},
    {"tilt +0.0, FIR 4X HQ, 48000 Hz", 0x12c19b03b5f721f1},
    {"tilt +0.0, FIR 8X HQ, 48000 Hz", 0x7cf62ce7c87946d3},
    {"tilt +0.0, disable, 96000 Hz", 0x53ff50a7f91e7c12},
    {"tilt +0.0, FIR 2X HQ, 96000 Hz", 0x4cb2a8cc2bf9b352},
    {"tilt +0.0, FIR 4X HQ, 96000 Hz", 0xfa6c02272e61973d},
    {"tilt +0.0, FIR 8X HQ, 96000 Hz", 0x8d350cd3ec6a5156},
    {"tilt +3.0, disable, 48000 Hz", 0x5d4f63e11a7b2e3e},
    {"tilt +3.0, FIR 2X HQ, 48000 Hz", 0x6831835f446bfc66},
    {"tilt +3.0, FIR 4X HQ, 48000 Hz", 0x5ce8580cfb19bc2f},
    {"tilt +3.0, FIR 8X HQ, 48000 Hz", 0xc7c85e327a690c4c},
    {"tilt +3.0, disable, 96000 Hz", 0xfbe6a50748962f62},
    {"tilt +3.0, FIR 2X HQ, 96000 Hz", 0xf993c066e05f3d99},
    {"tilt +3.0, FIR 4X HQ, 96000 Hz", 0x957739a221d8571e},
    {"tilt +3.0, FIR 8X HQ, 96000 Hz", 0x24444f1309e2b418},
    {"tilt +10.0, disable, 48000 Hz", 0x5c978b18ff38b9f3},
    {"tilt +10.0, FIR 2X HQ, 48000 Hz", 0xb7eccdfbac7caae0},
    {"tilt +10.0, FIR 4X HQ, 48000 Hz", 0x0f9c0fb193b89b44},
    {"tilt +10.0, FIR 8X HQ, 48000 Hz", 0xf9289bf7436fb581},
    {"tilt +10.0, disable, 96000 Hz", 0xdd4685d2dc2a4b98},
    {"tilt +10.0, FIR 2X HQ, 96000 Hz", 0xc196e692a13dff7a},
    {"tilt +10.0, FIR 4X HQ, 96000 Hz", 0x665e27ef8059ce98},
    {"tilt +10.0, FIR 8X HQ, 96000 Hz", 0xc89ba21d4764c1d8},
    {"tilt +6.0, bypassed", 0x53ff50a7f91e7c12},
};

// The defaults; every parameter off its default; a typical setting.
std::vector<DigestCase> stateCases()
{
    return {
        {"defaults", {}},
        {"every parameter moved",
         {{"Tilt", -3.27f},
          {"Bypass", 1.0f},
          {"UI_Scale", 0.0f},
          {"Theme", 1.0f},
          {"Oversampling", 3.0f}}},
        {"tilt +4.5, FIR 2X HQ", {{"Tilt", 4.5f}, {"Oversampling", 1.0f}}},
    };
}

// The names repeat those in stateCases(), in the same order.
const std::vector<PinnedState> pinnedStates = {
    {"defaults", 230, 0x7726905ff289effc},
    {"every parameter moved", 245, 0x6d6021ea4beaf992},
    {"tilt +4.5, FIR 2X HQ", 230, 0x8a7d244856be141a},
};
