#include "tests/shell/ParameterList.h"
#include "tests/shell/ProcessorFixture.h"

TEST_F(ProcessorTest, PelamoPublishesItsFiveParameters)
{
    std::vector<ExpectedParameter> expected = {
        {"Tilt", "float", -10, 10, 0, 0},
        {"Bypass", "bool", 0, 1, 0, 0},
    };
    expected.insert(expected.end(), settingParameters.begin(), settingParameters.end());
    expectParameterList(*processor, expected);
}

TEST_F(ProcessorTest, PelamoAtTiltZeroIsTransparent)
{
    auto buffer = sine(1234.0f, 0.7f, 4096);
    const auto input = buffer;
    processor->processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR(buffer.getSample(ch, i), input.getSample(ch, i), 1e-6f) << ch << " " << i;
}

// The audio loop's runs of frames, in each of its builds, with and without
// oversampling, give the bare effect's frame-by-frame output.
TEST_P(VectorBuildTest, PelamoTiltedRunsMatchTheEffectFrameByFrame)
{
    for (float tilt : {6.0f, -9.5f})
    {
        set("Tilt", tilt);
        reference->tiltFilter.tilt = tilt;
        for (int item : {0, 1, 2, 3})
            expectFrameByFrame(item);
    }
}

// Every vector build, with its audio loop, plays the same noise alike,
// tilted, at every oversampling choice.
TEST_F(ProcessorTest, PelamoVectorBuildsPlayTheSameSamples)
{
    expectBuildsPlayAlike(
        [this](std::vector<float>& output)
        {
            set("Tilt", 6.0f);
            playNoiseAtEveryChoice(output);
        });
}
