"""Where the bytes come from: a serial port (a USB serial adapter, or the runner's
pseudo-terminal), a recorded file, or standard input. Each source's read() waits at most
POLL_S and returns what has arrived (possibly nothing); at the end of its input it raises
EndOfInput with the reason."""
import os
import select
import stat

POLL_S = 0.1
CHUNK = 1 << 16


class EndOfInput(Exception):
    @property
    def reason(self):
        return self.args[0]


class SourceError(Exception):
    """A source that cannot be opened; the message says why."""


class PortSource:
    live = True  # bytes arrive as the car sends them: the host's clock times them

    def __init__(self, device, baud):
        try:
            import serial  # Debian's python3-serial (pyserial)
        except ImportError:
            raise SourceError("reading a port needs pyserial (apt-get install python3-serial)")
        self._exception = serial.SerialException
        self.name = device
        try:
            self._port = serial.Serial(device, baud, timeout=POLL_S)
        except (serial.SerialException, ValueError, OSError) as e:
            raise SourceError(f"cannot open {device}: {e}") from None

    def read(self):
        try:
            return self._port.read(max(1, self._port.in_waiting))
        except (self._exception, OSError) as e:
            # An adapter unplugged, or the runner's pseudo-terminal closed at the run's end.
            raise EndOfInput(f"the port closed ({e})") from None

    def close(self):
        try:
            self._port.close()
        except (self._exception, OSError):
            pass


class FileSource:
    live = False  # read at once: its bytes are timed by where they are in the stream

    def __init__(self, path):
        self.name = path
        # Looked at before it is opened: opening a FIFO or a terminal would wait for a writer.
        try:
            kind = os.stat(path).st_mode
        except OSError as e:
            raise SourceError(f"cannot open {path}: {e.strerror}") from None
        if not stat.S_ISREG(kind):
            raise SourceError(f"{path} is not a file (a port goes with --port)")
        try:
            self._file = open(path, "rb")
        except OSError as e:
            raise SourceError(f"cannot open {path}: {e.strerror}") from None
        if not stat.S_ISREG(os.fstat(self._file.fileno()).st_mode):  # replaced meanwhile
            self._file.close()
            raise SourceError(f"{path} is not a file (a port goes with --port)")

    def read(self):
        data = self._file.read(CHUNK)
        if not data:
            raise EndOfInput("end of the file")
        return data

    def close(self):
        self._file.close()


class StdinSource:
    live = True  # a pipe from a running car or runner

    def __init__(self, fd=0):
        self.name = "standard input"
        self._fd = fd

    def read(self):
        ready, _, _ = select.select([self._fd], [], [], POLL_S)
        if not ready:
            return b""
        data = os.read(self._fd, CHUNK)
        if not data:
            raise EndOfInput("end of standard input")
        return data

    def close(self):
        pass
