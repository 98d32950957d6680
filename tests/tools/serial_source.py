"""A stand-in for tools/scope --web in the dashboard's browser test: the page's files and a
WebSocket on /ws that speaks the protocol as a serial source does (hello with source "serial", no
world, keys, switches, gains or paces; a state and telemetry records of the layout kea_sim
prints, made up as a sine), on 127.0.0.1, until stopped. Any message from the client drops it,
as the protocol says of a serial source."""
import base64
import hashlib
import json
import math
import socket
import struct
import threading
import time
from pathlib import Path

PAGE = Path(__file__).resolve().parent.parent.parent / "tools" / "dashboard"
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"}
MAGIC = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(text):
    data = text.encode()
    head = struct.pack("!BB", 0x81, len(data)) if len(data) < 126 else (
        struct.pack("!BBH", 0x81, 126, len(data)) if len(data) < 65536 else
        struct.pack("!BBQ", 0x81, 127, len(data)))
    return head + data


class SerialSource:
    def __init__(self, layout):
        self.layout = layout
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self.serve, daemon=True).start()

    def stop(self):
        self.stopping = True
        self.server.close()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        with conn:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            lines = request.decode("latin-1").split("\r\n")
            path = lines[0].split(" ")[1]
            headers = {k.strip().lower(): v.strip() for k, _, v in
                       (line.partition(":") for line in lines[1:] if ":" in line)}
            if path == "/ws":
                self.websocket(conn, headers["sec-websocket-key"])
            else:
                self.file(conn, "index.html" if path == "/" else path.lstrip("/"))

    def file(self, conn, name):
        target = (PAGE / name).resolve()
        if PAGE not in target.parents or not target.is_file() or target.suffix not in TYPES:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        body = target.read_bytes()
        conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Type: {TYPES[target.suffix]}\r\n"
                     f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)

    def websocket(self, conn, key):
        accept = base64.b64encode(hashlib.sha1((key + MAGIC).encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n").encode())
        hello = {"type": "hello", "source": "serial", "engine": None, "world": False,
                 "layout": self.layout, "track": None, "keys": [], "switches": [], "gains": [],
                 "speeds": []}
        conn.sendall(frame(json.dumps(hello)))
        conn.settimeout(0.05)
        start = time.monotonic()
        seq = 0
        while not self.stopping:
            try:
                conn.recv(1)
                return  # a message (a serial source takes none: the client is dropped) or the end
            except socket.timeout:
                pass
            except OSError:
                return
            t_ms = (time.monotonic() - start) * 1000
            records = []
            for _ in range(10):
                seq += 1
                record = {f["name"]: 0 for f in self.layout["fields"]}
                record.update(seq=seq % 65536, tilt=3 * math.sin(seq / 40), t_ms=t_ms)
                records.append(record)
            try:
                conn.sendall(frame(json.dumps({"type": "telemetry", "records": records})))
                conn.sendall(frame(json.dumps({"type": "state", "t_ms": t_ms, "paused": False,
                                               "speed": "real", "ratio": 1, "ended": False,
                                               "why": ""})))
            except OSError:
                return
