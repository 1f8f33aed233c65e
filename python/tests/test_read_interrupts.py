"""Ctrl-C while a file is read: read_csv, read_plink and read_dataset stop
between two blocks of a large file, while they wait for a pipe whose writer
stalls, and while they wait for a pipe's writer to come, and raise
KeyboardInterrupt at once, their files closed and their threads ended."""

import subprocess
import sys

import pytest

# Makes the input in the folder argv[3], reads it once whole (a regular
# file), then again with SIGINT sent from a timer a tenth of the way in (a
# pipe: once its writer has stalled, or while no writer has come). Prints
# what became of the interrupted read, how long after the signal it ended,
# how long the whole read took and whether the descriptors and threads of
# the process are as before.
CHILD = r"""
import os, signal, sys, threading, time
import numpy as np
import mrmr_rank

# A parent that ignores SIGINT (a shell's background job) passes that on,
# and Python then installs no handler of its own: put it back.
signal.signal(signal.SIGINT, signal.default_int_handler)
# One CPU, as on a small machine: the reading threads are one, and a read
# of a few hundred megabytes lasts long enough to be interrupted.
os.sched_setaffinity(0, [min(os.sched_getaffinity(0))])
reader, mode, folder = sys.argv[1:4]
rng = np.random.default_rng(7)


def repeated(block, times):
    return b"".join([block] * times)


def csv_text(rows):
    names = ",".join(f"f{j}" for j in range(1000))
    block = rng.integers(0, 2, size=(64, 1000), dtype=np.uint8)
    # Quoted values: the slower way through a field, for a longer read.
    lines = b"".join(b"%d," % (i % 3) + b",".join((b'"0"', b'"1"')[v] for v in row) + b"\n"
                     for i, row in enumerate(block))
    return ("y," + names + "\n").encode(), repeated(lines, rows // 64)


def plink_fileset(prefix, samples, markers):
    with open(prefix + ".fam", "w") as fam:
        # Three samples in four have no phenotype: all are read, few kept.
        fam.writelines(f"F{s} I{s} 0 0 1 {(0, 1, 0, 2)[s % 4] if s % 2 else 0}\n"
                       for s in range(samples))
    bim = "".join(f"1 m{j} 0 {j + 1} A G\n" for j in range(markers)).encode()
    # No missing genotype (01): each byte holds four of 00, 10 and 11.
    codes = rng.choice(np.array([0, 2, 3], dtype=np.uint8), size=(4096, samples // 4, 4))
    block = (codes[..., 0] | codes[..., 1] << 2 | codes[..., 2] << 4 | codes[..., 3] << 6)
    with open(prefix + ".bed", "wb") as bed:
        bed.write(bytes([0x6C, 0x1B, 0x01]))
        bed.write(repeated(block.astype(np.uint8).tobytes(), markers // 4096))
    return bim


def dataset_text(samples, features):
    head = f"{samples} {features}\n".encode() + b" ".join(b"%d" % (s % 4) for s in range(samples))
    # Values with a sign: the slower way through a number, for a longer read.
    values = rng.integers(0, 2, size=samples * 64, dtype=np.uint8)
    block = b"".join((b" +0", b" +1")[v] for v in values)
    return head, repeated(block, features // 64) + b"\n"


def packed_files(samples, features):
    labels = f"{samples} {features}\n" + " ".join(str(s % 4) for s in range(samples)) + "\n"
    return labels, rng.integers(0, 256, size=samples * features // 8, dtype=np.uint8).tobytes()


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def stalled_writer(path, data, stall):
    # Opening waits for the reader; the writer then stalls after some data.
    with open(path, "wb") as out:
        out.write(data)
        out.flush()
        stall.wait(20)


prefix = os.path.join(folder, "d")
fifo = {}
if mode == "pipe no writer opens":
    path = prefix + ".csv"
    os.mkfifo(path)
    read = lambda: mrmr_rank.read_csv(path)
elif reader == "read_csv":
    head, body = csv_text(75000 if mode == "file" else 640)
    path = prefix + ".csv"
    read = lambda: mrmr_rank.read_csv(path)
    if mode == "file":
        write(path, head + body)
    else:
        fifo[path] = head + body
elif reader == "read_plink":
    bim = plink_fileset(prefix, 2000, 4096 * 40 if mode == "file" else 4096)
    read = lambda: mrmr_rank.read_plink(prefix)
    if mode == "file":
        write(prefix + ".bim", bim)
    else:
        fifo[prefix + ".bim"] = bim[:len(bim) // 2]
elif reader == "read_dataset":
    head, body = dataset_text(2048, 64 * 600 if mode == "file" else 640)
    path = prefix + ".txt"
    read = lambda: mrmr_rank.read_dataset(path)
    if mode == "file":
        write(path, head + body)
    else:
        fifo[path] = head + body[:len(body) // 2]
else:  # read_dataset with a packed feature file, which is the pipe
    labels, packed = packed_files(2048, 4096)
    write(prefix + ".txt", labels.encode())
    read = lambda: mrmr_rank.read_dataset(prefix + ".txt", packed=prefix + ".bin")
    fifo[prefix + ".bin"] = packed[:len(packed) // 2]


def resources():
    return len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task"))


whole = None
delay = 0.3
if mode == "file":
    read()  # the first read also sets up the memory that the later ones reuse
    start = time.monotonic()
    read()
    whole = time.monotonic() - start
    delay = whole / 10
before = resources()
stall = threading.Event()
writers = []
for path, data in fifo.items():
    os.mkfifo(path)
    writers.append(threading.Thread(target=stalled_writer, args=(path, data, stall)))
    writers[-1].start()
sent = []


def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)


def writer_at_last():
    # A reader still waiting in open() for a writer gets one, and the end.
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:  # no reader waits
        pass


timer = threading.Timer(delay, interrupt)
timer.start()
last = threading.Timer(10, writer_at_last)
if mode == "pipe no writer opens":
    last.start()
try:
    read()
    outcome = "finished"
except KeyboardInterrupt:
    outcome = "interrupted"
except Exception as error:
    outcome = type(error).__name__
late = time.monotonic() - sent[0] if sent else -1
stall.set()
last.cancel()
timer.join()
if last.is_alive():
    last.join()
for writer in writers:
    writer.join()
# A thread that has been joined may still be on its way out of the system
# for a moment; one that goes on reading stays.
deadline = time.monotonic() + 2
while resources() != before and time.monotonic() < deadline:
    time.sleep(0.01)
released = resources() == before
for name in os.listdir(folder):
    os.remove(os.path.join(folder, name))
print(outcome, late, whole, released, flush=True)
"""


@pytest.mark.parametrize("reader, mode", [
    ("read_csv", "file"),
    ("read_csv", "stalled pipe"),
    ("read_csv", "pipe no writer opens"),
    ("read_plink", "file"),
    ("read_plink", "stalled pipe"),  # the .bim file
    ("read_dataset", "file"),
    ("read_dataset", "stalled pipe"),
    ("read_packed", "stalled pipe"),  # the packed feature file
])
def test_ctrl_c_stops_a_read_at_once(tmp_path, reader, mode):
    done = subprocess.run([sys.executable, "-c", CHILD, reader, mode, str(tmp_path)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    outcome, late, whole, released = done.stdout.split()
    print(f"{reader}, {mode}: KeyboardInterrupt {float(late):.3f} s after SIGINT"
          + ("" if whole == "None" else f"; the whole read takes {float(whole):.3f} s"))
    assert outcome == "interrupted", done.stdout
    # The aim is 0.2 s; the bound leaves room for a busy machine. For a
    # file, the interrupt must also come well before the read's end.
    assert float(late) < (1.0 if whole == "None" else min(1.0, float(whole) / 3))
    assert released == "True"
