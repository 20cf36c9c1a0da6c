#!/usr/bin/env bash
# Compiles the Win32 taskbar calls with the MinGW-w64 cross compiler and links them into a DLL
# against user32, so that the Windows-only code is checked on every run.
# Usage: cross-compile-win32.sh SOURCE_DIR OUTPUT_DIR
set -euo pipefail
source_dir=$1
output_dir=$2
compiler=${ZIMBREL_MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "SKIPPED: $compiler not found; install the Debian package g++-mingw-w64-x86-64 (scripts/packages/look.txt)."
  exit 77
fi

mkdir -p "$output_dir"
"$compiler" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$source_dir" \
  -c "$source_dir/ui/win32_taskbar.cpp" -o "$output_dir/win32_taskbar.obj"
"$compiler" -shared -o "$output_dir/win32_taskbar.dll" "$output_dir/win32_taskbar.obj" -luser32
echo "win32_taskbar.cpp compiles and links for Windows with $compiler"
