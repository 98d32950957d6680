"""The live plot: the newest seconds of chosen telemetry channels, each on its own axes over a
shared time axis, and optionally the newest line-sensor profile and the newest image."""
import collections
import time

# Channel names that are not telemetry fields.
CCD_CHANNEL = "ccd"
IMAGE_CHANNEL = "image"
# Redraws at most this often (wall time): drawing is slow next to decoding.
REDRAW_S = 0.1


class PlotError(Exception):
    pass


class LivePlot:
    def __init__(self, layout, channels, window_s, show, title):
        import matplotlib

        if not show:
            matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib import rcsetup

        if show and plt.get_backend().lower() not in {b.lower() for b in rcsetup.interactive_bk}:
            raise PlotError(f"no display to plot on (matplotlib's backend is "
                            f"{plt.get_backend()}); --plot-png FILE draws into a file")
        self._plt, self._show = plt, show
        self.window_s = window_s
        self._fields = [c for c in channels if c not in (CCD_CHANNEL, IMAGE_CHANNEL)]
        extra = [c for c in channels if c in (CCD_CHANNEL, IMAGE_CHANNEL)]
        rows = len(self._fields) + len(extra)
        self.fig = plt.figure(figsize=(10, 1.6 * rows + 1))
        self.fig.suptitle(title)
        grid = self.fig.add_gridspec(rows, 1)
        self._lines, self._axes = {}, []
        shared = None
        for k, name in enumerate(self._fields):
            ax = self.fig.add_subplot(grid[k], sharex=shared)
            shared = shared or ax
            unit = layout.field(name).unit
            ax.set_ylabel(f"{name}\n[{unit}]" if unit else name, fontsize=8)
            ax.grid(True, alpha=0.3)
            self._lines[name], = ax.plot([], [], lw=1)
            self._axes.append(ax)
        if self._axes:
            self._axes[-1].set_xlabel("time [s]")
        self._ccd_ax = self._image_ax = None
        self._ccd_lines, self._image = [], None
        for k, name in enumerate(extra, start=len(self._fields)):
            ax = self.fig.add_subplot(grid[k])
            if name == CCD_CHANNEL:
                self._ccd_ax = ax
                ax.set_ylabel("line sensor", fontsize=8)
                ax.set_xlabel("pixel")
                ax.set_ylim(0, 255)
            else:
                self._image_ax = ax
                ax.set_title("newest image", fontsize=8)
                ax.set_axis_off()
        self._points = collections.deque()  # (t_s, values)
        self._dirty = False
        self._drawn_at = 0.0
        self.fig.tight_layout()
        if show:
            plt.ion()
            plt.show(block=False)

    def add(self, t_s, values):
        self._points.append((t_s, values))
        while self._points and self._points[0][0] < t_s - self.window_s:
            self._points.popleft()
        self._dirty = True

    def add_profile(self, profile):
        if self._ccd_ax is None:
            return
        for k, line in enumerate(profile.lines):
            if k >= len(self._ccd_lines):
                self._ccd_lines.append(self._ccd_ax.plot([], [], lw=1, label=f"line {k}")[0])
            self._ccd_lines[k].set_data(range(len(line)), list(line))
        self._ccd_ax.set_xlim(0, len(profile.lines[0]) - 1)
        self._dirty = True

    def add_image(self, image):
        if self._image_ax is None:
            return
        import numpy as np

        pixels = np.frombuffer(image.pixels, dtype=np.uint8).reshape(image.height, image.width)
        if self._image is None:
            self._image = self._image_ax.imshow(pixels, cmap="gray", vmin=0, vmax=255)
        else:
            self._image.set_data(pixels)
        self._dirty = True

    def _redraw(self):
        if self._points:
            times = [t for t, _ in self._points]
            newest = times[-1]
            for name, line in self._lines.items():
                line.set_data(times, [v[name] for _, v in self._points])
            for ax in self._axes:
                ax.set_xlim(newest - self.window_s, newest)
                ax.relim()
                ax.autoscale_view(scalex=False)
        self._dirty = False

    def update(self):
        """Redraws when due; False once the window has been closed."""
        if not self._show:
            return True
        if not self._plt.fignum_exists(self.fig.number):
            return False
        now = time.monotonic()
        if self._dirty and now - self._drawn_at >= REDRAW_S:
            self._redraw()
            self._drawn_at = now
            self.fig.canvas.draw_idle()
        self.fig.canvas.flush_events()
        return True

    def save(self, path):
        from whole_file import WholeFile

        self._redraw()
        with WholeFile(path, binary=True) as out:
            self.fig.savefig(out.file, format="png", dpi=100)

    def keep_open(self):
        """At the end of the input: the window stays until the user closes it."""
        if self._show and self._plt.fignum_exists(self.fig.number):
            self._redraw()
            self._plt.ioff()
            self._plt.show()
