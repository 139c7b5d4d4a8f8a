#!/bin/sh
# Stands in for the tool in the launcher's test: says where and how it was
# started, into $FAKE_TOOL_REPORT, and exits with $FAKE_TOOL_EXIT (default 0).
{
  echo "pid=$$"
  echo "cwd=$(pwd -P)"
  echo "args=$#"
} >"$FAKE_TOOL_REPORT"
exit "${FAKE_TOOL_EXIT:-0}"
