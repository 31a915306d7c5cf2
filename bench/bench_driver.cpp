// Times the reporter against the programs it is compared with, alternating
// them run by run, and measures the peak memory of each run. Everything it
// starts lies beside it; RustDesk's stand-in is installed in a scratch folder
// that the reporter is sent to through ProgramFiles.
//
// Usage: bench_driver [--start-rounds N] [--size BYTES:ROUNDS]... [--drain-options TEXT]
//                     [--also PROGRAM]
//
//   --start-rounds  rounds of the start-up comparison: the reporter, a program
//                   that only starts the stand-in and waits, and a cmd script
//   --size          rounds of the reporter against a program that only drains
//                   (and the same program keeping stdout in memory), with BYTES
//                   on the stand-in's stdout and as many on stderr
//   --drain-options read size and pipe size of the drain baselines (default
//                   "1048576 0": 1 MiB reads, pipes of the system's size)
//   --also          another build of the reporter, run beside it in every
//                   comparison (say, the one before a change)
//
// Writes samples.tsv (every run), summary.md (medians and ratios) and
// sizes.dat (for the chart) to the current folder.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle_win32.h"

namespace {

using platform::UniqueHandle;

struct Program {
  std::string name;
  std::wstring path;
  std::wstring commandLine;
  std::string expected;  // its one line of output
};

struct Sample {
  double seconds = 0;
  double peakBytes = 0;  // 0: not measured
};

struct Failure {
  std::string what;
};

std::wstring folderOfThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

std::string narrow(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) bytes += c < 128 ? static_cast<char>(c) : '?';
  return bytes;
}

bool nameIs(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         _wcsnicmp(entry.data(), name.data(), name.size()) == 0;
}

// This program's environment with ProgramFiles pointing at `programFiles` and
// the stand-in's settings added. The other places the reporter looks are
// removed, and so is ProgramW6432: Wine resets ProgramFiles from it in every
// 64-bit process.
std::wstring environmentBlock(const std::wstring& programFiles, const std::wstring& setting) {
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    bool drop = std::wstring_view(entry).starts_with(L"BENCH_");
    for (std::wstring_view name :
         {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA", L"ProgramW6432"}) {
      drop = drop || nameIs(entry, name);
    }
    if (!drop) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(inherited);
  block.append(L"ProgramFiles=").append(programFiles).push_back(L'\0');
  block.append(setting).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

double now() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One run of `program`, timed from before it is created until it has exited
// and its stdout is at its end. Its stdout is a named pipe with no buffer:
// its final line then stays in its write until read, so the program is still
// there, all its work done, when its memory counters are read after the first
// byte. (Under Wine the counters come from /proc and only exist while the
// process does.)
Sample runOnce(const Program& program, std::wstring& environment) {
  static int runs = 0;
  const std::wstring pipeName = L"\\\\.\\pipe\\rustdesk-id-bench-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++runs);
  const UniqueHandle server(CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND,
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0,
                                             0, 0, nullptr));
  if (!server) throw Failure{"CreateNamedPipeW"};
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  UniqueHandle client(
      CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                nullptr));
  if (!client || !null) throw Failure{"CreateFileW"};

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.get();
  startup.hStdOutput = client.get();
  startup.hStdError = null.get();
  std::wstring commandLine = program.commandLine;
  PROCESS_INFORMATION created{};
  const double start = now();
  if (!CreateProcessW(program.path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                      &created)) {
    throw Failure{"CreateProcessW " + program.name + ": error " + std::to_string(GetLastError())};
  }
  const UniqueHandle thread(created.hThread);
  const UniqueHandle process(created.hProcess);
  client.reset();
  null.reset();

  Sample sample;
  std::string line;
  char buffer[4096];
  DWORD received = 0;
  if (ReadFile(server.get(), buffer, 1, &received, nullptr) && received == 1) {
    line.push_back(buffer[0]);
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters)) &&
        WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
      sample.peakBytes = static_cast<double>(counters.PeakWorkingSetSize);
    }
    while (ReadFile(server.get(), buffer, sizeof(buffer), &received, nullptr)) {
      line.append(buffer, received);
    }
  }
  DWORD exitCode = 1;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &exitCode)) {
    throw Failure{"waiting for " + program.name};
  }
  sample.seconds = now() - start;

  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (exitCode != 0 || line != program.expected) {
    throw Failure{program.name + " exited with " + std::to_string(exitCode) + " and printed \"" +
                  line + "\", expected \"" + program.expected + "\""};
  }
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The runs of one comparison: samples[program][round].
using Samples = std::map<std::string, std::vector<Sample>>;

// Runs each program once unmeasured, then `rounds` rounds of all of them,
// each round starting with the next program so that none always goes first.
Samples alternate(const std::vector<Program>& programs, std::wstring environment, int rounds,
                  const std::string& benchmark, unsigned long long size, std::ofstream& log) {
  for (const Program& program : programs) runOnce(program, environment);
  Samples samples;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const Program& program = programs[(round + i) % programs.size()];
      const Sample sample = runOnce(program, environment);
      samples[program.name].push_back(sample);
      log << benchmark << '\t' << size << '\t' << round << '\t' << program.name << '\t'
          << sample.seconds << '\t' << static_cast<unsigned long long>(sample.peakBytes) << '\n';
    }
  }
  return samples;
}

std::vector<double> seconds(const std::vector<Sample>& runs) {
  std::vector<double> values;
  for (const Sample& run : runs) values.push_back(run.seconds);
  return values;
}

std::vector<double> peaks(const std::vector<Sample>& runs) {
  std::vector<double> values;
  for (const Sample& run : runs) {
    if (run.peakBytes > 0) values.push_back(run.peakBytes);
  }
  return values;
}

// Two ways to compare `a` with `b`: the ratio of their medians, and the
// median of the ratios of runs made next to each other in the same round.
std::pair<double, double> ratios(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  std::vector<double> paired;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    paired.push_back(a[i].seconds / b[i].seconds);
  }
  return {median(seconds(a)) / median(seconds(b)), median(paired)};
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), pattern, value);
  return text;
}

std::string mib(double bytes) { return bytes > 0 ? format("%.1f", bytes / (1 << 20)) : "n/a"; }

std::string sizeName(unsigned long long bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

struct Options {
  int startRounds = 0;
  std::vector<std::pair<unsigned long long, int>> sizes;
  std::wstring drainOptions = L"1048576 0";
  std::wstring also;
};

std::optional<Options> parse(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const std::wstring value = argv[i + 1];
    if (name == L"--start-rounds") {
      options.startRounds = std::stoi(value);
    } else if (name == L"--size") {
      const std::size_t colon = value.find(L':');
      if (colon == std::wstring::npos) return std::nullopt;
      options.sizes.emplace_back(std::stoull(value.substr(0, colon)),
                                 std::stoi(value.substr(colon + 1)));
    } else if (name == L"--also") {
      options.also = value;
    } else if (name == L"--drain-options") {
      options.drainOptions = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

void runAll(const Options& options, const std::wstring& scratch) {
  const std::wstring folder = folderOfThisProgram();
  const std::wstring standIn = scratch + L"\\RustDesk\\RustDesk.exe";
  if (!CreateDirectoryW(scratch.c_str(), nullptr) ||
      !CreateDirectoryW((scratch + L"\\RustDesk").c_str(), nullptr) ||
      !CopyFileW((folder + L"\\bench_rustdesk.exe").c_str(), standIn.c_str(), TRUE)) {
    throw Failure{"installing the stand-in under " + narrow(scratch)};
  }
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));

  const std::wstring reporter = folder + L"\\rustdesk-id.exe";
  const std::wstring startAndWait = folder + L"\\start_and_wait.exe";
  const std::wstring drainAndDrop = folder + L"\\drain_and_drop.exe";
  const std::wstring cmd = system + L"\\cmd.exe";

  std::ofstream log("samples.tsv");
  std::ofstream summary("summary.md");
  std::ofstream chart("sizes.dat");
  chart << "# bytes, then the median seconds and peak MiB of rustdesk-id, drain_and_drop,"
           " drain_and_keep and the --also build (rustdesk-id again without one)\n";
  log << "benchmark\tbytes\tround\tprogram\tseconds\tpeak_working_set_bytes\n";

  // The reporter, and another build of it when asked for.
  std::vector<std::pair<std::string, std::wstring>> reporters = {{"rustdesk-id", reporter}};
  if (!options.also.empty()) {
    const std::wstring name = options.also.substr(options.also.find_last_of(L"\\/") + 1);
    reporters.emplace_back(narrow(name.substr(0, name.rfind(L'.'))), options.also);
  }

  // Each reporter's peak when the stand-in prints only an ID: what larger
  // outputs are measured against.
  std::map<std::string, double> idOnlyPeak;
  if (options.startRounds > 0) {
    std::vector<Program> programs;
    for (const auto& [name, path] : reporters) {
      programs.push_back({name, path, quoted(path), "123456789"});
    }
    programs.push_back(
        {"start_and_wait", startAndWait, quoted(startAndWait) + L" " + quoted(standIn), "0"});
    programs.push_back(
        {"cmd_for_f", cmd, L"cmd.exe /d /c " + quoted(folder + L"\\get_id.cmd"), "123456789"});
    Samples samples = alternate(programs, environmentBlock(scratch, L"BENCH_ID=123456789"),
                                options.startRounds, "start", 0, log);
    summary << "Start-up, " << options.startRounds << " rounds (the stand-in prints an ID)\n\n"
            << "| program | median ms | peak working set MiB |\n|---|---:|---:|\n";
    for (const Program& program : programs) {
      const auto& runs = samples[program.name];
      idOnlyPeak[program.name] = median(peaks(runs));
      summary << "| " << program.name << " | " << format("%.1f", median(seconds(runs)) * 1000)
              << " | " << mib(median(peaks(runs))) << " |\n";
    }
    summary << "\n| ratio | of medians | median of paired runs | goal |\n|---|---:|---:|---|\n";
    for (const auto& [name, path] : reporters) {
      for (const auto& [baseline, goal] :
           {std::pair{"start_and_wait", "<= 1.05"}, std::pair{"cmd_for_f", "<= 0.5"}}) {
        const auto [ofMedians, paired] = ratios(samples[name], samples[baseline]);
        summary << "| " << name << " / " << baseline << " | " << format("%.3f", ofMedians) << " | "
                << format("%.3f", paired) << " | " << goal << " |\n";
      }
    }
    summary << "\n";
    summary.flush();
  }

  // Time and memory for each output size, in two tables.
  std::string times;
  std::string memory;
  for (const auto& [size, rounds] : options.sizes) {
    std::vector<Program> programs;
    for (const auto& [name, path] : reporters) {
      programs.push_back({name, path, quoted(path), "INVALID_ID"});
    }
    const std::wstring drain =
        quoted(drainAndDrop) + L" " + quoted(standIn) + L" " + options.drainOptions;
    programs.push_back({"drain_and_drop", drainAndDrop, drain, std::to_string(size)});
    programs.push_back({"drain_and_keep", drainAndDrop, drain + L" " + std::to_wstring(size),
                        std::to_string(size)});
    Samples samples =
        alternate(programs, environmentBlock(scratch, L"BENCH_FILL=" + std::to_wstring(size)),
                  rounds, "size", size, log);
    const auto& dropRuns = samples["drain_and_drop"];
    const auto& keepRuns = samples["drain_and_keep"];
    for (const auto& [name, path] : reporters) {
      const auto& runs = samples[name];
      const auto [dropOfMedians, dropPaired] = ratios(runs, dropRuns);
      const auto [keepOfMedians, keepPaired] = ratios(runs, keepRuns);
      const double runSeconds = median(seconds(runs));
      const double peak = median(peaks(runs));
      times += "| " + sizeName(size) + " | " + name + " | " + std::to_string(rounds) + " | " +
               format("%.1f", runSeconds * 1000) + " | " +
               format("%.1f", median(seconds(dropRuns)) * 1000) + " | " +
               format("%.1f", median(seconds(keepRuns)) * 1000) + " | " +
               format("%.3f", dropOfMedians) + " | " + format("%.3f", dropPaired) + " | " +
               format("%.3f", keepOfMedians) + " | " + format("%.3f", keepPaired) + " | " +
               format("%.0f", 2.0 * size / runSeconds / (1 << 20)) + " |\n";
      memory +=
          "| " + sizeName(size) + " | " + name + " | " + mib(peak) + " | " +
          (peak > 0 && idOnlyPeak[name] > 0 ? format("%+.1f", (peak - idOnlyPeak[name]) / (1 << 20))
                                            : "n/a") +
          " | " + mib(median(peaks(dropRuns))) + " | " + mib(median(peaks(keepRuns))) + " |\n";
    }
    chart << size;
    for (const std::string& name : {std::string("rustdesk-id"), std::string("drain_and_drop"),
                                    std::string("drain_and_keep"), reporters.back().first}) {
      chart << ' ' << median(seconds(samples[name])) << ' '
            << median(peaks(samples[name])) / (1 << 20);
    }
    chart << '\n';
  }
  if (!options.sizes.empty()) {
    summary << "Output size: N bytes on stdout and N on stderr. drain_and_drop drains both "
               "pipes and keeps nothing (goal: ratio <= 1.1); drain_and_keep keeps stdout in "
               "memory committed up front.\n\n"
            << "| N | program | rounds | median ms | drain_and_drop ms | drain_and_keep ms | "
               "/ drop, of medians | / drop, paired | / keep, of medians | / keep, paired | "
               "MiB/s through both pipes |\n"
            << "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
            << times << "\nPeak working set (median)\n\n"
            << "| N | program | peak MiB | above its ID-only run, MiB | drain_and_drop MiB | "
               "drain_and_keep MiB |\n"
            << "|---|---|---:|---:|---:|---:|\n"
            << memory;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: bench_driver [--start-rounds N] [--size BYTES:ROUNDS]... "
                 "[--drain-options TEXT] [--also PROGRAM]\n");
    return 2;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring scratch =
      std::wstring(temp) + L"rustdesk-id-bench-" + std::to_wstring(GetCurrentProcessId());
  int status = 0;
  try {
    runAll(*options, scratch);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "bench_driver: %s\n", failure.what.c_str());
    status = 1;
  }
  DeleteFileW((scratch + L"\\RustDesk\\RustDesk.exe").c_str());
  RemoveDirectoryW((scratch + L"\\RustDesk").c_str());
  RemoveDirectoryW(scratch.c_str());
  return status;
}
