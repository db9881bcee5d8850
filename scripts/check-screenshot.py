#!/usr/bin/env python3
"""Checks a screenshot of the main window for what a person would see: pictures
drawn (many colours, not a blank or single-colour window) and text drawn as
letters, not as the empty boxes a missing font gives.

    check-screenshot.py PNG [LEFT TOP RIGHT BOTTOM]

The text checked lies in the band given, by default the version line under the
drive picture of the main window: its ink falls into separate glyphs of
differing widths and heights, where boxes are all alike.
"""
import subprocess
import sys

# Where the version text sits in the main window (left, top, right, bottom).
TEXT_BAND = (18, 298, 95, 318)


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def main():
    width, height, rgb = read_ppm(sys.argv[1])
    pixels = [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]
    colours = len(set(pixels))
    problems = []
    if colours < 64:
        problems.append(f"only {colours} colours: the pictures were not drawn")
    left, top, right, bottom = (
        tuple(int(v) for v in sys.argv[2:6]) if len(sys.argv) >= 6 else TEXT_BAND)
    right, bottom = min(right, width), min(bottom, height)
    background = max(set(pixels), key=pixels.count)

    def ink(x, y):
        r, g, b = pixels[y * width + x]
        return abs(r - background[0]) + abs(g - background[1]) + abs(b - background[2]) > 120

    # Glyphs: runs of columns with ink, and each run's ink height.
    glyphs, run = [], None
    for x in range(left, right):
        rows = [y for y in range(top, bottom) if ink(x, y)]
        if rows:
            if run is None:
                run = [x, x, min(rows), max(rows)]
            else:
                run[1], run[2], run[3] = x, min(run[2], min(rows)), max(run[3], max(rows))
        elif run is not None:
            glyphs.append(run)
            run = None
    if run is not None:
        glyphs.append(run)
    shapes = {(g[1] - g[0], g[3] - g[2]) for g in glyphs}
    if len(glyphs) < 5 or len(shapes) < 3:
        problems.append(f"the text shows {len(glyphs)} glyphs of {len(shapes)} shapes: "
                        "no letters drawn, or only boxes")
    print(f"screenshot {width}x{height}: {colours} colours, text in {len(glyphs)} glyphs "
          f"of {len(shapes)} shapes")
    for problem in problems:
        print("check-screenshot:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
