// The test harness itself: it gives each test private directories and console
// capture, counts objects and bodies, and puts everything back when it ends.
#include "quarrow_platform/testing/Harness.hpp"

#include <gtest/gtest.h>

#include "quarrow_platform/files/Files.hpp"

using namespace platform;

TEST(Harness, GivesPrivateDocumentsAndRestoresTheDirectories) {
  auto resourcesBefore = files::resourceDirectory();
  auto documentsBefore = files::documentsDirectory();
  // The path outlives the block so that the folder can be looked for once the harness is gone.
  std::filesystem::path docs;
  {
    platform::testing::Harness h;
    docs = h.documents();
    EXPECT_EQ(files::documentsDirectory(), docs);
    EXPECT_NE(docs, documentsBefore);
    // This leaves a file behind, so the removal checked after the block has to cope with a folder
    // that is not empty.
    ASSERT_TRUE(files::writeTextAtomic(files::documentsDirectory() / "scorefile.txt", "7"));
    EXPECT_TRUE(std::filesystem::exists(docs / "scorefile.txt"));
  }
  EXPECT_FALSE(std::filesystem::exists(docs)) << "the harness's own documents folder is removed";
  EXPECT_EQ(files::resourceDirectory(), resourcesBefore);
  EXPECT_EQ(files::documentsDirectory(), documentsBefore);
}

TEST(Harness, CapturesTheConsoleAndCountsObjectsAndBodiesBack) {
  // The count is compared with this starting value, not with zero, so objects alive before the
  // test do not upset it.
  std::size_t objectsBefore = DisplayObject::liveCount();
  {
    platform::testing::Harness h;
    h.physics().start();
    auto box = display::newRect(nullptr, 100, 100, 20, 20);
    h.physics().addBody(*box, BodyType::Static, {});
    // With 0 points no object comes of it, so the count below rises by 1, for the box alone.
    display::newPolygon(nullptr, 0, 0, {});  // refused with a console line
    EXPECT_EQ(h.liveObjects(), objectsBefore + 1);
    EXPECT_EQ(h.bodies(), 1u);
    EXPECT_TRUE(h.consoleHas("at least 3 points"));
    h.clearConsole();
    EXPECT_TRUE(h.consoleLines().empty());
  }
  EXPECT_EQ(DisplayObject::liveCount(), objectsBefore) << "the stage is cleared";
  EXPECT_EQ(PhysicsWorld::current().bodyCount(), 0u);
  EXPECT_FALSE(PhysicsWorld::current().isStarted());
}

TEST(Harness, DragAndKeysReachListenersAtContentCoordinates) {
  platform::testing::Harness h;
  auto pad = display::newRect(nullptr, 100, 100, 50, 50);
  std::vector<std::string> seen;
  pad->addTouchListener([&](const TouchEvent& e) {
    seen.push_back(std::string(touchPhaseName(e.phase)) + " " + std::to_string(static_cast<int>(e.x)));
    return true;
  });
  // The 210 units are covered in 2 moves of 105, giving x = 195 and then 300. Both lie outside the
  // 50-wide pad, which still receives them because the touch began on it.
  h.drag({90, 100}, {300, 100}, 2, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"began 90", "moved 195", "moved 300", "ended 300"}));
  EXPECT_DOUBLE_EQ(h.now(), 20);
  // The listener's result comes back through pressKey: true for "back", false for a key it
  // declines.
  h.runtime().addKeyListener([](const KeyEvent& e) { return e.keyName == "back"; });
  EXPECT_TRUE(h.pressKey("back"));
  EXPECT_FALSE(h.pressKey("space"));
}
