# Which Wine runs Windows programs on this machine; sourced by the scripts
# that run them. Debian's wine starts the 32-bit loader whenever wine32 is
# installed, and some machines run no 32-bit program at all (the loader then
# fails with "Exec format error", whatever the kernel's configuration says):
# there the 64-bit build runs under the 64-bit loader instead.
wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64

# Whether this machine runs Wine's 32-bit loader. Sets wine32_said to what the
# loader (or the shell, when it could not start it) said when asked its version.
wine_runs_32bit() {
  local said status=0
  said=$("$wine32_loader" --version 2>&1) || status=$?
  said=$(printf '%s' "$said" | tail -n 1)
  # The shell's refusal names this file and line before the loader: only what follows it.
  wine32_said=${said#*"$wine32_loader": }
  return "$status"
}

# wine_choose [win64]: which build the Windows tests run, and under which
# loader. "win64" forces the 64-bit one, so that its path is proven on a
# machine that could run the other. Sets wine_build (the preset), wine_cpu
# (for check_pe.py), wine_why (a sentence), and exports WINELOADER and WINEARCH,
# which Wine reads when it starts programs of its own.
wine_choose() {
  if [ "${1:-}" != win64 ] && wine_runs_32bit; then
    wine_use win32
    wine_why="this machine runs Wine's 32-bit loader ($wine32_said)"
    return
  fi
  wine_use win64
  if [ "${1:-}" = win64 ]; then
    wine_why="the 64-bit path was asked for (--win64)"
  else
    wine_why="this machine runs no 32-bit program ($wine32_loader --version: $wine32_said)"
  fi
}

# wine_use win32|win64: the build, processor and loader of one Windows architecture.
wine_use() {
  if [ "$1" = win32 ]; then
    wine_build=windows wine_cpu=i386 WINELOADER=$wine32_loader
  else
    wine_build=windows64 wine_cpu=x86-64 WINELOADER=$wine64_loader
  fi
  WINEARCH=$1
  export WINELOADER WINEARCH
}

# wine_system_dlls i386|x86-64: the folder of Wine's own DLLs for that
# processor, which stand for the DLLs a Windows system has.
wine_system_dlls() {
  if [ "$1" = i386 ]; then
    echo /usr/lib/i386-linux-gnu/wine/i386-windows
  else
    echo /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  fi
}

# The version the Windows programs carry, as the build takes it.
portbench_version() {
  sed -n 's/^project(portbench VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# check_windows_build PRESET CPU: the build's programs and test programs, as
# files: the processor, system DLLs only, the programs' version resource.
check_windows_build() {
  local dlls
  dlls=$(wine_system_dlls "$2")
  python3 tests/windows/check_pe.py --cpu "$2" --system-dlls "$dlls" --version "$(portbench_version)" \
    "build/$1/bin/portbench.exe" "build/$1/bin/portbench-cli.exe"
  python3 tests/windows/check_pe.py --cpu "$2" --system-dlls "$dlls" "build/$1/tests/"*.exe
}
