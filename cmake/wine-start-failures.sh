#!/bin/sh
# Wine's known start-up failures, and which of them made a test that CTest
# ran more than once fail its first try. The `windows` test preset runs a
# failed test once more, for these alone: any other first failure is a fault
# of the test or the program, however the retry went.
# Usage: wine-start-failures.sh LAST_TEST_LOG
# Reads CTest's log of a run (Testing/Temporary/LastTest.log), where each try
# of a test has a block of its own, headed "N/M Testing: NAME", with its
# output between "Output:" and "<end of output>" (so on CMake 3.25 and 3.31
# alike). Prints a line for each test tried more than once: its name, a tab,
# and the known failure its first try's output shows, or nothing after the
# tab when it shows none.
set -eu
log=$1
[ -r "$log" ] || { echo "$0: cannot read $log" >&2; exit 2; }

# name;how it shows: an extended regular expression matched against each
# line of the test's output. wine-run.sh's line when wineboot fails, save
# with status 137: a SIGKILL, sent from outside (the OOM killer, another
# run's clean-up), is not Wine's doing. Then a process that Wine could not
# start (ERROR_INTERNAL_ERROR, 1359: its Unix side gone before it had
# started, seen under heavy load), as the tests say it of the program they
# start, and as the programs tell their debugger of RustDesk's stand-in.
known='Wine could not make the prefix;^Wine cannot start: .* wineboot --init exited with ([0-9]|[0-9][0-9]|1[0-24-9][0-9]|13[0-689]|2[0-9][0-9]), 
Wine could not start a process;(CreateProcessW failed with error 1359 \\(Wine: the new process ended before it had started\\)|^ *rustdesk-id(-record)?: CreateProcessW failed with error 1359$)'

awk -v known="$known" '
  BEGIN {
    count = split(known, lines, "\n")
    for (i = 1; i <= count; i++) {
      split_at = index(lines[i], ";")
      names[i] = substr(lines[i], 1, split_at - 1)
      patterns[i] = substr(lines[i], split_at + 1)
    }
  }
  /^[0-9]+\/[0-9]+ Testing: / {
    test = substr($0, index($0, " Testing: ") + 10)
    if (!(test in tries)) order[++tests] = test
    tries[test]++
    next
  }
  # The line of dashes after it is skipped.
  $0 == "Output:" { reading = (tries[test] == 1); getline; next }
  $0 == "<end of output>" { reading = 0; next }
  reading && !(test in cause) {
    for (i = 1; i <= count; i++) if ($0 ~ patterns[i]) { cause[test] = names[i]; break }
  }
  END { for (i = 1; i <= tests; i++) if (tries[order[i]] > 1) print order[i] "\t" cause[order[i]] }
' "$log"
