# Sourced by the end-to-end scripts: named checks that print ok or FAIL and
# count the failures; a script ends with `exit $((failures > 0))`.
failures=0
# check NAME GOT WANT
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
# contains NAME TEXT PART
contains() { case "$2" in *"$3"*) echo "ok: $1" ;; *) echo "FAIL: $1: '$3' not in: ${2:0:300}"; failures=$((failures + 1)) ;; esac; }
# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS
# long; sets waited to the time it took, in milliseconds.
wait_for() {
  local limit=$1 start=${EPOCHREALTIME//[.,]/}
  shift
  local deadline=$((start + limit * 1000000))
  while :; do
    "$@" && { waited=$(((${EPOCHREALTIME//[.,]/} - start) / 1000)); return 0; }
    [ "${EPOCHREALTIME//[.,]/}" -ge "$deadline" ] && { waited=timeout; return 1; }
    sleep 0.02
  done
}
