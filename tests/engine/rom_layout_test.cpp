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
    EXPECT_EQ(out.text(), "The ROM is too small: it is 0xba1447 bytes long, and its scene table ends at 0xba1448!\n");
  }
  DynamicArray none(0);
  {
    CaptureStdout out;
    EXPECT_FALSE(romHoldsTables(std::cout, none));
    EXPECT_EQ(out.text(), "The ROM is too small: it is 0x0 bytes long, and its scene table ends at 0xba1448!\n");
  }
}

}  // namespace
