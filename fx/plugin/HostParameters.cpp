/*
 * Walks an effect's spec vectors in one fixed order and hands the visitor a HostParameter for each
 * named control, pairing a pointer to the spec with an identifier built from its name.
 * Plugin::finishSpecs() has to run first, since the toggle defaults read here are the ones it
 * fills in.
 */
#include "HostParameters.h"

namespace ZelFx
{

namespace
{

// The record keeps the spec's address, so it is valid only while the vector that owns the spec is
// neither resized nor destroyed.
HostParameter knob(const KnobSpec& spec, std::string id)
{
    HostParameter p;
    p.kind = HostParameter::Kind::Float;
    p.id = std::move(id);
    p.knob = &spec;
    return p;
}

HostParameter toggle(const ToggleSpec& spec, std::string id, bool defaultOn)
{
    HostParameter p;
    p.kind = HostParameter::Kind::Bool;
    p.id = std::move(id);
    p.toggle = &spec;
    p.defaultOn = defaultOn;
    return p;
}

HostParameter list(const OptionsSpec& spec)
{
    HostParameter p;
    p.kind = HostParameter::Kind::Index;
    p.id = plainId(spec.name);
    p.options = &spec;
    return p;
}

} // namespace

void forEachHostParameter(const Plugin& effect, const std::vector<OptionsSpec>& settings,
                          const std::function<void(const HostParameter&)>& visit)
{
    for (const auto& group : effect.knobGroupSpecs)
        for (const auto& spec : group.knobs)
            if (!spec.name.empty())
                visit(knob(spec, mangleName("kg", group.name, spec.name)));
    for (const auto* knobs : {&effect.knobSpecs, &effect.smallKnobSpecs})
        for (const auto& spec : *knobs)
            if (!spec.name.empty())
                visit(knob(spec, plainId(spec.name)));
    for (const auto& spec : effect.toggleSpecs)
        if (!spec.name.empty())
            visit(toggle(spec, plainId(spec.name), spec.defaultValue));
    for (const auto& spec : effect.dropDownSpecs)
        if (!spec.name.empty())
            visit(list(spec));
    for (const auto& spec : settings)
        if (!spec.name.empty())
            visit(list(spec));
    for (const auto& spec : effect.radioSpecs)
    {
        if (spec.name.empty())
            continue;
        HostParameter p;
        p.kind = HostParameter::Kind::RadioChoice;
        p.options = &spec;
        p.radioId = plainId(spec.name);
        // One record serves the whole radio, its own choice field being the loop counter, so a
        // visitor that keeps a parameter must copy it. A radio "Mode" with "Soft" and "Hard" gives
        // rb:Mode:Soft, then rb:Mode:Hard.
        for (p.choice = 0; p.choice < spec.options.size(); ++p.choice)
        {
            const auto made = makeTmpToggle("rb", spec.name, spec.options[p.choice]);
            p.id = made.name;
            p.defaultOn = made.defaultValue;
            visit(p);
        }
    }
    for (const auto& set : effect.toggleSetSpecs)
        if (!set.name.empty())
            for (const auto& spec : set.toggles)
            {
                // The temporary lends only its identifier and off default; the parameter still
                // points at the set's own toggle and thus its bound member.
                const auto made = makeTmpToggle("tg", set.name, spec.name);
                visit(toggle(spec, made.name, made.defaultValue));
            }
}

std::string displayName(const HostParameter& p)
{
    switch (p.kind)
    {
    case HostParameter::Kind::Float:
        return p.knob->name;
    case HostParameter::Kind::Bool:
        return p.toggle->name;
    case HostParameter::Kind::Index:
        return p.options->name;
    case HostParameter::Kind::RadioChoice:
        break;
    }
    // Only RadioChoice gets here, and p.choice must index an existing option.
    return p.options->name + ": " + p.options->options[p.choice];
}

} // namespace ZelFx
