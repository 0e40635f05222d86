#!/usr/bin/env bash
# Checks that the project's own C++ sources are formatted as .clang-format asks
# (clang-format 14); names every file that is not and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(find processor editor resources tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format-14 --dry-run -Werror "${sources[@]}"
echo "check-format: ${#sources[@]} files formatted"
