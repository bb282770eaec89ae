# Sourced by the tests written in shell: a named check that counts instead of stopping the
# script, so that one run reports every fault it finds, and the summary that ends the test.
#   check WHAT COMMAND...   runs COMMAND; prints "ok   WHAT" or "FAIL WHAT"
#   checks_done             prints the counts; fails when any check failed
passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    printf 'ok   %s\n' "$what"
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n' "$what"
  fi
}
checks_done() {
  printf '%d passed, %d failed\n' "$passed" "$failed"
  [ "$failed" -eq 0 ]
}
