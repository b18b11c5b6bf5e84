#pragma once

namespace ZelFx
{

// One stereo frame; all audio in the framework travels as Stereo<float>.
template <typename T> struct Stereo
{
    T left{};
    T right{};

    friend Stereo operator+(Stereo a, Stereo b) { return {a.left + b.left, a.right + b.right}; }
    friend Stereo operator-(Stereo a, Stereo b) { return {a.left - b.left, a.right - b.right}; }
    friend Stereo operator*(Stereo a, T s) { return {a.left * s, a.right * s}; }
    friend Stereo operator*(T s, Stereo a) { return {s * a.left, s * a.right}; }
    friend bool operator==(Stereo a, Stereo b) { return a.left == b.left && a.right == b.right; }
};

template <typename T> struct Mono
{
    T value{};
};

// The contract of every component: settings are public fields written by the
// owner, update() derives coefficients from them, reset() takes a new rate.
// Components are held by value and never deleted through this base.
template <typename T> class ComponentBase
{
public:
    float sampleRate = 1.0f;

    virtual T process(T in) = 0;
    virtual void update() {}
    virtual void reset(float newSampleRate)
    {
        sampleRate = newSampleRate;
        update();
    }

protected:
    ComponentBase() = default;
    ComponentBase(const ComponentBase&) = default;
    ComponentBase& operator=(const ComponentBase&) = default;
    ~ComponentBase() = default;
};

// Two independent channel components forming one stereo component.
template <typename T, typename MonoComponent>
class StereoComponent : public ComponentBase<Stereo<T>>
{
public:
    MonoComponent left;
    MonoComponent right;

    Stereo<T> process(Stereo<T> in) override
    {
        const T l = left.process(Mono<T>{in.left}).value;
        const T r = right.process(Mono<T>{in.right}).value;
        return {l, r};
    }

    void reset(float newSampleRate) override
    {
        this->sampleRate = newSampleRate;
        left.reset(newSampleRate);
        right.reset(newSampleRate);
        this->update();
    }
};

} // namespace ZelFx
