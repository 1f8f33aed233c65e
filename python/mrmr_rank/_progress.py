"""The progress of a ranking on standard error: picks done, rate, time left."""

import sys
import time


def _clock(seconds):
    seconds = int(seconds + 0.5)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    """A pick callback that redraws one line on a terminal at most ten
    times a second (elsewhere: a line every five seconds), and ends it when
    the last pick is made. A stream that fails (closed, a broken pipe, a
    full disk) ends the display, not the ranking.

    Step h scores every feature not yet picked, so the work of the first h
    of k picks out of M features is h*M - h*(h-1)/2 candidate scores; the
    time left is the time so far scaled by the work left."""

    def __init__(self, picks, features, stream=None):
        self.picks = picks
        self.features = features
        self.stream = sys.stderr if stream is None else stream
        isatty = getattr(self.stream, "isatty", None)
        try:
            terminal = isatty is not None and isatty()
        except (OSError, ValueError):  # a closed stream: the first write ends the display
            terminal = False
        self.interval = 0.1 if terminal else 5.0
        self.start = time.monotonic()
        self.shown = None

    def _work(self, picks):
        return picks * self.features - picks * (picks - 1) / 2

    def __call__(self, step, feature, score):
        if self.stream is None:
            return
        now = time.monotonic()
        last = step == self.picks
        if not last and self.shown is not None and now - self.shown < self.interval:
            return
        self.shown = now
        elapsed = now - self.start
        text = f"mrmr_rank: {step} of {self.picks} picks"
        if last:
            text += f" in {elapsed:.1f} s"
        elif elapsed > 0:
            left = elapsed * (self._work(self.picks) / self._work(step) - 1)
            text += f", {step / elapsed:.1f} picks/s, {_clock(left)} left"
        if self.interval < 1:
            text = "\r\x1b[K" + text + ("\n" if last else "")
        else:
            text += "\n"
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):  # ValueError: the stream was closed
            self.stream = None


def pick_callback(progress, on_pick, picks, features):
    """The callback for the engine: the progress display, the caller's
    on_pick, both, or None."""
    callbacks = []
    if progress and sys.stderr is not None:  # no standard error, no display
        callbacks.append(Progress(picks, features))
    if on_pick is not None:
        if not callable(on_pick):
            raise TypeError(f"on_pick must be callable, not {on_pick!r}")
        callbacks.append(on_pick)
    if not callbacks:
        return None
    if len(callbacks) == 1:
        return callbacks[0]

    def both(step, feature, score):
        for callback in callbacks:
            callback(step, feature, score)
    return both
