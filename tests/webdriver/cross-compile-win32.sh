#!/usr/bin/env bash
# Syntax-checks the Windows branches of the WebDriver client (chromedriver.exe lookup,
# Winsock port pick, the Job Object, no process groups, guard or quit signals) with the
# MinGW-w64 cross compiler against this machine's Qt and libcurl headers; skipped (77)
# without the compiler.
# Usage: cross-compile-win32.sh SOURCE_DIR OUTPUT_DIR QT_INCLUDE_DIR CURL_HEADER_DIR
set -euo pipefail
source_dir=$1
output_dir=$2
qt_include=$3
curl_dir=$4
compiler=${ZIMBREL_MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "SKIPPED: $compiler not found"
  exit 77
fi

# Only curl's own headers: the folder that holds them also holds Linux system headers.
mkdir -p "$output_dir/include"
ln -sfn "$curl_dir/curl" "$output_dir/include/curl"
# The files with a Windows branch of their own, compiled side by side.
files=(engine/webdriver/chromedriver_process.cpp engine/webdriver/chrome_switches.cpp engine/webdriver/output_writers.cpp
       engine/webdriver/driver_guard.cpp engine/quit_signals.cpp)
pids=()
for file in "${files[@]}"; do
  "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wno-attributes \
    -I"$source_dir" -I"$output_dir/include" -I"$qt_include" -I"$qt_include/QtCore" \
    "$source_dir/$file" &
  pids+=($!)
done
status=0
for i in "${!files[@]}"; do
  if wait "${pids[$i]}"; then echo "${files[$i]}: Windows branch compiles"; else status=1; fi
done
exit $status
