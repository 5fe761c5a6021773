// The patch an edit writes beside its image is made and then replayed over
// the source before anything is written: each way it cannot be made comes
// back as a refusal in its own words, and a patch that is made rebuilds the
// target.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bps_patch.h"
#include "edit_result.h"
#include "fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes counting(size_t Size, uint8_t Step) {
  Bytes b(Size);
  for (size_t i = 0; i < Size; ++i) b[i] = static_cast<uint8_t>(i * Step + 1);
  return b;
}

TEST(CheckedPatch, EachWayAPatchCannotBeMadeIsRefusedInItsWords) {
  const Bytes source = counting(4096, 3);
  Bytes target = source;
  target[100] ^= 0xFF;
  target.insert(target.end(), 64, 0x5A);
  struct Case {
    const char* Name;
    bool SourceLoaded;
    bool TargetLoaded;
    size_t TargetSize;  // 0: the target above
    std::string Says;   // empty: made
  };
  const std::vector<Case> cases = {
      {"both images", true, true, 0, ""},
      {"no source image", false, true, 0, "there is no image to make the patch from"},
      {"no target image", true, false, 0, "there is no image to make the patch from"},
      {"a target larger than a patch may make", true, true, kBpsMaxTargetSize + 4,
       "the edited image is larger than the " + std::to_string(kBpsMaxTargetSize) + " bytes a patch may make"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DynamicArray from(0), to(0);
    romgen::loadInto(source, from);
    if (c.TargetSize == 0) {
      romgen::loadInto(target, to);
    } else {
      to.setMEMBLOCK(static_cast<unsigned>(c.TargetSize));
      ASSERT_NE(to.getAddress(), nullptr);
    }
    if (!c.SourceLoaded) from.release();
    if (!c.TargetLoaded) to.release();
    std::vector<uint8_t> patch;
    const std::optional<Refusal> refusal = makeCheckedPatch(from, to, {}, "test", patch);
    if (c.Says.empty()) {
      ASSERT_FALSE(refusal) << refusalText(refusal);
      EXPECT_TRUE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), target.data(),
                                target.size()));
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Kind, RefusalKind::Refused);
    EXPECT_EQ(refusal->Lines, std::vector<std::string>{c.Says});
  }
}

}  // namespace
