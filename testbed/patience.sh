# Sourced by the testbed's scripts: waits for what they know will happen with the tests' own
# bound, a usual time far above the slowest seen on a busy machine times CORVANTIS_TEST_PATIENCE
# (a number, 1 when unset; tests/support/Patience.hpp).
#
#   patiently SECONDS COMMAND [ARGUMENTS...]
# runs COMMAND every 50 ms until it succeeds (status 0) or the bound for SECONDS has passed
# (status 1, after one last try).
patiently() {
  local usual=$1
  shift
  local limit start
  limit=$(awk -v usual="$usual" -v factor="${CORVANTIS_TEST_PATIENCE:-1}" \
    'BEGIN { if (factor !~ /^[0-9]+([.][0-9]*)?$/ || factor < 1) factor = 1; printf "%d", usual * factor * 1000000 }')
  start=${EPOCHREALTIME/./}
  until "$@"; do
    if ((${EPOCHREALTIME/./} - start >= limit)); then
      if "$@"; then return 0; fi
      return 1
    fi
    sleep 0.05
  done
}
