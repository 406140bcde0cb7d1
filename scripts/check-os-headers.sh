#!/usr/bin/env bash
# System headers belong to the per-OS folders: POSIX ones to posix/ and
# linux/, Win32 ones to windows/ and win32/. Only the benchmarks, Linux-only
# programs, may include POSIX headers anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."

posix='unistd|signal|pthread|fcntl|termios|poll|dirent|dlfcn|iconv|langinfo|netdb|pwd|grp|spawn|(sys|netinet|arpa|linux)/[a-z_]+'
win32='windows|winsock2|ws2tcpip|bcrypt|commctrl|shlobj|shellapi|shlwapi|mmsystem|objbase|wincrypt|winternl|ntstatus|powrprof|tchar'
sources() { git ls-files '*.h' '*.cpp' '*.c' | grep -vE "$1"; }
if sources '^bench/|/(posix|linux)/' | xargs grep -lE "#include <($posix)\.h>" ||
  sources '/(windows|win32)/' | xargs grep -liE "#include <($win32)\.h>"; then
  echo "the files above include system headers outside their per-OS folder" >&2
  exit 1
fi
