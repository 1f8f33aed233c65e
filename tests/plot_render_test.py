#!/usr/bin/env python3
"""mrmr rank --plot: the SVG as XML (axes, ticks, legend, one point per pick)
and as a browser draws it (headless Chromium takes a screenshot; the curves'
colours are where their points are, and the page around is blank).

  plot_render_test.py MRMR EXAMPLES_DIR
Exits 77 (skipped) when there is no chromium to render with.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
COLOURS = {"score": (0x1F, 0x77, 0xB4), "relevance": (0xD9, 0x5F, 0x02)}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def points(path):
    words = path.replace("M", " ").replace("L", " ").split()
    return [(float(words[i]), float(words[i + 1])) for i in range(0, len(words), 2)]


def check_xml(svg_path, picks, top):
    root = ET.parse(svg_path).getroot()
    if root.tag != SVG + "svg" or root.get("width") != "800":
        fail("not an 800 pixel wide SVG document")
    classes = {e.get("class"): e for e in root.iter() if e.get("class")}
    for needed in ("x-axis", "y-axis", "x-ticks", "y-ticks", "legend", "title", "score",
                   "relevance", "x-label", "y-label"):
        if needed not in classes:
            fail(f"no element of class {needed}")
    title = classes["title"].text
    if "example.csv" not in title or "(MID)" not in title:
        fail(f"the title {title!r} names neither the input nor the criterion")
    for axis in ("x-ticks", "y-ticks"):
        labels = [t.text for t in classes[axis].iter(SVG + "text")]
        if len(labels) < (1 if picks == 1 and axis == "x-ticks" else 3):
            fail(f"{axis}: {labels}")
    if [t.text for t in classes["legend"].iter(SVG + "text")] != ["score", "relevance"]:
        fail("the legend is not score and relevance")
    drawn = {}
    for series in COLOURS:
        drawn[series] = points(classes[series].get("d"))
        if len(drawn[series]) != picks:
            fail(f"{series}: {len(drawn[series])} points for {picks} picks")
    mark = classes.get("top-k")
    if (mark is not None) != (top is not None):
        fail("the top K mark is there without --top, or missing with it")
    if top is not None and [t.text for t in mark.iter(SVG + "text")] != [f"top {top}"]:
        fail("the top K mark is not labelled 'top K'")
    return drawn


def screenshot(chromium, svg_path, png_path, profile):
    command = [chromium, "--headless", "--disable-gpu", "--no-sandbox",
               "--user-data-dir=" + profile, "--hide-scrollbars",
               "--screenshot=" + png_path, "--window-size=800,600", svg_path]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
    if done.returncode != 0 or not os.path.exists(png_path):
        fail("chromium took no screenshot: " + done.stdout.decode(errors="replace")[-2000:])


def check_rendering(png_path, drawn):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import image

    pixels = image.imread(png_path)  # rows of RGB(A) floats from 0 to 1
    if pixels.shape[0] != 600 or pixels.shape[1] != 800:
        fail(f"the screenshot is {pixels.shape[1]}x{pixels.shape[0]}, not 800x600")
    rgb = (pixels[:, :, :3] * 255).round()

    def near(x, y, colour, reach=3):
        box = rgb[max(0, y - reach):y + reach + 1, max(0, x - reach):x + reach + 1]
        return (abs(box - colour).max(axis=2) <= 40).any()

    # The score is drawn over the relevance: a relevance point may be hidden
    # by the score's line where the two meet (as at the first pick).
    def covered(i, x, y):
        sx, sy = drawn["score"][i]
        return series == "relevance" and abs(sx - x) <= 3 and abs(sy - y) <= 3

    for series, colour in COLOURS.items():
        missing = [(x, y) for i, (x, y) in enumerate(drawn[series])
                   if not near(round(x), round(y), colour) and not covered(i, x, y)]
        if missing:
            fail(f"{series}: nothing of its colour at {missing[:5]} of {len(drawn[series])}")
    # Below the page of 520 pixels the window is blank, and the page is not.
    if (rgb[530:, :] < 250).any():
        fail("marks below the picture")
    dark = int((rgb[:520, :].max(axis=2) < 128).sum())
    if dark < 2000:
        fail(f"only {dark} dark pixels: no axes or text drawn")


def main():
    mrmr, examples = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("no chromium: skipped")
        return 77
    csv = os.path.join(examples, "example.csv")
    with tempfile.TemporaryDirectory() as work:
        cases = [([], None), (["--top", "5"], 5), (["--top", "1"], 1)]
        for extra, top in cases:
            svg = os.path.join(work, "ranking.svg")
            tsv = os.path.join(work, "ranking.tsv")
            subprocess.run([mrmr, "rank", "-q", *extra, "--plot", svg, "--out", tsv, csv],
                           check=True)
            with open(tsv) as f:
                picks = len(f.read().splitlines()) - 1
            drawn = check_xml(svg, picks, top)
            png = os.path.join(work, "ranking.png")
            screenshot(chromium, svg, png, os.path.join(work, "profile"))
            check_rendering(png, drawn)
            os.unlink(png)
            print(f"{extra}: {picks} picks drawn and rendered")
    return 0


if __name__ == "__main__":
    sys.exit(main())
