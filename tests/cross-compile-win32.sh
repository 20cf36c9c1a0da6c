#!/usr/bin/env bash
# Checks the Windows-only code with the MinGW-w64 cross compiler on every run:
# 1. each DLL source (no Qt in it) is compiled and linked into a DLL against its library;
# 2. the Windows branches of the other files are syntax-checked, side by side, against this
#    machine's Qt and libcurl headers (a Windows build of Qt is not at hand, so Qt's own
#    dllimport attributes are left aside: this checks our code, not Qt's Windows set-up).
# Skipped (77) without the compiler.
# Usage: cross-compile-win32.sh SOURCE_DIR OUTPUT_DIR QT_INCLUDE_DIR GENERATED_INCLUDE_DIR
#          CURL_HEADER_DIR "FILE:LIB;..." FILE...
set -euo pipefail
source_dir=$1 output_dir=$2 qt_include=$3 generated_include=$4 curl_dir=$5 dlls=$6
shift 6
compiler=${ZIMBREL_MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "SKIPPED: $compiler not found; install the Debian package g++-mingw-w64-x86-64 (scripts/packages/look.txt)."
  exit 77
fi

warnings=(-Wall -Wextra -Wpedantic -Werror)
# Only curl's own headers: the folder that holds them also holds Linux system headers.
mkdir -p "$output_dir/include"
ln -sfn "$curl_dir/curl" "$output_dir/include/curl"

IFS=';' read -r -a dll_entries <<< "$dlls"
for entry in "${dll_entries[@]}"; do
  [ -n "$entry" ] || continue
  file=${entry%%:*} library=${entry#*:}
  name=$(basename "$file" .cpp)
  "$compiler" -std=c++20 "${warnings[@]}" -I"$source_dir" -c "$source_dir/$file" -o "$output_dir/$name.obj"
  "$compiler" -shared -o "$output_dir/$name.dll" "$output_dir/$name.obj" -l"$library"
  echo "$file compiles and links for Windows"
done

pids=()
for file in "$@"; do
  "$compiler" -std=c++20 -fsyntax-only "${warnings[@]}" -Wno-attributes \
    -I"$source_dir" -I"$generated_include" -I"$output_dir/include" \
    -I"$qt_include" -I"$qt_include/QtCore" -I"$qt_include/QtGui" -I"$qt_include/QtWidgets" \
    "$source_dir/$file" &
  pids+=($!)
done
status=0
files=("$@")
for i in "${!files[@]}"; do
  if wait "${pids[$i]}"; then echo "${files[$i]}: Windows branch compiles"; else status=1; fi
done
exit $status
