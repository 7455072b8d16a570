"""norvelmap-cli thumbnail, run as file managers run it: through the thumbnailer entry's Exec line,
with each field one argument and no shell."""
import configparser
import json
import os
import shlex
import shutil

from common import CLI, SOURCE, check, corpus, done, png_corner_is_white, png_size, run, tempdir

entry = configparser.ConfigParser(interpolation=None)
entry.read(os.path.join(SOURCE, "data", "norvelmap.thumbnailer"), encoding="utf-8")
exec_line = entry["Thumbnailer Entry"]["Exec"]
mime_types = entry["Thumbnailer Entry"]["MimeType"]
check(set(filter(None, mime_types.split(";"))) == {"image/vnd.dwg", "image/vnd.dxf", "application/vnd.hp-hpgl"},
      "thumbnailer MimeType lists the three drawing types")
argv_template = shlex.split(exec_line)
check(argv_template[0] == "norvelmap-cli", "the entry runs norvelmap-cli from the PATH")


def thumbnail(source, out, size):
    fields = {"%i": source, "%o": out, "%s": str(size)}
    argv = [CLI] + [fields.get(a, a) for a in argv_template[1:]]
    return run(argv)


def info(path):
    code, out, err = run([CLI, "info", path])
    assert code == 0, err
    return json.loads(out)


# Drawings of each format, tall and wide, at the sizes file managers ask for. The names carry
# blanks and shell characters: they must reach the program as they are.
cases = [
    ("dwg/libopencad-24127_circles_128_lines.dwg", 256),
    ("dwg/libredwg-example_r14.dwg", 128),
    ("dwg/libredwg-example_r13.dwg", 512),
    ("dxf/comanda-ex3-topo-ru.dxf", 256),
    ("dxf/ezdxf-text.dxf", 128),
    ("hpgl/hp2xx-arcs.hgl", 256),
    ("hpgl/ezdxf-PLOTFILE.plt", 128),
]
with tempdir() as tmp:
    for rel, size in cases:
        name = "a b;$(touch pwned) '" + os.path.basename(rel)
        source = os.path.join(tmp, name)
        shutil.copyfile(corpus(rel), source)
        out = os.path.join(tmp, "thumb " + name + ".png")
        code, stdout, err = thumbnail(source, out, size)
        check(code == 0, f"{rel}: exit 0 (got {code}: {err.strip()})")
        check(stdout == b"", f"{rel}: nothing on standard output")
        data = open(out, "rb").read() if os.path.exists(out) else b""
        dims = png_size(data)
        check(dims is not None, f"{rel}: a PNG")
        if not dims:
            continue
        w, h = dims
        check(max(w, h) == size, f"{rel}: longer side {max(w, h)} is {size}")
        nat_w, nat_h = info(source)["size"]
        # The aspect of the natural picture, within the rounding of the shorter side.
        if nat_w >= nat_h:
            check(abs(h - size * nat_h / nat_w) <= 1, f"{rel}: {w}x{h} keeps the aspect of {nat_w}x{nat_h}")
        else:
            check(abs(w - size * nat_w / nat_h) <= 1, f"{rel}: {w}x{h} keeps the aspect of {nat_w}x{nat_h}")
        check(png_corner_is_white(data) is not False, f"{rel}: drawn on white")
        os.remove(out)
    check(not os.path.exists(os.path.join(tmp, "pwned")), "file names are not run by a shell")

    # Files that cannot be read: exit 1, a message naming the file, nothing written (an existing
    # thumbnail stays as it was), no temporary files left behind.
    good = open(corpus("dwg/libredwg-example_r14.dwg"), "rb").read()
    damaged = {
        "truncated.dwg": good[: len(good) // 3],
        "garbage.dwg": b"AC1015" + bytes(range(256)) * 40,
        "empty.dxf": b"",
        "text.dxf": b"this is not a drawing\n",
        "missing.hgl": None,
    }
    for name, content in damaged.items():
        with tempdir() as work:
            source = os.path.join(work, name)
            if content is not None:
                open(source, "wb").write(content)
            out = os.path.join(work, "out.png")
            before = sorted(os.listdir(work))
            code, _, err = thumbnail(source, out, 128)
            check(code == 1, f"{name}: exit 1 (got {code})")
            check(source in err and len(err.strip().splitlines()) == 1,
                  f"{name}: one line naming the file ({err.strip()!r})")
            check(sorted(os.listdir(work)) == before, f"{name}: nothing written")
            open(out, "wb").write(b"old")
            thumbnail(source, out, 128)
            check(open(out, "rb").read() == b"old", f"{name}: an existing OUT left as it was")

    # File managers may run thumbnailers where the display they name cannot be reached.
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    env["DISPLAY"] = ":4321"
    out = os.path.join(tmp, "no display.png")
    code, _, err = run([CLI, "thumbnail", corpus("dxf/ezdxf-text.dxf"), out, "64"], env=env)
    check(code == 0 and max(png_size(open(out, "rb").read()) or (0, 0)) == 64,
          f"a thumbnail without a reachable display ({err.strip()})")

    # Wrong usage: exit 2 and nothing written.
    source = os.path.join(tmp, "plan.dwg")
    shutil.copyfile(corpus("dwg/libredwg-example_r14.dwg"), source)
    for args in (["0"], ["-3"], ["big"], ["99999"], []):
        out = os.path.join(tmp, "usage.png")
        code, _, err = run([CLI, "thumbnail", source, out] + args)
        check(code == 2, f"thumbnail SIZE {args}: exit 2 (got {code}: {err.strip()})")
        check(not os.path.exists(out), f"thumbnail SIZE {args}: nothing written")
done()
