"""What the tests that interrupt a tool share: a signal to a worker thread, and the wait for the end."""
import ctypes
import os
import signal
import subprocess

LIBC = ctypes.CDLL(None, use_errno=True)


def term_worker_thread(test, pid):
    """SIGTERM to a thread of pid other than its main one: Linux may hand a signal to any thread."""
    # Any thread but the main one: the highest number need not be a worker, as process numbers
    # wrap around (at 32768 here) while the suite runs.
    threads = [int(t) for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid]
    test.assertTrue(threads, f"process {pid} has no worker thread")
    test.assertEqual(LIBC.tgkill(pid, threads[0], signal.SIGTERM), 0)


def stderr_at_end(test, p, what):
    """p's standard error once it has ended; a test failure if it has not within two minutes."""
    try:
        _, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        test.fail(f"{what} did not end")
    return err
