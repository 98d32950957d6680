"""The dashboard's page (tools/dashboard/) for a serial source: `scope --web PORT` serves the page
and, on its WebSocket /ws, the telemetry the decoder finds, in the dashboard's protocol
(docs/dashboard_protocol.md) as a serial source speaks it: a hello with no world, keys, switches,
gains or paces, then state and telemetry messages. A serial source takes no command: any message
from a client drops it. It listens on 127.0.0.1 only and refuses a WebSocket opened from another
site's page.

The server runs its own thread (an asyncio loop of Debian's python3-websockets); the scope's
reading loop hands it the records with publish().
"""
import asyncio
import collections
import json
import math
import threading
import time
from http import HTTPStatus
from pathlib import Path

import websockets
import websockets.exceptions
import websockets.server

PAGE = Path(__file__).resolve().parent.parent / "dashboard"
LIBRARY = "node_modules/uplot/dist/"
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".png": "image/png"}
SECURITY = [("Content-Security-Policy", "default-src 'self'; connect-src 'self'; "
             "img-src 'self' data:; style-src 'self'"),
            ("X-Content-Type-Options", "nosniff"), ("Cache-Control", "no-store")]
# As the protocol asks: telemetry at most 20 times a second, a state at least every 200 ms.
TELEMETRY_PERIOD_S = 0.05
STATE_PERIOD_S = 0.2
MAX_CLIENTS = 8
# Records kept for a client that connects later (what the page's plots scroll through, and more:
# a file read at once is all there before the page opens) and for one slow to take them.
MAX_KEPT_RECORDS = 4000


class WebError(Exception):
    pass


def finite(value):
    """A record's value as JSON has words for it: a NaN or an infinity (a channel the firmware
    filled with one) as None, which the page shows as a gap."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, (list, tuple)):
        return [finite(v) for v in value]
    return value


def dumps(message):
    """A message as strict JSON (the page's JSON.parse takes no NaN or Infinity)."""
    return json.dumps(message, allow_nan=False)


def page_file(path):
    """The page's file a request names, or None: a file of the page's folder or of the plotting
    library's, of a known type, plain names only."""
    name = path.split("?", 1)[0].lstrip("/") or "index.html"
    rest = name[len(LIBRARY):] if name.startswith(LIBRARY) else name
    if not rest or rest.startswith(".") or "/" in rest or Path(rest).suffix not in TYPES:
        return None
    if not all(c.isalnum() or c in "._-" for c in rest):
        return None
    target = PAGE / name
    return target if target.is_file() else None


class WebDashboard:
    """Serves the page on 127.0.0.1:port (0: any free one) from start() until close()."""

    def __init__(self, port, layout_description, source_name):
        self.port = port
        self.hello = {"type": "hello", "source": "serial", "engine": None, "world": False,
                      "layout": layout_description, "track": None, "keys": [], "switches": [],
                      "gains": [], "speeds": []}
        self.source_name = source_name
        self.start_time = time.monotonic()
        # The newest records, numbered; those up to `sent` went to the clients already there.
        self.history = collections.deque(maxlen=MAX_KEPT_RECORDS)
        self.published = 0
        self.sent = 0
        self.ended = False
        self.why = ""
        self.lock = threading.Lock()
        self.loop = None
        self.clients = set()
        self.ready = threading.Event()
        self.error = None
        self.thread = threading.Thread(target=self.serve, name="scope-web", daemon=True)

    # ---- the reading loop's side --------------------------------------------------------------

    def start(self):
        if not (PAGE / LIBRARY / "uPlot.iife.min.js").is_file():
            raise WebError(f"the page's plotting library is missing under {PAGE / LIBRARY}: "
                           "tools/install-deps.sh web installs it")
        self.thread.start()
        self.ready.wait(10)
        if self.error is not None or not self.ready.is_set():
            raise WebError(f"cannot listen on 127.0.0.1:{self.port}: {self.error or 'timed out'}")
        return self.port

    def publish(self, t_ms, values):
        """A telemetry record the decoder found, with the time its frame ended at."""
        record = {name: finite(v) for name, v in values.items()}
        record["t_ms"] = finite(t_ms)
        with self.lock:
            self.published += 1
            self.history.append((self.published, record))

    def end(self, why):
        with self.lock:
            self.ended, self.why = True, why

    def close(self):
        if self.loop is not None:
            self.loop.call_soon_threadsafe(self.stop.set_result, None)
            self.thread.join(5)

    # ---- the server's thread ------------------------------------------------------------------

    def serve(self):
        try:
            asyncio.run(self.main())
        except Exception as e:  # noqa: BLE001 - told to the reading loop by start()
            self.error = e
            self.ready.set()

    async def main(self):
        self.loop = asyncio.get_running_loop()
        self.stop = self.loop.create_future()
        async with websockets.server.serve(self.client, "127.0.0.1", self.port,
                                           process_request=self.http, max_size=4096,
                                           origins=None) as server:
            self.port = server.sockets[0].getsockname()[1]
            self.ready.set()
            sender = asyncio.create_task(self.send_loop())
            await self.stop
            sender.cancel()

    def http(self, path, headers):
        """Files of the page for plain requests; None lets /ws become a WebSocket."""
        if path.split("?", 1)[0] == "/ws":
            origin = headers.get("Origin")
            own = (f"http://127.0.0.1:{self.port}", f"http://localhost:{self.port}")
            if origin is not None and origin not in own:
                return HTTPStatus.FORBIDDEN, [("Content-Length", "0")], b""
            if len(self.clients) >= MAX_CLIENTS:
                return HTTPStatus.SERVICE_UNAVAILABLE, [("Content-Length", "0")], b""
            return None
        target = page_file(path)
        if target is None:
            return HTTPStatus.NOT_FOUND, [("Content-Length", "0")], b""
        body = target.read_bytes()
        return (HTTPStatus.OK, [("Content-Type", TYPES[target.suffix]),
                                ("Content-Length", str(len(body)))] + SECURITY, body)

    async def client(self, ws, _path=None):
        try:
            await ws.send(dumps(self.hello))
            await ws.send(dumps(self.state()))
            # The records the others were sent already, in order, then the client joins them:
            # the last look finds nothing new and the join follows it with no await between, so
            # the sender's next round (which takes its records and its clients at once) goes on
            # from there.
            upto = 0
            while True:
                with self.lock:
                    batch = [r for n, r in self.history if upto < n <= self.sent]
                    upto = self.sent
                if not batch:
                    self.clients.add(ws)
                    break
                await ws.send(dumps({"type": "telemetry", "records": batch}))
            async for _ in ws:
                return  # a serial source takes no command: the client is dropped
        except websockets.exceptions.ConnectionClosed:
            pass
        finally:
            self.clients.discard(ws)

    def state(self):
        with self.lock:
            ended, why = self.ended, self.why
        return {"type": "state", "t_ms": (time.monotonic() - self.start_time) * 1000.0,
                "paused": False, "speed": "real", "ratio": 1, "ended": ended, "why": why}

    async def send_loop(self):
        last_state = 0.0
        while True:
            await asyncio.sleep(TELEMETRY_PERIOD_S)
            with self.lock:
                records = [r for n, r in self.history if n > self.sent]
                self.sent = self.published
            messages = []
            if records:
                messages.append(dumps({"type": "telemetry", "records": records}))
            now = time.monotonic()
            if now - last_state >= STATE_PERIOD_S:
                messages.append(dumps(self.state()))
                last_state = now
            for ws in list(self.clients):
                for m in messages:
                    try:
                        await asyncio.wait_for(ws.send(m), STATE_PERIOD_S)
                    except (asyncio.TimeoutError, websockets.exceptions.ConnectionClosed):
                        break  # a slow client misses these; it gets the next ones
