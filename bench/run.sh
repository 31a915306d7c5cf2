#!/bin/bash
# Builds the reporter and the benchmark programs in build/windows-bench/,
# runs the benchmarks under Wine in a Wine prefix of their own, and writes
# the results to build/bench/
# (samples.tsv: every run; summary.md: medians and ratios; sizes.dat;
# machine.txt) and the chart to docs/benchmarks.png. Before them it times the
# reader alone, natively (build/native-bench/, reader.md). See
# docs/benchmarks.md.
#
# Usage: bench/run.sh [--smoke] [--start-rounds N] [--sizes "BYTES:ROUNDS ..."]
#                     [--also WINDOWS_PATH]
#
#   --smoke         every program once at tiny sizes, no chart: checks that
#                   the benchmarks still build and run
#   --start-rounds  rounds of the start-up comparison (default 200)
#   --sizes         output sizes and their rounds (default below)
#   --also          another build of rustdesk-id.exe to run beside this one,
#                   as Wine sees it (say, Z:\tmp\rustdesk-id-before.exe)
#
# Medians and ratios come from runs that alternate between the programs
# compared, so that a busy moment of a shared machine hits both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

# Start-up times spread widely on a busy machine: many rounds for a median
# that holds to a percent or two. 1 GiB on each pipe takes about ten seconds
# a run under Wine, 10 bytes a sixth of one. 257 MiB, just past a power of
# two, shows what doubling a buffer would cost.
start_rounds=200
sizes="10:30 1024:30 1048576:30 67108864:10 269484032:5 1073741824:3"
also=()
smoke=false
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=true; start_rounds=1; sizes="10:1 65536:1"; shift ;;
    --start-rounds) start_rounds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --also) also=(--also "$2"); shift 2 ;;
    *)
      echo "usage: $0 [--smoke] [--start-rounds N] [--sizes \"BYTES:ROUNDS ...\"] [--also PATH]" >&2
      exit 2
      ;;
  esac
done

# gnuplot draws the chart, which a smoke run does not.
if $smoke; then scripts/install-deps.sh; else scripts/install-deps.sh gnuplot-nox; fi

# A build folder of its own, so that the benchmark option never reaches the
# test or release builds.
cmake --preset windows-bench >/dev/null
cmake --build --preset windows-bench --target benchmarks >/dev/null
cmake --preset native-bench >/dev/null
cmake --build --preset native-bench --target reader_bench >/dev/null

arguments=(--start-rounds "$start_rounds" "${also[@]}")
for size in $sizes; do arguments+=(--size "$size"); done

# A smoke run leaves the last full run's figures alone.
out=build/bench
$smoke && out=build/bench-smoke
mkdir -p "$out"
# The reader alone first, while no Wine program runs.
reader_arguments=()
$smoke && reader_arguments=(--rounds 1 --mib 16)
build/native-bench/reader_bench "${reader_arguments[@]}" >"$out/reader.md"
# The driver writes its files to its current folder. With WINEPREFIX unset,
# wine-run.sh makes a prefix for this run and stops its wineserver at the end.
(cd "$out" && env -u WINEPREFIX ../../cmake/wine-run.sh ../windows-bench/bench_driver.exe "${arguments[@]}")

{
  echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
  echo "RAM: $(awk '/^MemTotal:/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "Debian $(cat /etc/debian_version), $(/usr/lib/wine/wine64 --version)"
} >"$out/machine.txt"
if $smoke; then
  # One round at tiny sizes measures nothing: the medians and goals in the
  # summary mean nothing here, so they are not shown.
  echo "bench/run.sh --smoke: every benchmark program built and ran (figures in $out/, not comparable)."
  exit 0
fi
cat "$out/reader.md" "$out/summary.md" "$out/machine.txt"

# Time and peak memory against output size, both axes logarithmic. The
# columns of sizes.dat: bytes, then seconds and peak MiB of rustdesk-id,
# drain_and_drop, drain_and_keep and the --also build.
also_plot=
if [ ${#also[@]} -gt 0 ]; then
  name=${also[1]##*\\}
  also_plot=", \"\" using 1:COLUMN with linespoints title \"${name%.exe}\""
fi
mkdir -p docs
gnuplot <<PLOT
set terminal pngcairo size 1200,500 font ",10" noenhanced
set output "docs/benchmarks.png"
set multiplot layout 1,2 title "rustdesk-id under Wine: N bytes on stdout and N on stderr (medians)"
set logscale xy
set grid
set key top left
set xlabel "N (bytes)"
set format x "10^%L"
set ylabel "seconds"
plot "$out/sizes.dat" using 1:2 with linespoints title "rustdesk-id", \\
     "" using 1:4 with linespoints title "drain_and_drop (keeps nothing)", \\
     "" using 1:6 with linespoints title "drain_and_keep (keeps stdout)" ${also_plot/COLUMN/8}
set ylabel "peak working set (MiB)"
set yrange [1:*]
set format y "%g"
plot "$out/sizes.dat" using 1:3 with linespoints title "rustdesk-id", \\
     "" using 1:5 with linespoints title "drain_and_drop", \\
     "" using 1:7 with linespoints title "drain_and_keep" ${also_plot/COLUMN/9}, \\
     "" using 1:(\$1/1048576) with lines dashtype 2 title "N (MiB)"
unset multiplot
PLOT
echo "Chart: docs/benchmarks.png"
