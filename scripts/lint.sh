#!/usr/bin/env bash
# Lint: every C++ source against .clang-format, and clang-tidy with .clang-tidy
# over the project's own files, each read with its flags from the compile
# database of a build that compiles it: clang-sanitize (the native sources),
# fuzz (the fuzz targets) and windows (the Windows-only sources, read as
# MinGW-w64 code with the cross compiler's C++ library). All files are checked
# side by side, whatever build they come from.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
echo "== clang-format (${#sources[@]} files)" >&2
clang-format-14 --dry-run -Werror "${sources[@]}"

for preset in clang-sanitize fuzz windows; do
  cmake --preset "$preset" >/dev/null  # configuring writes compile_commands.json
done
# The Wayland protocols' code, which the sources include, is made by the build.
cmake --build --preset clang-sanitize --target quillo_wayland_protocols >/dev/null
mingw_cxx="$(echo | x86_64-w64-mingw32-g++-posix -x c++ -E -v - 2>&1 |
  sed -n '/search starts here:/,/End of search list/p' | grep '^ .*/c++' | tr -d ' ')"

echo "== clang-tidy" >&2
python3 - "$root" "$(nproc)" $mingw_cxx <<'PY'
import concurrent.futures, json, re, subprocess, sys
root, jobs, mingw_cxx = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# The project's own files: the folders that hold its C++ sources.
folders = sorted({path.split("/")[0] for path in subprocess.run(
    ["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.cpp", "*.h"],
    capture_output=True, text=True, check=True).stdout.split() if "/" in path})
own = re.compile(re.escape(root) + "/(" + "|".join(map(re.escape, folders)) + ")/")
mingw = ["--extra-arg=--target=x86_64-w64-mingw32"] + [f"--extra-arg=-isystem{d}" for d in mingw_cxx]
# Each file once, from the first build that compiles it.
runs, seen = [], set()
for build, extra in [("clang-sanitize", []), ("fuzz", []), ("windows", mingw)]:
    for entry in json.load(open(f"{root}/build/{build}/compile_commands.json")):
        file = entry["file"]
        if own.match(file) and file.endswith(".cpp") and file not in seen:
            seen.add(file)
            runs.append(["clang-tidy-14", "-p", f"{root}/build/{build}", "--quiet",
                         f"--header-filter=^{own.pattern}", *extra, file])

def tidy(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + "".join(
        line for line in done.stderr.splitlines(keepends=True)
        if not re.match(r"\d+ warnings? (and \d+ errors? )?generated\.", line))

# The test programs take longest; starting them first keeps the tail short.
runs.sort(key=lambda command: "/tests/" not in command[-1])
failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for status, output in pool.map(tidy, runs):
        if status != 0:
            failed += 1
            sys.stderr.write(output)
print(f"clang-tidy: {len(runs)} files, {failed} with findings", file=sys.stderr)
sys.exit(1 if failed else 0)
PY
