// Memory for what a program writes, which grows in place.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// Bytes read from a pipe, kept in one piece at one address from the first
// byte to the last: the addresses are reserved in doubling ranges, each just
// above the one before, and committed in steps as the bytes come. Growing
// does not move or copy the text, so the memory in use stays near its size;
// only if something else has taken the addresses above does the text move,
// once, to a range twice as large. Frees everything when it goes. Nothing
// here throws: running out of memory or of addresses shows as no room.
class CapturedOutput {
 public:
  // Room for as many bytes as the system will commit.
  CapturedOutput() = default;
  // Room for at most about `limit` bytes, placed anywhere.
  explicit CapturedOutput(std::size_t limit) : limit_(limit) {}
  CapturedOutput(CapturedOutput&& other) noexcept;
  CapturedOutput& operator=(CapturedOutput&& other) noexcept;
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();

  std::string_view view() const { return {base_, size_}; }

  // Committed memory just past the text: at least `wanted` bytes of it where
  // that can be had in one step, else what there is; empty when there is none.
  std::span<char> room(std::size_t wanted);

  // Makes the first `count` bytes of room() part of the text.
  void grow(std::size_t count) { size_ += count; }

 private:
  bool reserveFirst();
  bool reserveMore();
  bool moveToLargerRange();
  void commitMore(std::size_t missing);
  void release();

  std::size_t limit_ = static_cast<std::size_t>(-1);
  char* base_ = nullptr;
  std::size_t first_ = 0;  // the first range; each after it doubles what is reserved
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform
