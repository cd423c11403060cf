# Sourced by the testbed's scripts and scripts/test: waits for what they know will happen with the
# tests' own bound, a usual time far above the slowest seen on a busy machine times the factor
# CORVANTIS_TEST_PATIENCE sets. The factor is read by the rule of tests/support/Patience.hpp (the
# table in tests/testbed/PatienceTest.cpp holds both readings to it); a setting that rule cannot
# read stops the sourcing script with the rule on standard error.

# Prints the factor: a decimal number from 1 to 100 ("3", "2.5"); 1 when unset or empty. Anything
# else fails (status 2) with the rule on standard error.
read_patience() {
  local factor=${CORVANTIS_TEST_PATIENCE:-1}
  if [[ $factor =~ ^[[:digit:]]+([.][[:digit:]]+)?$ ]] && awk -v factor="$factor" 'BEGIN { exit !(factor >= 1 && factor <= 100) }'; then
    echo "$factor"
    return 0
  fi
  echo "CORVANTIS_TEST_PATIENCE must be a decimal number from 1 to 100, like 3 or 2.5, not \"$factor\"" >&2
  return 2
}

#   patiently SECONDS COMMAND [ARGUMENTS...]
# runs COMMAND every 50 ms until it succeeds (status 0) or the bound for SECONDS has passed
# (status 1, after one last try).
patiently() {
  local usual=$1
  shift
  local limit start
  limit=$(awk -v usual="$usual" -v factor="$patience_factor" 'BEGIN { printf "%d", usual * factor * 1000000 }')
  start=${EPOCHREALTIME/./}
  until "$@"; do
    if ((${EPOCHREALTIME/./} - start >= limit)); then
      if "$@"; then return 0; fi
      return 1
    fi
    sleep 0.05
  done
}

patience_factor=$(read_patience) || exit 2
