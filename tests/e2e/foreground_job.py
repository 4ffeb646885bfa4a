#!/usr/bin/env python3
"""Runs a command as a shell with job control runs it: in a process group of
its own that holds the terminal, its parent waiting in another group of the
same session. Run straight from a shell without job control, the command's
group has no parent outside it, and the kernel drops the stop signals sent
to it: a stop would never happen."""
import os
import signal
import sys

child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    # Taking the terminal from the background: its stop signal ignored meanwhile.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execvp(sys.argv[1], sys.argv[1:])
# A stop of the child is not its end: waitpid without WUNTRACED waits on.
_, status = os.waitpid(child, 0)
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
