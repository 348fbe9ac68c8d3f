#!/usr/bin/python3
"""Runs a command and samples its resident memory until it exits.

Usage: sample_rss.py SAMPLES RESULT -- CMD [ARG...]

SAMPLES gets one line per sample, "MS KB": milliseconds since the start and VmRSS in kB, every
20 ms for the first two seconds (so a short run still has samples after it has loaded) and every
0.5 s after that. RESULT gets one line "STATUS WALL_MS PEAK_KB": the command's exit status (128 + N
for a signal), its wall time and its peak resident memory, the kernel's high-water mark of the
process (ru_maxrss of its wait), which no sampling interval can miss. The command's own output
goes to this script's standard output and error.
"""
import os
import subprocess
import sys
import time


def vm_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main(argv):
    if len(argv) < 5 or argv[3] != "--":
        sys.stderr.write("usage: sample_rss.py SAMPLES RESULT -- CMD [ARG...]\n")
        return 2
    samples_path, result_path, cmd = argv[1], argv[2], argv[4:]
    start = time.monotonic()
    child = subprocess.Popen(cmd)
    with open(samples_path, "w") as samples:
        while True:
            # wait4 without blocking: the child's rusage is only had from the wait that reaps it.
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid == child.pid:
                break
            elapsed = time.monotonic() - start
            rss = vm_rss_kb(child.pid)
            if rss is not None:
                samples.write(f"{int(elapsed * 1000)} {rss}\n")
                samples.flush()
            time.sleep(0.02 if elapsed < 2.0 else 0.5)
    wall_ms = int((time.monotonic() - start) * 1000)
    code = os.waitstatus_to_exitcode(status)
    code = 128 - code if code < 0 else code
    with open(result_path, "w") as result:
        result.write(f"{code} {wall_ms} {usage.ru_maxrss}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
