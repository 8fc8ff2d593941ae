#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: with
# AddressSanitizer and UndefinedBehaviorSanitizer (the suites over the debug
# static library, the export check on both shared libraries), and in the plain
# configuration, so that no test passes only under the sanitizers. Then it
# builds the release tree as scripts/decode.sh does and checks the README's
# install command on it: a C program built against the install prefix
# through pkg-config starts and decodes.
#
# Each configuration is summed up in test cases (the GoogleTest cases, with
# the ones that skipped listed with their reason) and in test programs (ctest
# runs one program a suite, and a few checks that are programs of their own).
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh" test

# Reads the GoogleTest reports (XML) of one configuration and prints, one
# line each: "cases <passed> <failed> <skipped> <disabled>", then
# "skip <suite.case>: <reason>" for each skipped case.
summarize_cases() {
  awk '
    function decode(text) {
      gsub(/&#x0A;/, " ", text); gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\047", text)
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    function attribute(line, key,    at, rest) {
      at = index(line, " " key "=\"")
      if (at == 0) return ""
      rest = substr(line, at + length(key) + 3)
      return substr(rest, 1, index(rest, "\"") - 1)
    }
    function finish() {
      if (!open) return
      if (notrun) disabled++
      else if (failed) failures++
      else if (skipped) { skips++; list[++listed] = name ": " reason }
      else passed++
      open = 0
    }
    /<testcase / {
      finish()
      open = 1; failed = 0; skipped = 0; reason = ""
      name = attribute($0, "classname") "." attribute($0, "name")
      notrun = attribute($0, "status") == "notrun"
      if ($0 ~ /\/>[ \t]*$/) finish()
      next
    }
    /<failure / { failed = 1 }
    /<skipped / {
      skipped = 1
      reason = decode(attribute($0, "message"))
      sub(/^[^ ]*:[0-9]+ /, "", reason)  # the file and line before the message
    }
    /<\/testcase>/ { finish() }
    END {
      finish()
      printf "cases %d %d %d %d\n", passed, failures, skips, disabled
      for (i = 1; i <= listed; i++) print "skip " list[i]
    }
  ' "$@" /dev/null
}

# Both configurations build the same shared libraries, example host and
# benchmark (the sanitizers reach the static library and the tests only):
# through ccache the second configuration takes them from the first. The
# build folders differ, so the working folder stays out of the cache key (it
# only names the folder in the debug information).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_NOHASHDIR=1
fi

status=0
summaries=()
for config in sanitizers plain; do
  build="$root/build/test-$config"
  if [ "$config" = sanitizers ]; then
    options=(-DBRLX_SANITIZE=ON)
  else
    options=(-DBRLX_SANITIZE=OFF)
  fi
  echo "== Building and testing: $config"
  cmake -S "$root" -B "$build" "${options[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
  reports="$build/gtest-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  GTEST_OUTPUT="xml:$reports/" ctest --test-dir "$build" --output-on-failure -j "$jobs" |
    tee "$build/ctest.out" || status=1

  # The programs, from ctest's result lines ("  3/12 Test  #3: name .....   Passed").
  programs_passed=0
  programs_failed=0
  other_passed=0
  other_failed=0
  unreported=()
  while read -r name result; do
    is_gtest=0
    case "$name" in brellix_tests_*) is_gtest=1 ;; esac
    if [ "$result" = Passed ]; then
      programs_passed=$((programs_passed + 1))
      [ $is_gtest -eq 1 ] || other_passed=$((other_passed + 1))
    else
      programs_failed=$((programs_failed + 1))
      [ $is_gtest -eq 1 ] || other_failed=$((other_failed + 1))
    fi
    if [ $is_gtest -eq 1 ] && [ ! -f "$reports/$name.xml" ]; then
      unreported+=("$name")
    fi
  done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$build/ctest.out")
  if [ $((programs_passed + programs_failed)) -eq 0 ]; then
    echo "ctest ran no test program" >&2
    status=1
  fi
  gtest_programs=$(find "$reports" -name '*.xml' | wc -l)

  mapfile -t lines < <(summarize_cases "$reports"/*.xml)
  read -r _ passed failed skipped disabled <<< "${lines[0]}"
  echo "Skipped test cases ($config): $skipped"
  for line in "${lines[@]:1}"; do
    echo "  ${line#skip }"
  done
  summary="$config: test cases $passed passed, $failed failed, $skipped skipped"
  [ "$disabled" -eq 0 ] || summary+=", $disabled disabled"
  summary+=" (in $gtest_programs GoogleTest programs); other test programs $other_passed passed, $other_failed failed"
  if [ ${#unreported[@]} -gt 0 ]; then
    summary+="; ended before reporting their cases: ${unreported[*]}"
    status=1
  fi
  [ "$failed" -eq 0 ] || status=1
  summaries+=("$summary")
done

echo "== The release tree and its install, as the README says"
install_result=passed
if ! JOBS=$jobs bash "$root/scripts/build-release.sh" ||
   ! bash "$root/tests/Build/check_install.sh" "$root/build/release" "$root"; then
  install_result=failed
  status=1
fi
summaries+=("install of build/release: $install_result")

echo "== Summary"
printf '%s\n' "${summaries[@]}"
exit $status
