#pragma once

#include "Component.h"
#include "Fft.h"
#include "FirKernel.h"
#include "Formulas-inl.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// Runs an effect at 2, 4 or 8 times the host rate between two polyphase FIR
// stages that share one windowed frequency-sampling low-pass.
namespace ZelFx::Src
{

// The longest table, 24 taps per phase at 8 times the rate.
constexpr int64_t maxTaps = 192;

// What an oversampling choice means at a host rate: made where allocating is
// allowed, then handed to the audio thread whole.
struct Design
{
    // Until a converter adopts its first design it is not bypassed and has an
    // empty table, so a block played before any prepare comes out silent.
    int32_t choice = 1;
    float hostRate = 1.0f;
    bool bypass = false;
    int64_t factor = 1;
    int64_t tapsPerPhase = 12;
    int64_t numTaps = 12;
    float highRate = 48000.0f;
    // Taps past numTaps are 0.
    float coeffs[maxTaps]{};
};

// Exact DFT of a length that is not a power of two (48, 96 or 192), as a
// convolution with a chirp carried out by power-of-two transforms.
inline std::vector<std::complex<float>> chirpZ(const std::vector<float>& input)
{
    const size_t n = input.size();
    size_t m = 1;
    while (m < 2 * n - 1)
        m <<= 1;

    // w^(j^2 / 2) with w = e^(-2 pi i / n); j^2 is reduced modulo 2n first,
    // the chirp's period, to keep the float angle accurate.
    std::vector<std::complex<float>> chirp(n);
    for (size_t j = 0; j < n; ++j)
    {
        const float angle =
            -3.14159265f * static_cast<float>((j * j) % (2 * n)) / static_cast<float>(n);
        chirp[j] = {std::cos(angle), std::sin(angle)};
    }

    std::vector<std::complex<float>> a(m), b(m);
    for (size_t j = 0; j < n; ++j)
        a[j] = chirp[j] * input[j];
    // The conjugate chirp at indices -(n - 1) .. n - 1, the first at 0.
    for (size_t i = 0; i + 1 < 2 * n; ++i)
        b[i] = std::conj(chirp[i < n ? n - 1 - i : i - (n - 1)]);

    fft_radix2(a.data(), m);
    fft_radix2(b.data(), m);
    for (size_t i = 0; i < m; ++i)
        a[i] = a[i] * b[i];
    // Inverse by the forward transform: scale, then reverse indices 1 .. m - 1.
    fft_radix2(a.data(), m);
    for (size_t i = 0; i < m; ++i)
        a[i] = a[i] / static_cast<float>(m);
    std::reverse(a.begin() + 1, a.end());

    std::vector<std::complex<float>> out(n);
    for (size_t k = 0; k < n; ++k)
        out[k] = a[k + n - 1] * chirp[k];
    return out;
}

// Choices 2, 3 and 4 oversample by 2, 4 and 8; any other choice runs the
// effect at the host rate. Allocates: call from the message thread or the
// prepare step only.
inline Design designFor(int32_t choice, float hostRate)
{
    Design d;
    d.choice = choice;
    d.hostRate = hostRate;
    const bool oversampled = choice >= 2 && choice <= 4;
    d.bypass = !oversampled;
    d.factor = oversampled ? int64_t{1} << (choice - 1) : 1;
    d.tapsPerPhase = oversampled ? 24 : 1;
    d.highRate = hostRate * static_cast<float>(d.factor);
    d.numTaps = d.factor * d.tapsPerPhase;
    if (d.bypass)
        return d;

    // Pass every bin below 22 kHz and its mirror image. Below 44.1 kHz that
    // band would reach the host rate's Nyquist frequency and beyond, so the
    // images of the zero-stuffed input would pass both filters and change
    // the level. There the band edge follows the host rate, at 22 kHz x
    // hostRate / 48 kHz: the template lies in the host rate's bins exactly
    // as at 48 kHz (11 of every 24 pass; each filter is flat to 0.375 of the
    // host rate, -3 dB near 0.44, -18 dB at its Nyquist frequency), so the
    // table is the 48 kHz one and images fall as far. At 44.1 kHz the edge
    // steps by one bin, as it does between 44.1 and 48 kHz.
    const float templateRate = hostRate >= 44100.0f ? hostRate : 48000.0f;
    const float templateHighRate = templateRate * static_cast<float>(d.factor);
    const float n = static_cast<float>(d.numTaps);
    const float binWidth = templateHighRate / n;
    const float k1 = std::ceil(22000.0f / binWidth);
    const float k2 = std::ceil((templateHighRate - 22000.0f) / binWidth);
    // A host rate that is not a positive number has no design: the effect
    // runs at that rate, the choice kept for the next prepare.
    if (!(hostRate > 0.0f && k1 >= 0.0f && k1 <= n && k2 >= 0.0f && k2 <= n))
    {
        d.factor = 1;
        d.tapsPerPhase = 1;
        d.numTaps = 1;
        d.bypass = true;
        d.highRate = hostRate;
        return d;
    }
    std::vector<float> bins(static_cast<size_t>(d.numTaps), 0.0f);
    std::fill(bins.begin(), bins.begin() + static_cast<int64_t>(k1), 1.0f);
    std::fill(bins.begin() + static_cast<int64_t>(k2), bins.end(), 1.0f);

    const std::vector<std::complex<float>> spectrum = chirpZ(bins);
    // Half a length of rotation puts the main tap at numTaps / 2; the real
    // part alone keeps the table symmetric where the template is not.
    const int64_t half = d.numTaps / 2;
    for (int64_t j = 0; j < d.numTaps; ++j)
    {
        const float h = spectrum[static_cast<size_t>((j + half) % d.numTaps)].real() / n;
        const float window =
            static_cast<float>(0.5 - 0.5 * std::cos(6.283185307179586 * static_cast<double>(j) /
                                                    static_cast<double>(d.numTaps)));
        d.coeffs[j] = h * window;
    }
    return d;
}

class SampleRateConverter
{
public:
    // Both rings are written twice, 192 frames apart, so any window of up to
    // 192 frames is contiguous.
    static constexpr int64_t historyLength = maxTaps;

    // Changed through adopt() only, so the histories always belong to it.
    Design design;
    int64_t upIndex = 0;
    int64_t downIndex = 0;
    Stereo<float> upHistory[2 * historyLength]{};
    Stereo<float> downHistory[2 * historyLength]{};

    // Plays `newDesign` from silence; copies, never allocates.
    void adopt(const Design& newDesign) noexcept
    {
        design = newDesign;
        clearHistories();
        layTaps();
    }

    // Empty histories, as after a new rate: the filters start from silence.
    void clearHistories() noexcept
    {
        upIndex = 0;
        downIndex = 0;
        std::fill(std::begin(upHistory), std::end(upHistory), Stereo<float>{});
        std::fill(std::begin(downHistory), std::end(downHistory), Stereo<float>{});
    }

    // One host frame: up-sample x, run `effect` once per phase at highRate and
    // down-sample its outputs; or, when bypassed, run it once at the host rate.
    // The tap that would need the next host frame (k = 0) is left out, so the
    // path is delayed by exactly tapsPerPhase - 2 host samples.
    template <typename Effect> Stereo<float> processFrame(Stereo<float> x, Effect&& effect)
    {
        if (design.bypass)
            return effect(x);

        const int64_t factor = design.factor, tapsPerPhase = design.tapsPerPhase;
        const float* coeffs = design.coeffs;
        const Stereo<float>* newestIn = upHistory + upIndex + historyLength;
        upHistory[upIndex] = x;
        upHistory[upIndex + historyLength] = x;
        upIndex = upIndex + 1 == historyLength ? 0 : upIndex + 1;

        const float gain = static_cast<float>(factor);
        int64_t newestOut = 0;
        for (int64_t p = 0; p < factor; ++p)
        {
            Stereo<float> a{};
            for (int64_t k = 1; k < tapsPerPhase; ++k)
                a = HWY_NAMESPACE::tapStep(a, coeffs[p + k * factor], newestIn[1 - k]);
            const Stereo<float> y = effect(a * gain);
            newestOut = downIndex + historyLength;
            downHistory[downIndex] = y;
            downHistory[newestOut] = y;
            downIndex = downIndex + 1 == historyLength ? 0 : downIndex + 1;
        }

        const Stereo<float>* oldestOut = downHistory + newestOut - (design.numTaps - 1);
        Stereo<float> out{};
        for (int64_t j = 0; j < design.numTaps; ++j)
            out = HWY_NAMESPACE::tapStep(out, coeffs[j], oldestOut[j]);
        return out;
    }

    // processFrame for each of numFrames frames, with the same results, calls
    // and state, but the filter sums of neighbouring frames and phases run side
    // by side instead of as one long dependency chain each. `effect(firstFrame,
    // run, count)` processes in place, in order, the inputs that processFrame
    // would hand it one by one, for whole host frames from `firstFrame`
    // (counted within this call) on; at the host rate when bypassed. `in` and
    // `out` may be the same.
    template <typename RunEffect>
    void processRuns(const Stereo<float>* in, Stereo<float>* out, int numFrames, RunEffect&& effect)
    {
        if (design.bypass)
        {
            if (out != in)
                std::copy(in, in + numFrames, out);
            effect(0, out, numFrames);
            return;
        }
        const int64_t chunkFrames = std::min(runLength / design.factor, maxChunkFrames);
        for (int64_t first = 0; first < numFrames; first += chunkFrames)
        {
            const int64_t frames = std::min<int64_t>(chunkFrames, numFrames - first);
            processChunk(in + first, out + first, frames, first, effect);
        }
    }

private:
    static constexpr int64_t maxFactor = 8;
    static constexpr int64_t maxTapsPerPhase = historyLength / maxFactor;
    // A chunk plays at most runLength samples at the high rate, so that the
    // scratch it touches stays in the first-level cache (with 128 frames at
    // eight times the rate it did not, and the sums waited on memory), and
    // at most maxChunkFrames host frames, whose window the input ring holds.
    // The effect's runs stay long enough that the tilt's sections seldom
    // fill and drain, and the two channels of a chunk fill the widest build's
    // group of lanes.
    static constexpr int64_t runLength = maxFactor * FirKernel::maxGroup / 2;
    static constexpr int64_t maxChunkFrames = FirKernel::maxGroup;
    static_assert(maxChunkFrames + maxTapsPerPhase - 2 <= historyLength,
                  "a chunk's input window lies in the input ring");
    static_assert(maxTapsPerPhase - 1 <= FirKernel::maxUpTaps &&
                      historyLength <= FirKernel::maxDownTaps,
                  "the kernels take every tap");

    // The fast path's working space. It stays with the converter, written and
    // read by the audio thread only, rather than on the stack of each chunk,
    // where the processor ran measurably slower.
    struct Scratch
    {
        // Room for a chunk's input window, the tapsPerPhase - 2 frames before
        // it and then its own, with each frame once per phase, where the
        // up-sampling sums of a build lay it out so (FirKernel.h).
        alignas(32) float upSpread[2 * (maxFactor * (maxTapsPerPhase - 2) + runLength) +
                                   FirKernel::maxGroup]{};
        // The down-sampling sums' copy of a chunk's window of effect
        // outputs, as their build reads it, and the sums.
        alignas(64) float downRows[FirKernel::rowsLength(runLength, maxFactor, maxTapsPerPhase)]{};
        alignas(32) float downSums[2 * maxChunkFrames + 2 * FirKernel::maxGroup]{};
        // Room for the numTaps effect outputs before a chunk, then the
        // effect's run, its inputs in order that it turns into its outputs.
        // The sums may write whole groups of lanes past the run, and read
        // past it.
        alignas(32)
            Stereo<float> effectWindow[historyLength + runLength +
                                       std::max(FirKernel::maxGroup / 2, FirKernel::outputSlack)]{};
        // The up-sampling weights of each lane of a frame's phases, laid out
        // when a design is adopted.
        float upWeights[maxTapsPerPhase][FirKernel::patternLanes]{};
    };
    Scratch scratch;

    // The up-sampling sum of phase p takes taps k = 1 .. tapsPerPhase - 1 (the
    // tap that would need the next host frame is left out) with weight
    // coeffs[p + k * factor], frame i's from window frame i + tapsPerPhase - 1
    // - k.
    void layTaps() noexcept
    {
        const int64_t factor = design.factor, tapsPerPhase = design.tapsPerPhase;
        if (design.bypass)
            return;
        for (int64_t k = 1; k < tapsPerPhase; ++k)
            for (int64_t lane = 0; lane < FirKernel::patternLanes; ++lane)
                scratch.upWeights[k - 1][lane] =
                    design.coeffs[lane % (2 * factor) / 2 + k * factor];
    }

    template <typename Effect>
    void processChunk(const Stereo<float>* in, Stereo<float>* out, int64_t frames, int64_t first,
                      Effect& effect)
    {
        const int64_t factor = design.factor, tapsPerPhase = design.tapsPerPhase;
        const int64_t numTaps = design.numTaps;
        Stereo<float>* const run = scratch.effectWindow + historyLength;

        push(upHistory, upIndex, in, frames);
        const int64_t windowFrames = frames + tapsPerPhase - 2;
        const Stereo<float>* window = upHistory + upIndex + historyLength - windowFrames;
        static_assert(sizeof(Stereo<float>) == 2 * sizeof(float), "a run is flat pairs of lanes");
        FirKernel::upSample(&run->left, &window->left, frames, scratch.upWeights[0],
                            tapsPerPhase - 1, factor, static_cast<float>(factor), scratch.upSpread);

        effect(static_cast<int>(first), run, static_cast<int>(frames * factor));
        // Frame i's down-sampling window starts at output (i + 1) * factor.
        const Stereo<float>* before = downHistory + downIndex + historyLength - numTaps;
        FirKernel::downSample(&out->left, &before->left, &run->left, frames, design.coeffs,
                              tapsPerPhase, factor, scratch.downRows, scratch.downSums);
        push(downHistory, downIndex, run, frames * factor);
    }

    // Appends n frames to a ring written twice, in whole stretches up to its
    // end rather than a frame at a time; later frames overwrite earlier ones
    // as they would one by one.
    static void push(Stereo<float>* ring, int64_t& index, const Stereo<float>* frames, int64_t n)
    {
        // Frames that later ones would overwrite are skipped.
        if (n > historyLength)
        {
            index = (index + n - historyLength) % historyLength;
            frames += n - historyLength;
            n = historyLength;
        }
        while (n > 0)
        {
            const int64_t part = std::min(n, historyLength - index);
            std::copy(frames, frames + part, ring + index);
            std::copy(frames, frames + part, ring + index + historyLength);
            index = index + part == historyLength ? 0 : index + part;
            frames += part;
            n -= part;
        }
    }
};

} // namespace ZelFx::Src
