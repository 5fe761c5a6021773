// The fixed tables the image must hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "image_buffer.h"
#include "rom_layout.h"

namespace {

TEST(RomHoldsTablesTest, TheImageMustReachPastTheLastSceneEntry) {
  ASSERT_EQ(SCENE_TABLE_END, 0xBA1448u);
  struct Case {
    const char* name;
    uint32_t size;  // 0: a buffer without a block
    bool holds;
    std::string line;  // written to the stream the check is handed
  };
  const std::vector<Case> cases = {
      {"ends where the scene table ends", SCENE_TABLE_END, true, ""},
      {"one byte short", SCENE_TABLE_END - 1, false,
       "The ROM is too small: it is 0xba1447 bytes long, and its scene table ends at 0xba1448!\n"},
      {"no block", 0, false, "The ROM is too small: it is 0x0 bytes long, and its scene table ends at 0xba1448!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray buffer(c.size);
    if (c.size != 0) {
      ASSERT_NE(buffer.getAddress(), nullptr);
    }
    std::ostringstream out;
    EXPECT_EQ(romHoldsTables(out, buffer), c.holds);
    EXPECT_EQ(out.str(), c.line);
  }
}

}  // namespace
