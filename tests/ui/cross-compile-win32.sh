#!/usr/bin/env bash
# Checks the Windows-only code with the MinGW-w64 cross compiler on every run:
# 1. ui/win32_taskbar.cpp (no Qt in it) is compiled and linked into a DLL against user32;
# 2. the Windows branches of the Qt files that call it are syntax-checked against this
#    machine's Qt headers (a Windows build of Qt is not at hand, so Qt's own dllimport
#    attributes are left aside: this checks our code, not Qt's Windows configuration).
# Usage: cross-compile-win32.sh SOURCE_DIR OUTPUT_DIR QT_INCLUDE_DIR GENERATED_INCLUDE_DIR
set -euo pipefail
source_dir=$1
output_dir=$2
qt_include=$3
generated_include=$4
compiler=${ZIMBREL_MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "SKIPPED: $compiler not found; install the Debian package g++-mingw-w64-x86-64 (scripts/packages/look.txt)."
  exit 77
fi

mkdir -p "$output_dir"
warnings=(-Wall -Wextra -Wpedantic -Werror)
"$compiler" -std=c++20 "${warnings[@]}" -I"$source_dir" \
  -c "$source_dir/ui/win32_taskbar.cpp" -o "$output_dir/win32_taskbar.obj"
"$compiler" -shared -o "$output_dir/win32_taskbar.dll" "$output_dir/win32_taskbar.obj" -luser32
echo "ui/win32_taskbar.cpp compiles and links for Windows"

for file in ui/taskbar.cpp ui/startup.cpp app/forwarders.cpp; do
  "$compiler" -std=c++20 -fsyntax-only "${warnings[@]}" -Wno-attributes -I"$source_dir" -I"$generated_include" \
    -I"$qt_include" -I"$qt_include/QtCore" -I"$qt_include/QtGui" -I"$qt_include/QtWidgets" \
    "$source_dir/$file"
  echo "$file: Windows branch compiles"
done
