"""What the desktop checks share: a failure ends the check with its reason,
and a command that fails is such a failure."""
import subprocess
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run(command, quiet=False, **kwargs):
    """The command's output; it fails the check on a status other than 0
    and, with quiet, on anything it prints to stderr."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0 or (quiet and result.stderr.strip()):
        fail("%s: status %d\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout
