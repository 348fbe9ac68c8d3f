# The formatting check shared by scripts/format, scripts/test and .ci/run. Sourced, not run.
# Needs TOVEK_ROOT (scripts/lib/deps.sh sets it).

# tovek_cpp_files: every tracked C++ source and header, and every new one git does not ignore, one per
# line, relative to TOVEK_ROOT. Outside a git checkout (an unpacked archive): every C++ file under the
# source folders, so build folders stay out.
tovek_cpp_files() {
  if git -C "$TOVEK_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$TOVEK_ROOT" ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp'
  else
    (cd "$TOVEK_ROOT" && find src tests bench \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) \
      -type f | sort)
  fi
}

# tovek_check_format: runs clang-format --dry-run --Werror (the root's .clang-format) on every C++ file.
# Prints nothing and returns 0 when all are formatted; otherwise names each file that is not (with the
# fix) and returns 1. Files deleted from the working tree but still tracked are skipped.
tovek_check_format() {
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "tovek: clang-format is not installed (Debian package clang-format; scripts/test installs it)" >&2
    return 1
  fi
  local f bad=()
  local files=()
  while IFS= read -r f; do
    [ -f "$TOVEK_ROOT/$f" ] && files+=("$f")
  done < <(tovek_cpp_files)
  [ "${#files[@]}" -eq 0 ] && return 0
  # One clang-format per file would cost seconds; a batch prints a warning per misplaced token, from
  # which the files are read back.
  local out
  out="$(cd "$TOVEK_ROOT" && printf '%s\0' "${files[@]}" |
         xargs -0 clang-format --dry-run --Werror 2>&1 >/dev/null)" && return 0
  while IFS= read -r f; do
    bad+=("$f")
  done < <(printf '%s\n' "$out" | grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning):' | cut -d: -f1 | sort -u)
  if [ "${#bad[@]}" -eq 0 ]; then
    # clang-format failed without naming a file (a bad .clang-format, for one): show what it said.
    printf '%s\n' "$out" >&2
    echo "tovek: clang-format failed" >&2
    return 1
  fi
  echo "tovek: ${#bad[@]} C++ file(s) not formatted as .clang-format says ($(clang-format --version | head -1)):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "tovek: fix with: scripts/format   (or: clang-format -i FILE...)" >&2
  return 1
}
