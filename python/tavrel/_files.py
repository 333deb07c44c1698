"""Files replaced whole: written beside the target under a temporary name, then renamed
over it, so that a failure or an interrupt never leaves a partial file or spoils the one
that was there before."""

import contextlib
import os
import tempfile


def _umask():
    # Setting the mask to read it would change it for every thread for a moment.
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except OSError:
        pass
    return 0o022


@contextlib.contextmanager
def replaced(path, mode="wb"):
    """Opens a temporary file in the folder of `path`; renames it over `path` when the
    block ends without an exception, and removes it otherwise."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, mode) as f:
            yield f
            f.flush()
            os.fsync(f.fileno())
        # mkstemp makes the file private; give it the permissions a new file would get.
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


def write_bytes(path, data):
    """Replaces the file at `path` with `data`."""
    with replaced(path) as f:
        f.write(data)
