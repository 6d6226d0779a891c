#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quenor need, those
# that are missing only; with everything present it does nothing. Installing
# needs root (as on a fresh machine); otherwise the missing packages are
# named and the script fails. With the argument "mpi" it adds OpenMPI, which
# only the -DQUENOR_MPI=ON build needs; with "fuzz", clang and its libFuzzer
# and sanitizer runtimes, which the fuzz targets (tests/fuzz/run.sh) need. The Python module's packages
# (pybind11, the headers and NumPy of the system Python; pandas for
# quenor.to_frame, tqdm for its progress bar, pytest and NetworkX for its
# tests and example) are part of the default set, and so are Chromium, its
# driver and Selenium, which load the campaign report in a browser for its
# test.
set -euo pipefail
need=(cmake g++ make zlib1g-dev librandom123-dev libcli11-dev nlohmann-json3-dev libgtest-dev googletest libbenchmark-dev python3-matplotlib
      pybind11-dev python3-dev python3-numpy python3-pytest python3-networkx python3-pandas python3-tqdm
      chromium chromium-driver python3-selenium)
for arg in "$@"; do
    case "$arg" in
        mpi) need+=(libopenmpi-dev openmpi-bin) ;;
        fuzz) need+=(clang libclang-rt-dev) ;;
        *) echo "install-packages: unknown argument \"$arg\" (known: mpi, fuzz)" >&2; exit 2 ;;
    esac
done
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "install-packages: missing Debian packages: ${missing[*]}; as root: apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "install-packages: installing ${missing[*]}" >&2
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
