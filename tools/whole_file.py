"""Files written whole or not at all, for every tool here (sweep, plot_run, the scope): the bytes
go to a temporary file in the named file's folder, which is flushed to the disk and renamed over
the name only when everything has been written. A failure or a crash before that leaves the old
file (if any) as it was and removes the temporary one.

    with whole_file.WholeFile(path) as out:     # text (newline=""), or binary=True
        out.file.write(...)                     # committed at the end, aborted on an exception
    whole_file.write_whole(path, data)          # bytes at once
    whole_file.place_problem(path)              # why path cannot be written, or None

The file gets the permissions a plain open() would give a new one (0666 less the umask), not
mkstemp's owner-only 0600.
"""
import os
import tempfile


def umask():
    """The process's umask: from /proc where Linux gives it (no other thread sees it change),
    else by setting it and putting it back."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


class WholeFile:
    """A text or binary file that appears under its name only at commit(); abort() or a crash
    leaves the old file (if any) as it was. Creating it checks that the place can be written (an
    OSError naming the folder otherwise)."""

    def __init__(self, path, binary=False):
        self.path = os.path.abspath(path)
        folder, name = os.path.split(self.path)
        fd, self._tmp = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=folder)
        try:
            os.fchmod(fd, 0o666 & ~umask())
            self.file = os.fdopen(fd, "wb" if binary else "w",
                                  **({} if binary else {"newline": ""}))
        except BaseException:
            os.close(fd)
            os.unlink(self._tmp)
            raise
        self._done = False

    def commit(self):
        """The written bytes on the disk under the file's name; the temporary file removed if
        that fails (and the error raised)."""
        if self._done:
            return
        self._done = True
        try:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            os.replace(self._tmp, self.path)
        except BaseException:
            self._discard()
            raise

    def abort(self):
        """The temporary file removed; the old file (if any) stays."""
        if self._done:
            return
        self._done = True
        self._discard()

    def _discard(self):
        try:
            self.file.close()
        except OSError:
            pass
        try:
            os.unlink(self._tmp)
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.commit()
        else:
            self.abort()
        return False


def place_problem(path):
    """Why a file cannot be written whole under path (a folder, a folder that is not there or
    cannot be written), or None: what a tool checks of an output it is given before it works."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        return f"{path} is a folder"
    if not os.path.isdir(folder):
        return f"no folder {folder}"
    if not os.access(folder, os.W_OK | os.X_OK):
        return f"the folder {folder} cannot be written"
    return None


def write_whole(path, data):
    """Bytes written whole under path."""
    with WholeFile(path, binary=True) as out:
        out.file.write(data)
