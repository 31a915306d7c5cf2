#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/captured_output.h"

namespace platform {
namespace {

// The first range of addresses. Under Wine a reservation costs time in
// proportion to its size (about a millisecond per GiB, for its bookkeeping of
// every page), so reserving all that could ever be needed at once would slow
// down every run.
constexpr std::size_t kFirstReservation = 64 * 1024 * 1024;
// Commits double with the text up to this much at a time, which bounds what
// is committed but not yet used.
constexpr std::size_t kLargestCommit = 64 * 1024 * 1024;
// Reservations start and end on this boundary on every Windows.
constexpr std::size_t kGranularity = 64 * 1024;

std::size_t roundUp(std::size_t size) {
  return (size + kGranularity - 1) / kGranularity * kGranularity;
}

// Reserves `size` bytes where the range above them is most likely to stay
// free. Windows and Wine place allocations bottom-up in the first free range
// that fits, so nothing else lands in the middle of the largest free range,
// and its upper half is left for the text to grow into. Tried again if
// another thread takes the place first.
char* reserveWithRoomAbove(std::size_t size) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const auto lowest = static_cast<char*>(system.lpMinimumApplicationAddress);
  const auto highest = static_cast<char*>(system.lpMaximumApplicationAddress);
  for (int attempt = 0; attempt < 3; ++attempt) {
    char* largest = nullptr;
    std::size_t largestSize = 0;
    MEMORY_BASIC_INFORMATION region;
    for (char* address = lowest; address < highest;
         address = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
      if (VirtualQuery(address, &region, sizeof(region)) != sizeof(region)) break;
      if (region.State == MEM_FREE && region.RegionSize > largestSize) {
        largest = static_cast<char*>(region.BaseAddress);
        largestSize = region.RegionSize;
      }
    }
    if (largestSize < 2 * size) return nullptr;
    const auto middle = reinterpret_cast<std::uintptr_t>(largest + largestSize / 2);
    char* place = reinterpret_cast<char*>(middle / kGranularity * kGranularity);
    if (VirtualAlloc(place, size, MEM_RESERVE, PAGE_NOACCESS) == place) return place;
  }
  return nullptr;
}

}  // namespace

CapturedOutput::CapturedOutput(CapturedOutput&& other) noexcept
    : limit_(other.limit_),
      base_(std::exchange(other.base_, nullptr)),
      first_(std::exchange(other.first_, 0)),
      reserved_(std::exchange(other.reserved_, 0)),
      committed_(std::exchange(other.committed_, 0)),
      size_(std::exchange(other.size_, 0)) {}

CapturedOutput& CapturedOutput::operator=(CapturedOutput&& other) noexcept {
  if (this != &other) {
    release();
    limit_ = other.limit_;
    base_ = std::exchange(other.base_, nullptr);
    first_ = std::exchange(other.first_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
    committed_ = std::exchange(other.committed_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

CapturedOutput::~CapturedOutput() { release(); }

bool CapturedOutput::reserveFirst() {
  const std::size_t size = limit_ < kFirstReservation ? roundUp(limit_) : kFirstReservation;
  // Only a range that may grow needs free addresses above it.
  char* base = size < limit_ ? reserveWithRoomAbove(size) : nullptr;
  if (base == nullptr) {
    base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  }
  if (base == nullptr) return false;
  base_ = base;
  first_ = reserved_ = size;
  return true;
}

bool CapturedOutput::reserveMore() {
  // The range just above, as large as all before it.
  char* above = base_ + reserved_;
  if (VirtualAlloc(above, reserved_, MEM_RESERVE, PAGE_NOACCESS) != above) return false;
  reserved_ *= 2;
  return true;
}

// Something else holds the addresses just above: rather than fail, the text
// moves once to a fresh range twice as large, with room above it again. The
// one time the text is copied, and the one time it is in memory twice.
bool CapturedOutput::moveToLargerRange() {
  const std::size_t size = 2 * reserved_;
  char* base = reserveWithRoomAbove(size);
  if (base == nullptr) {
    base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  }
  if (base == nullptr) return false;
  const std::size_t kept = size_;
  const std::size_t committed = roundUp(kept);
  if (committed > 0 && VirtualAlloc(base, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(base, 0, MEM_RELEASE);
    return false;
  }
  std::memcpy(base, base_, kept);
  release();
  base_ = base;
  first_ = reserved_ = size;
  committed_ = committed;
  size_ = kept;
  return true;
}

void CapturedOutput::commitMore(std::size_t missing) {
  if (committed_ == reserved_ &&
      (reserved_ >= limit_ || (!reserveMore() && !moveToLargerRange()))) {
    return;
  }
  // One commit cannot span two reservations: stop at the end of this one.
  std::size_t end = first_;
  while (end <= committed_) end *= 2;
  // Double what is committed, up to the largest step, and at least what is
  // missing.
  const std::size_t step =
      std::min(roundUp(std::max(std::min(committed_, kLargestCommit), missing)), end - committed_);
  if (VirtualAlloc(base_ + committed_, step, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
    committed_ += step;
  }
}

std::span<char> CapturedOutput::room(std::size_t wanted) {
  if (base_ == nullptr && !reserveFirst()) return {};
  if (committed_ - size_ < wanted) commitMore(wanted - (committed_ - size_));
  return {base_ + size_, committed_ - size_};
}

void CapturedOutput::release() {
  if (base_ == nullptr) return;
  // Each reservation goes back whole, committed pages included, through its
  // own base address and a size of 0.
  VirtualFree(base_, 0, MEM_RELEASE);
  for (std::size_t start = first_; start < reserved_; start *= 2) {
    VirtualFree(base_ + start, 0, MEM_RELEASE);
  }
  base_ = nullptr;
  first_ = reserved_ = committed_ = size_ = 0;
}

}  // namespace platform
