#include "tests/editor/EditorSupport.h"

// Pelamo: one knob, one toggle, the two default meters. Its body is narrower
// than the title row of the settings and the product's name, which therefore
// sets the width, and the name shows in full, clear of the settings.
TEST_F(EditorTest, PelamoNaturalSize)
{
    auto& e = open();
    EXPECT_EQ(e.baseHeight, 22 + 200 + 45);
    EXPECT_GT(e.baseWidth, 175 + 150) << "the title row is wider than the body";
    EXPECT_EQ(e.baseWidth, 570) << "with the pinned typeface";
    EXPECT_EQ(e.getWidth(), e.baseWidth);
    EXPECT_EQ(e.getHeight(), e.baseHeight);
    EXPECT_EQ(e.titleLabel.getText(), "Pelamo 0.2.6");
    const auto& title = e.titleLabel;
    EXPECT_GE(title.getWidth() - title.getBorderSize().getLeftAndRight(),
              title.getFont().getStringWidthFloat(title.getText()));
    EXPECT_TRUE(e.radios.empty());
    EXPECT_EQ(e.frameAreas.size(), 3u) << "meter strip, control row, knob grid";
}
