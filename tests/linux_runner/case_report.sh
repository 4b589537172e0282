# Sourced by the table-driven window tests: every case runs, and each failed
# one says all that was wrong with it, with the program's output.
failures=0

# report_case <case name> <output file> <label>: reads the array `problems`.
report_case() {
  if ((${#problems[@]} > 0)); then
    failures=$((failures + 1))
    echo "FAIL: $1: $(IFS=';'; echo "${problems[*]}")" >&2
    sed "s/^/  $3: /" "$2" >&2
  else
    echo "PASS: $1"
  fi
}
