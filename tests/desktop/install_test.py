"""A staged install (DESTDIR) puts every file in its place, and the installed entries point at
what is installed."""
import configparser
import gzip
import os
import sys

from common import check, done, run, tempdir

BUILD = os.environ["NORVEL_BUILD"]
ICON_SIZES = [s for s in os.environ.get("NORVEL_ICON_SIZES", "").split(",") if s]
APP = "org.norvelmap.NorvelMap"

with tempdir() as tmp:
    env = dict(os.environ, DESTDIR=tmp)
    code, out, err = run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env)
    check(code == 0, f"cmake --install: {err.strip()}")
    root = os.path.join(tmp, "usr")
    expected = {
        "bin/norvelmap",
        "bin/norvelmap-cli",
        f"share/applications/{APP}.desktop",
        f"share/metainfo/{APP}.metainfo.xml",
        "share/mime/packages/norvelmap.xml",
        "share/thumbnailers/norvelmap.thumbnailer",
        f"share/icons/hicolor/scalable/apps/{APP}.svg",
        "share/man/man1/norvelmap.1.gz",
        "share/man/man1/norvelmap-cli.1.gz",
    } | {f"share/icons/hicolor/{s}x{s}/apps/{APP}.png" for s in ICON_SIZES}
    found = set()
    for folder, _, files in os.walk(tmp):
        for f in files:
            found.add(os.path.relpath(os.path.join(folder, f), root))
    check(found == expected, f"installed files: missing {sorted(expected - found)}, unexpected {sorted(found - expected)}")
    for exe in ("bin/norvelmap", "bin/norvelmap-cli"):
        check(os.access(os.path.join(root, exe), os.X_OK), f"{exe} is executable")

    # The installed program runs.
    code, out, _ = run([os.path.join(root, "bin/norvelmap-cli"), "--version"])
    check(code == 0 and out.startswith(b"norvelmap-cli "), "installed norvelmap-cli runs")

    # The entries name the installed program and icon.
    desktop = configparser.ConfigParser(interpolation=None)
    desktop.optionxform = str
    desktop.read(os.path.join(root, f"share/applications/{APP}.desktop"), encoding="utf-8")
    d = desktop["Desktop Entry"]
    check(d["Exec"].split()[0] == "norvelmap" and "%f" in d["Exec"].split(), "Exec runs norvelmap with %f")
    check(d["Icon"] == APP, "the icon is the installed one")
    check(d["Name"] == "Карта г.Норвел" and d.get("Name[en]"), "the Russian and the English name")
    check(set(filter(None, d["MimeType"].split(";"))) == {"image/vnd.dwg", "image/vnd.dxf", "application/vnd.hp-hpgl"},
          "the desktop entry's types")

    # The manual pages are roff that man can format.
    for page in ("norvelmap", "norvelmap-cli"):
        text = gzip.open(os.path.join(root, f"share/man/man1/{page}.1.gz"), "rt", encoding="utf-8").read()
        check(text.startswith(".\\\"") or text.startswith(".TH") or ".TH" in text[:400], f"{page}.1 is roff")
    manual = gzip.open(os.path.join(root, "share/man/man1/norvelmap-cli.1.gz"), "rt", encoding="utf-8").read()
    for word in ("info", "render", "thumbnail", "--width", "--height", "--window", "--color-mode", "--hide-layer",
                 "--format", "--help", "--version", "format", "version", "entities", "block_entities", "layers",
                 "blocks", "ltscale", "extents", "size", "EXIT STATUS"):
        check(word.replace("-", "\\-") in manual or word in manual, f"the manual page names {word}")
done()
