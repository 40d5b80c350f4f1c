/*
 * Checks the setup dialog through its model alone, without opening a window: layout, labels and
 * the SetupChoice a button yields. The mode list determines the buttons, and the windowed flag is
 * read when a button is chosen.
 */
#include <gtest/gtest.h>

#include "shell/setup_dialog.h"

namespace valcor {
namespace {

// The order matters: tests address modes by index, so choose(1) must give 800 x 600.
std::vector<DisplayMode> threeModes() { return {{640, 480}, {800, 600}, {1024, 768}}; }

TEST(SetupDialogTest, ThreeModesGiveTheSmallWindowWithRowsOf25) {
  SetupDialogModel model(threeModes(), {1920, 1080}, false);
  EXPECT_EQ(model.windowWidth(), 140);
  // Three button rows and the check box row take 4 * 25 = 100, which leaves 27 over.
  EXPECT_EQ(model.windowHeight(), 127);
  ASSERT_EQ(model.buttonCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(model.buttonRect(i), (DialogRect{0, 25 * i, 135, 25})) << i;
  EXPECT_EQ(model.checkBoxRect(), (DialogRect{22, 75, 135, 25}));
  EXPECT_STREQ(model.checkBoxLabel(), "Windowed");
}

TEST(SetupDialogTest, LabelsHaveTwoSpacesOnEachSideOfTheX) {
  SetupDialogModel model(threeModes(), {1920, 1080}, false);
  EXPECT_EQ(model.buttonLabel(2), "1024  x  768");
  EXPECT_EQ(model.buttonLabel(0), "640  x  480");
}

TEST(SetupDialogTest, TheCheckBoxDecidesFullScreen) {
  struct Case {
    bool windowed;
    bool fullscreen;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SetupDialogModel model(threeModes(), {1920, 1080}, false);
    model.windowed = c.windowed;
    // The choice carries the opposite of the box, so it must be set before choose is called.
    SetupChoice choice = model.choose(1);
    EXPECT_EQ(choice.width, 800);
    EXPECT_EQ(choice.height, 600);
    EXPECT_EQ(choice.fullscreen, c.fullscreen) << "windowed " << c.windowed;
  }
}

TEST(SetupDialogTest, TheBoxStartsAsTheFlagsSay) {
  EXPECT_FALSE(SetupDialogModel(threeModes(), {}, false).windowed);
  EXPECT_TRUE(SetupDialogModel(threeModes(), {}, true).windowed);
}

TEST(SetupDialogTest, ADeviceWithoutModesOffersTheDesktopSize) {
  SetupDialogModel model({}, {1920, 1080}, true);
  ASSERT_EQ(model.buttonCount(), 1);
  EXPECT_EQ(model.buttonLabel(0), "1920  x  1080");
  // One button row and the check box row: 2 * 25 + 27 = 77.
  EXPECT_EQ(model.windowHeight(), 77);
  SetupChoice choice = model.choose(0);
  EXPECT_EQ(choice.width, 1920);
  EXPECT_FALSE(choice.fullscreen);
}

}  // namespace
}  // namespace valcor
