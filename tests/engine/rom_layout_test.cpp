// The fixed tables the image must hold.
#include <iostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rom_layout.h"
#include "test_support.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::TempDir;

using e2e::lineCount;

TEST(RomHoldsTablesTest, TheImageMustReachPastTheLastSceneEntry) {
  ASSERT_EQ(SCENE_TABLE_END, 0xBA1448u);
  DynamicArray buffer(SCENE_TABLE_END);
  ASSERT_NE(buffer.getAddress(), nullptr);
  {
    CaptureStdout out;
    EXPECT_TRUE(romHoldsTables(std::cout, buffer));
    EXPECT_EQ(out.text(), "");
  }
  buffer.setMEMBLOCK(SCENE_TABLE_END - 1);
  ASSERT_NE(buffer.getAddress(), nullptr);
  {
    CaptureStdout out;
    EXPECT_FALSE(romHoldsTables(std::cout, buffer));
    EXPECT_EQ(lineCount(out.text()), 1u);
    EXPECT_EQ(out.text().back(), '\n');
  }
  DynamicArray none(0);
  {
    CaptureStdout out;
    EXPECT_FALSE(romHoldsTables(std::cout, none));
    EXPECT_EQ(lineCount(out.text()), 1u);
  }
}

}  // namespace
