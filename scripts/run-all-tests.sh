#!/usr/bin/env bash
# Runs every test in one build, the sanitizer build (ASan + UBSan, the program and its
# front end): the display suite (each test suite on a virtual display and a D-Bus session
# of its own) and the display-free suite. The program is compiled once: a second,
# optimised compile for the display suite cost as much processor time again as the whole
# of this build's (HACKING.md). `make test-core` and `make test-gui` run the suites
# against the optimised build that `make run` starts.
#
# First the program and the display tests are built; then the display suite runs while
# the display-free tests are built, and then run, beside it at the lowest priority: the
# display tests spend much of their time waiting on pages and web processes, and the
# display-free tests take what those leave of the processors and give way whenever they
# want it. Their output goes to logs: the suite's is printed at the end, the build's when
# it fails. Every suite runs even when one before it failed; the exit status says whether
# all passed.
#
# A display test whose wait runs out saves a picture of each window on screen and its
# widget tree under BUILD_DIR/test-failures/ (tests/Support/DisplayWait.h); the end of
# the output says where.
#
# Usage: run-all-tests.sh BUILD_DIR JOBS
set -uo pipefail

build_dir=$1
jobs=$2
display_jobs=${OMBREL_DISPLAY_TEST_JOBS:-2}
core_build_log="$(cd "$build_dir" && pwd)/background-build.log"
core_test_log="$(cd "$build_dir" && pwd)/background-tests.log"
failed=()
failure_notes=()
failure_pictures="$(cd "$build_dir" && pwd)/test-failures"
started=$SECONDS

# A phase's heading, with the time since the run began, so a slow run shows where it went.
phase() { printf '== [%dm%02ds] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }
rm -rf "$failure_pictures"
export OMBREL_TEST_FAILURE_DIR="$failure_pictures"

# The failed assertions of a suite's last run, kept for the end of the output: a failing
# test's own log can be long, and the reason should not be lost in the middle of it.
note_failures() {
  local log="$1/Testing/Temporary/LastTest.log"
  [[ -f $log ]] || return 0
  # A sanitizer stops the test binary before GoogleTest can name a failure, so its report
  # (the first lines of its trace) is kept too; and where neither says why a test failed,
  # the end of its output.
  failure_notes+=("$(awk '/: Failure$/ { n = 8 } /^==[0-9]+==|: runtime error: / { n = 40 }
    /^<end of output>$/ { n = 0 } n > 0 { print; n-- } /^\[  FAILED  \]/ { print } /^SUMMARY: [A-Za-z]+Sanitizer/ { print }
    /^\[ WAITED  \] .*(never held|window picture)/ { print }' "$log" | head -n 200)")
  if [[ -z ${failure_notes[-1]} ]]; then
    failure_notes[-1]="$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $0 } /^Output:$/ { n = 0; out = 1; next }
      /^<end of output>$/ { out = 0; next } out { tail[n % 40] = $0; n++; next }
      /^Test / && !/^Test (time|Passed)/ { print name; for (i = (n > 40 ? n - 40 : 0); i < n; i++) print tail[i % 40] }' \
      "$log" | head -n 200)"
  fi
}

export UBSAN_OPTIONS=print_stacktrace=1

phase "build: the program and the display tests, under the sanitizers"
if cmake --build "$build_dir" -j "$jobs" --target ombrel ombrel_ui_tests; then
  ui_built=1
else
  ui_built=0
  failed+=("build of the program and the display tests")
fi

phase "display-free tests: built and run at low priority beside the display suite (logs: $core_build_log, $core_test_log)"
# Its own process group (job control on for this one job), so that an interrupted run
# stops the compilers and tests too. Not its own session: where the kernel groups
# processes by session for scheduling, a new session would get an equal share whatever
# its priority. It runs in the build's `tests` folder, so that its CTest records stay
# apart from the display suite's. Exit status: 0 all passed, 10 the build failed, 20 a
# test failed.
set -m
(
  renice -n 19 "$BASHPID" >/dev/null
  cmake --build "$build_dir" -j "$jobs" >"$core_build_log" 2>&1 || exit 10
  cd "$build_dir/tests" && ASAN_OPTIONS=detect_leaks=1 \
    ctest -L core -LE single -j "$jobs" --output-on-failure >"$core_test_log" 2>&1 || exit 20
) &
core_pid=$!
set +m
trap 'kill -- -"$core_pid" 2>/dev/null; exit 130' INT TERM

# Two display test suites at a time, each in a process on a display, a D-Bus session and
# a home of its own (scripts/with-test-display.sh): most of their time is spent waiting
# on web processes. The toolkit, fontconfig and the web engine keep memory for the
# process's life, so the leak checker is left to the display-free suite.
if ((ui_built)); then
  phase "display suite"
  (cd "$build_dir" && ASAN_OPTIONS=detect_leaks=0 ctest -L '^gui-suite$' -j "$display_jobs" --output-on-failure) ||
    { failed+=("display suite"); note_failures "$build_dir"; }
fi

phase "display-free suite: waiting for it to finish"
wait "$core_pid"
core_status=$?
if ((core_status == 10)); then
  cat "$core_build_log"
  failed+=("build of the display-free tests")
else
  tail -n 3 "$core_build_log"
  phase "display-free suite, under the sanitizers (run beside the display suite)"
  cat "$core_test_log"
  if ((core_status != 0)); then
    failed+=("display-free suite")
    note_failures "$build_dir/tests"
  fi
fi

if ((${#failed[@]})); then
  if ((${#failure_notes[@]})); then
    phase "failed assertions"
    printf '%s\n' "${failure_notes[@]}"
  fi
  if [[ -d $failure_pictures ]] && compgen -G "$failure_pictures/*" >/dev/null; then
    phase "what the failed waits of the display suite saw (window pictures, widget trees): $failure_pictures"
    ls -1 "$failure_pictures" | sed 's/^/   /'
  fi
  printf '== FAILED: %s\n' "${failed[@]}"
  exit 1
fi
phase "every suite passed"
