// The memory that holds a program's output: it grows past its first range of
// addresses without moving, and moves intact when those above are taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/captured_output.h"

namespace {

using platform::CapturedOutput;

// Appends `count` bytes, each the low byte of its offset in the whole text,
// in pieces of at most 1 MiB, as the pipe reader does. False when room ran out.
bool append(CapturedOutput& text, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = count < (1u << 20) ? count : (1u << 20);
    const auto room = text.room(piece);
    if (room.empty()) return false;
    const std::size_t taken = room.size() < piece ? room.size() : piece;
    const std::size_t offset = text.view().size();
    for (std::size_t i = 0; i < taken; ++i) room[i] = static_cast<char>(offset + i);
    text.grow(taken);
    count -= taken;
  }
  return true;
}

bool holdsItsOffsets(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != static_cast<char>(i)) return false;
  }
  return true;
}

// The end of the range of addresses reserved together with `address`.
char* endOfReservation(const char* address) {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQuery(address, &region, sizeof(region));
  const void* const allocation = region.AllocationBase;
  char* end = static_cast<char*>(region.BaseAddress);
  while (VirtualQuery(end, &region, sizeof(region)) == sizeof(region) &&
         region.AllocationBase == allocation) {
    end += region.RegionSize;
  }
  return end;
}

constexpr std::size_t kMiB = 1u << 20;

TEST(CapturedOutput, GrowsPastItsFirstRangeInPlace) {
  CapturedOutput text;
  ASSERT_TRUE(append(text, 1));
  const char* const start = text.view().data();
  const std::size_t firstRange = endOfReservation(start) - start;
  ASSERT_TRUE(append(text, firstRange + 3 * kMiB + 7 - 1));
  EXPECT_EQ(text.view().data(), start);
  EXPECT_EQ(text.view().size(), firstRange + 3 * kMiB + 7);
  EXPECT_TRUE(holdsItsOffsets(text.view()));
}

TEST(CapturedOutput, MovesIntactWhenTheAddressesAboveAreTaken) {
  CapturedOutput text;
  ASSERT_TRUE(append(text, 1));
  const char* const start = text.view().data();
  char* const above = endOfReservation(start);
  const std::size_t firstRange = above - start;
  void* const taken = VirtualAlloc(above, 64 * 1024, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, above);

  ASSERT_TRUE(append(text, firstRange + 3 * kMiB + 7 - 1));
  EXPECT_NE(text.view().data(), start);
  EXPECT_EQ(text.view().size(), firstRange + 3 * kMiB + 7);
  EXPECT_TRUE(holdsItsOffsets(text.view()));
  // And it goes on growing where it now is.
  const char* const moved = text.view().data();
  ASSERT_TRUE(append(text, 2 * firstRange));
  EXPECT_EQ(text.view().data(), moved);
  EXPECT_TRUE(holdsItsOffsets(text.view()));
  VirtualFree(taken, 0, MEM_RELEASE);
}

TEST(CapturedOutput, StaysWithinALimit) {
  CapturedOutput text(kMiB);
  EXPECT_TRUE(append(text, kMiB));
  EXPECT_FALSE(append(text, 1));
  EXPECT_EQ(text.view().size(), kMiB);
}

}  // namespace
