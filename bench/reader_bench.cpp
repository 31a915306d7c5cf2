// Times the reader alone, natively, on long runs of blanks, against one
// memchr pass over the same bytes: about the least that looking at every byte
// can cost. The bytes come in 1 MiB pieces from one buffer, as the reporter's
// reads do.
//
// Usage: reader_bench [--rounds N] [--mib N]
//
//   --rounds  rounds of each comparison (default 15); the reader and memchr
//             alternate, each round starting with the other one
//   --mib     MiB fed to the reader in each run (default 1024)
//
// Prints a table in Markdown: the medians, their ratio and the median of the
// ratios of the two runs of each round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id_reader.h"

namespace {

constexpr std::size_t kPiece = 1 << 20;

using Clock = std::chrono::steady_clock;

// The buffer is reached, and memchr's result left, through these, so that
// the compiler can neither drop a pass nor merge passes.
const char* volatile piecesAt = nullptr;
volatile std::size_t sink = 0;

double reader(std::size_t pieces) {
  const auto start = Clock::now();
  IdReader reader;
  for (std::size_t i = 0; i < pieces; ++i) feed(reader, std::string_view(piecesAt, kPiece));
  const auto stop = Clock::now();
  // Blanks and nothing else so far: an ID after them is still one.
  feed(reader, "123456789");
  if (idOf(reader) != "123456789") {
    std::fprintf(stderr, "reader_bench: the reader did not take the blanks for white space\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

double memchrPass(std::size_t pieces) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < pieces; ++i) {
    const char* piece = piecesAt;
    sink = sink + (std::memchr(piece, '\0', kPiece) == nullptr);
  }
  const auto stop = Clock::now();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Options {
  int rounds = 15;
  std::size_t mib = 1024;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) return std::nullopt;
    if (name == "--rounds") {
      options.rounds = value;
    } else if (name == "--mib") {
      options.mib = static_cast<std::size_t>(value);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: reader_bench [--rounds N] [--mib N]\n");
    return 2;
  }
  std::printf(
      "%zu MiB of blanks fed to the reader in 1 MiB pieces, against memchr over the "
      "same pieces, rounds: %d.\n\n",
      options->mib, options->rounds);
  std::printf(
      "| blanks | reader ms | memchr ms | ratio of medians | median of paired runs |"
      " goal |\n|---|---:|---:|---:|---:|---|\n");
  // Spaces, as the benchmark's stand-in prints; and all six ASCII blanks in
  // turn, which the reader has to tell apart from their neighbours.
  const std::pair<const char*, std::string_view> kinds[] = {{"spaces", " "},
                                                            {"all six in turn", " \t\n\v\f\r"}};
  for (const auto& [name, pattern] : kinds) {
    std::vector<char> buffer(kPiece);
    for (std::size_t i = 0; i < kPiece; ++i) buffer[i] = pattern[i % pattern.size()];
    piecesAt = buffer.data();
    reader(1);  // the pages touched, the code loaded
    memchrPass(1);
    std::vector<double> readerTimes;
    std::vector<double> memchrTimes;
    std::vector<double> ratios;
    for (int round = 0; round < options->rounds; ++round) {
      double readerTime = 0;
      double memchrTime = 0;
      if (round % 2 == 0) {
        readerTime = reader(options->mib);
        memchrTime = memchrPass(options->mib);
      } else {
        memchrTime = memchrPass(options->mib);
        readerTime = reader(options->mib);
      }
      readerTimes.push_back(readerTime);
      memchrTimes.push_back(memchrTime);
      ratios.push_back(readerTime / memchrTime);
    }
    std::printf("| %s | %.1f | %.1f | %.2f | %.2f | <= 4 |\n", name, median(readerTimes),
                median(memchrTimes), median(readerTimes) / median(memchrTimes), median(ratios));
  }
  return 0;
}
