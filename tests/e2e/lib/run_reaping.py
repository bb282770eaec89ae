#!/usr/bin/env python3
"""Runs a command and ends only when it and every process it started have ended.

    run_reaping.py COMMAND [ARGUMENT...]

A launcher such as `gio open` starts the program a desktop entry names and returns without
waiting for it; the program is then nobody's child. This script makes itself the reaper of
such orphans (PR_SET_CHILD_SUBREAPER), so it sees them end, and exits with the command's own
exit code once the last of them has. A test that waits for this script to exit waits for the
started program's end itself, not for its absence from the process list, which is also true
before the program has started.
"""
import ctypes
import os
import sys

PR_SET_CHILD_SUBREAPER = 36

libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit(f"run_reaping: prctl: {os.strerror(ctypes.get_errno())}")

command = os.fork()
if command == 0:
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)

code = 1
while True:
    try:
        pid, status = os.wait()
    except ChildProcessError:
        break
    if pid == command:
        code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
