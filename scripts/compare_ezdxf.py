#!/usr/bin/python3
"""Draws DXF files with our command-line tool and with ezdxf into the same window and pixel size and
compares the ink of the two pictures.

usage: compare_ezdxf.py CLI OUTDIR [--width N] FILE.dxf...

For each file it writes OUTDIR/NAME.ours.png, NAME.ezdxf.png and NAME.pair.png (side by side) and
prints one line: ink of each picture (pixels that are not background), the share of our ink that
lies within two pixels of ezdxf's ink (precision), the share of ezdxf's ink near ours (recall) and
their harmonic mean.

A developer's check, not part of the tests: it needs python3-ezdxf, python3-matplotlib and
python3-pil.
"""
import json
import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402
from ezdxf.addons.drawing.properties import LayoutProperties  # noqa: E402


def ink(path):
    a = np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)
    return a.min(axis=2) < 215


def dilate(m, r):
    out = m.copy()
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            out |= np.roll(np.roll(m, dy, 0), dx, 1)
    return out


def draw_ezdxf(dxf, ext, w, h, out):
    doc = ezdxf.readfile(dxf)
    dpi = 100
    fig = plt.figure(figsize=(w / dpi, h / dpi), dpi=dpi)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_axis_off()
    ctx = RenderContext(doc)
    lp = LayoutProperties.from_layout(doc.modelspace())
    lp.set_colors("#ffffff")
    Frontend(ctx, MatplotlibBackend(ax)).draw_layout(doc.modelspace(), finalize=True, layout_properties=lp)
    ax.set_xlim(ext[0], ext[2])
    ax.set_ylim(ext[1], ext[3])
    ax.set_aspect("auto")
    ax.set_position([0, 0, 1, 1])
    fig.set_size_inches(w / dpi, h / dpi)
    fig.savefig(out, dpi=dpi, facecolor="#ffffff")
    plt.close(fig)
    # The figure's size in inches can round a pixel away: crop or pad to exactly w x h.
    im = Image.open(out).convert("RGB")
    if im.size != (w, h):
        exact = Image.new("RGB", (w, h), "white")
        exact.paste(im, (0, 0))
        exact.save(out)


def main():
    cli, outdir = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    width = 1000
    if args[:1] == ["--width"]:
        width = int(args[1])
        args = args[2:]
    os.makedirs(outdir, exist_ok=True)
    for dxf in args:
        name = os.path.basename(dxf)
        info = json.loads(subprocess.run([cli, "info", dxf], capture_output=True, text=True).stdout)
        ext = info["extents"]
        ours = os.path.join(outdir, name + ".ours.png")
        subprocess.run([cli, "render", "--width", str(width), "--height", str(width), dxf, ours], check=True)
        w, h = Image.open(ours).size
        theirs = os.path.join(outdir, name + ".ezdxf.png")
        try:
            draw_ezdxf(dxf, ext, w, h, theirs)
        except Exception as e:  # ezdxf cannot draw every file
            print(f"{name}: ezdxf failed: {e}")
            continue
        a, b = ink(ours), ink(theirs)
        if a.shape != b.shape:
            print(f"{name}: sizes differ {a.shape} {b.shape}")
            continue
        da, db = dilate(a, 2), dilate(b, 2)
        p = (a & db).sum() / max(a.sum(), 1)
        r = (b & da).sum() / max(b.sum(), 1)
        f = 2 * p * r / max(p + r, 1e-9)
        pair = Image.new("RGB", (2 * w + 4, h), "red")
        pair.paste(Image.open(ours).convert("RGB"), (0, 0))
        pair.paste(Image.open(theirs).convert("RGB"), (w + 4, 0))
        pair.save(os.path.join(outdir, name + ".pair.png"))
        print(f"{name}: ours {a.sum()} ezdxf {b.sum()} precision {p:.3f} recall {r:.3f} F {f:.3f}")


if __name__ == "__main__":
    main()
