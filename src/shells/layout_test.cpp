/*
 * Checks the layout rules with fixed numbers: ties of nearestEven including negatives, the nine-
 * and eight-button bars at several widths, the picture clamped at 0 on the left but not at the
 * top, and negative widths for a zero-width window.
 */
#include "shells/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects only the left edges, so a whole bar is compared in one expectation.
std::vector<int> lefts(const std::vector<shells::Placement>& placements) {
    std::vector<int> result;
    for (const auto& p : placements) result.push_back(p.left);
    return result;
}

TEST(Layout, NearestEvenRoundsHalvesToTheEvenNeighbour) {
    struct Case { double x; int expected; };
    for (const Case c : {Case{97.75, 98}, Case{126.5, 126}, Case{127.5, 128}, Case{0.5, 0}, Case{1.5, 2},
                         Case{-0.5, 0}, Case{-1.5, -2}, Case{-2.5, -2}, Case{86.9, 87}, Case{112.0, 112},
                         Case{-3.2, -3}}) {
        EXPECT_EQ(shells::nearestEven(c.x), c.expected) << c.x;
    }
}

// 806: (806 - 24) / 9 = 86.89 rounds to 87, a step of 88 from 3. 1032: 1008 / 9 = 112, a step of
// 113, and the last width is 112 - 7 = 105.
TEST(Layout, NineButtonsAt806And1032) {
    const auto at806 = shells::buttonPlacements(806, 9);
    EXPECT_EQ(lefts(at806), (std::vector<int>{3, 91, 179, 267, 355, 443, 531, 619, 707}));
    EXPECT_EQ(at806.front().width, 87);
    EXPECT_EQ(at806.back().width, 80);

    const auto at1032 = shells::buttonPlacements(1032, 9);
    EXPECT_EQ(lefts(at1032), (std::vector<int>{3, 116, 229, 342, 455, 568, 681, 794, 907}));
    EXPECT_EQ(at1032[3].width, 112);
    EXPECT_EQ(at1032.back().width, 105);

    // 1030 - 24 = 1006, / 9 = 111.78: the same bar as at 1032.
    EXPECT_EQ(shells::buttonPlacements(1030, 9).back().left, 907);
}

TEST(Layout, EightButtonsOfThePublicHealthShell) {
    const auto at806 = shells::buttonPlacements(806, 8);
    EXPECT_EQ(lefts(at806), (std::vector<int>{3, 102, 201, 300, 399, 498, 597, 696}));
    EXPECT_EQ(at806.front().width, 98);
    EXPECT_EQ(at806.back().width, 91);
    EXPECT_EQ(shells::buttonPlacements(1036, 8).front().width, 126);  // 126.5 goes to 126
    EXPECT_EQ(shells::buttonPlacements(1044, 8).front().width, 128);  // 127.5 goes to 128
}

// (806 - 400) / 2 = 203; (600 - 300) / 2 = 150, plus 40 gives 190. (200 - 290) / 2 = -45, plus 40
// gives -5.
TEST(Layout, PictureIsCentredNeverLeftOfZeroAndMayGoAboveTheTop) {
    const auto centred = shells::picturePosition(806, 600, 400, 300);
    EXPECT_EQ(centred.x, 203);
    EXPECT_EQ(centred.y, 190);
    // Narrower than the picture: left edge 0.
    EXPECT_EQ(shells::picturePosition(300, 600, 400, 300).x, 0);
    // Lower than the picture by more than 80 pixels: negative top edge.
    EXPECT_EQ(shells::picturePosition(806, 200, 400, 290).y, -5);
}

// (0 - 24) / 9 = -2.67 rounds to -3, and the last width is -3 - 7 = -10.
TEST(Layout, TinyWindowsGiveNegativeWidthsWithoutFailing) {
    const auto placements = shells::buttonPlacements(0, 9);
    ASSERT_EQ(placements.size(), 9u);
    EXPECT_EQ(placements.front().width, -3);  // nearest(-24 / 9) = -3: no minimum width
    EXPECT_EQ(placements.back().width, -10);
}

}  // namespace
