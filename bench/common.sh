# What the benchmark scripts share; sourced, after `set -euo pipefail`.
#   bench_require_programs NAME...   exits unless each is built in $build
#   bench_require_tools TOOL...      exits unless each is on PATH (or an executable path)
#   bench_check_rounds "$@"          exits with the usage unless the first argument is a count
bench_name=$(basename "$0")

bench_require_programs() {
  local missing=() program
  for program in "$@"; do
    [ -x "$build/$program" ] || missing+=("$build/$program")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$bench_name: missing ${missing[*]}" >&2
    echo "build them first: cmake -S . -B build -DZEL_DEVELOPMENT_KEYS=ON && cmake --build build -j2" >&2
    exit 1
  fi
}

bench_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
  done
}

bench_check_rounds() {
  if [ -n "${1:-}" ] && ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bench/$bench_name [rounds]" >&2
    exit 64
  fi
}
