/*
 * Checks on bare tag values which reparse points are looked through, so no link or alias has to be
 * made on disk and no case is skipped.
 */
#include "platform/reparse_point.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct TagCase {
  const char* tag_name;
  std::uint32_t tag;
  // Follows from bit 0x20000000 alone: 0xA000000C has it (top digit A is 8 + 2), while 0x9000001A
  // (8 + 1) and 0xC0000004 (8 + 4) do not.
  bool followed;
};

// Tags from the Windows SDK's winnt.h.
const TagCase kTagCases[] = {
    {"SYMLINK", 0xA000000C, true},
    {"MOUNT_POINT (junction)", 0xA0000003, true},
    {"LX_SYMLINK (WSL)", 0xA000001D, true},
    {"GLOBAL_REPARSE (silo link)", 0xA0000019, true},
    {"WCI_LINK_1", 0xA0000027, true},
    {"APPEXECLINK (app execution alias)", 0x8000001B, false},
    {"CLOUD", 0x9000001A, false},
    {"CLOUD_1", 0x9000101A, false},
    {"CLOUD_6 (OneDrive placeholder)", 0x9000601A, false},
    {"CLOUD_F", 0x9000F01A, false},
    {"CLOUD_MASK", 0x0000F000, false},
    {"DEDUP", 0x80000013, false},
    {"WOF (compressed system file)", 0x80000017, false},
    {"HSM", 0xC0000004, false},
    {"SIS", 0x80000007, false},
    {"DFS", 0x8000000A, false},
    {"ONEDRIVE", 0x80000021, false},
    {"AF_UNIX (socket)", 0x80000023, false},
    {"PROJFS", 0x9000001C, false},
    {"the surrogate bit alone", 0x20000000, true},
    {"every bit but the surrogate bit", 0xDFFFFFFF, false},
    {"no tag", 0x00000000, false},
};

TEST(FollowsReparsePoint, FollowsLinksAndDescribesEveryOtherReparsePointItself) {
  for (const TagCase& c : kTagCases) {
    // EXPECT rather than ASSERT, so one wrong tag does not hide those after it; the name tells
    // which failed.
    EXPECT_EQ(platform::followsReparsePoint(c.tag), c.followed) << c.tag_name;
  }
}

}  // namespace
