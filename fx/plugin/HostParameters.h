#pragma once

#include "Plugin.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ZelFx
{

// One host parameter as an effect's specs make it.
struct HostParameter
{
    enum class Kind
    {
        Float,
        Bool,
        // One of a list's choices, by its index.
        Index,
        // One switch of a radio set; the last switch of the set that is on
        // gives the radio's index, none on gives 0.
        RadioChoice
    };

    Kind kind = Kind::Float;
    std::string id;
    // The spec it comes from, whose value is the member the parameter drives
    // (null when it binds none, as for the editor settings): `knob` for
    // Float, `toggle` for Bool (a set's own toggle for its switches), `options`
    // for Index and RadioChoice (the radio's index).
    const KnobSpec* knob = nullptr;
    const ToggleSpec* toggle = nullptr;
    const OptionsSpec* options = nullptr;
    // RadioChoice: the choice the switch stands for, and the identifier of
    // the whole radio, by which tools set it as one choice.
    size_t choice = 0;
    std::string radioId;
    // Bool and RadioChoice: the parameter's default. A radio's switches start
    // off, and so do a toggle set's, whatever its toggles' defaults.
    bool defaultOn = false;
};

// Visits the host parameters of an effect and the editor settings in host
// order, the order of the parameters' version hints, counted from 1:
//   the knobs of each knob group      "kg:GROUP:KNOB"
//   the knobs, then the small knobs   "KNOB"
//   the toggles                       "TOGGLE"
//   the drop-down lists               "LIST"
//   the editor settings               "SETTING"
//   a switch per choice of each radio "rb:RADIO:CHOICE"
//   the toggles of each toggle set    "tg:SET:TOGGLE"
// Each space of an identifier becomes "_". A knob, toggle, list, setting,
// radio or toggle set without a name makes no parameter; a group's name may
// be empty, and so may a set's toggle or a radio's choice.
// Saved projects and hosts know the parameters by these identifiers and
// this order: neither may change.
void forEachHostParameter(const Plugin& effect, const std::vector<OptionsSpec>& settings,
                          const std::function<void(const HostParameter&)>& visit);

// The name a host shows for a parameter: its spec's name, a radio switch's
// with its choice ("Mode: Hard").
std::string displayName(const HostParameter& p);

} // namespace ZelFx
