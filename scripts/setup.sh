# Sourced by the build and test scripts: moves to the repository root, installs the
# dependencies and sets `launcher` to the CMake arguments that put ccache in front of
# the compilers when it is available.
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
