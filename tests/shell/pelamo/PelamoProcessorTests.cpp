#include "../ParameterList.h"
#include "../ProcessorFixture.h"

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

// The audio loop's run of frames (its fastest build for this CPU) gives the
// bare effect's frame-by-frame output bit for bit, across blocks of lengths
// that do and do not fill the loop's chunks.
TEST_F(ProcessorTest, PelamoTiltedRunsMatchTheEffectFrameByFrame)
{
    for (float tilt : {6.0f, -9.5f})
    {
        set("Tilt", tilt);
        flush();
        reference->tiltFilter.tilt = tilt;
        reference->update();
        for (int length : {1, 5, 64, 100, 512})
        {
            auto buffer = sine(3001.0f, 0.9f, length);
            for (int i = 0; i < length; ++i)
                buffer.setSample(1, i, 0.5f * buffer.getSample(0, (i * 7) % length));
            const auto input = buffer;
            processor->processBlock(buffer, midi);
            for (int i = 0; i < length; ++i)
            {
                const auto y = reference->process({input.getSample(0, i), input.getSample(1, i)});
                ASSERT_EQ(buffer.getSample(0, i), y.left) << tilt << " " << length << " " << i;
                ASSERT_EQ(buffer.getSample(1, i), y.right) << tilt << " " << length << " " << i;
            }
        }
    }
}
