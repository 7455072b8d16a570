"""norvelmap-cli as a Unix tool: standard input and output, --help and --version on every command,
exit codes, one-line messages naming the file, and render --window."""
import json
import os
import shutil

from common import CLI, check, corpus, done, png_size, run, tempdir

DWG = corpus("dwg/libredwg-example_r14.dwg")
DXF = corpus("dxf/comanda-ex3-topo-ru.dxf")
HPGL = corpus("hpgl/hp2xx-arcs.hgl")
COMMANDS = ["info", "render", "thumbnail"]

# --help and --version: on the program and on every command, before or after other arguments.
version = run([CLI, "--version"])
check(version[0] == 0 and version[1].startswith(b"norvelmap-cli "), "--version")
for args in [["--help"], ["-h"]] + [[c, "--help"] for c in COMMANDS] + [[c, DWG, "x.png", "--help"] for c in COMMANDS]:
    code, out, err = run([CLI] + args)
    check(code == 0 and b"usage:" in out and err == "", f"{args}: help on standard output, exit 0")
for c in COMMANDS:
    check(run([CLI, c, "--version"])[:2] == version[:2], f"{c} --version")

with tempdir() as tmp:
    def path(name):
        return os.path.join(tmp, name)

    # Standard input: the format from the content (no extension), or from --format.
    for source in (DWG, DXF, HPGL):
        data = open(source, "rb").read()
        expected = run([CLI, "info", source])
        check(expected[0] == 0, f"info {source}")
        for extra in ([], ["--format", json.loads(expected[1])["format"]]):
            got = run([CLI, "info", "-"] + extra, stdin=data)
            check(got[:2] == expected[:2], f"info - {extra} on {os.path.basename(source)} equals info on the file")

    # Standard output: the same bytes as the file, in the type --format names.
    for source, kind in ((DWG, "png"), (DXF, "svg"), (HPGL, "emf"), (DWG, "wmf"), (DXF, "bmp")):
        out = path("file." + kind)
        check(run([CLI, "render", source, out, "--width", "300"])[0] == 0, f"render to .{kind}")
        code, data, err = run([CLI, "render", source, "-", "--format", kind, "--width", "300"])
        check(code == 0 and err == "", f"render - --format {kind}: exit 0 ({err.strip()})")
        check(data == open(out, "rb").read(), f"render - --format {kind}: the file's bytes")
    # Both ends piped, as in cat map.dwg | norvelmap-cli render - out.png.
    code, data, _ = run([CLI, "render", "-", "-", "--format", "png", "--width", "300"], stdin=open(DWG, "rb").read())
    check(code == 0 and data == open(path("file.png"), "rb").read(), "render - - equals render FILE OUT")
    code, _, _ = run([CLI, "render", "-", path("piped.png"), "--width", "300"], stdin=open(DWG, "rb").read())
    check(code == 0 and open(path("piped.png"), "rb").read() == open(path("file.png"), "rb").read(),
          "render - OUT equals render FILE OUT")
    # A file whose name says nothing: format from the content, picture type from --format.
    shutil.copyfile(DXF, path("plan"))
    code, _, err = run([CLI, "render", path("plan"), path("picture"), "--format", "png", "--width", "64"])
    check(code == 0 and png_size(open(path("picture"), "rb").read()) is not None, f"no extensions ({err.strip()})")
    code, out, _ = run([CLI, "thumbnail", "-", "-", "96"], stdin=open(HPGL, "rb").read())
    check(code == 0 and max(png_size(out) or (0, 0)) == 96, "thumbnail - -")

    # --window: the extents as the window draw the same picture; half of them, half the drawing.
    extents = json.loads(run([CLI, "info", DWG])[1])["extents"]
    left, bottom, right, top = extents
    whole = run([CLI, "render", DWG, "-", "--format", "png", "--width", "400"])[1]
    window = ",".join(repr(v) for v in extents)
    check(run([CLI, "render", DWG, "-", "--format", "png", "--width", "400", "--window", window])[1] == whole,
          "--window of the extents equals the whole drawing")
    for name, box in (("left half", (left, bottom, (left + right) / 2, top)),
                      ("a square", (left, bottom, left + (top - bottom), top)),
                      ("beyond", (right, top, right + 10, top + 30))):
        code, data, err = run([CLI, "render", DWG, "-", "--format", "png", "--width", "300", "--height", "300",
                               "--window", ",".join(repr(v) for v in box)])
        w_units, h_units = box[2] - box[0], box[3] - box[1]
        expected = (300, round(300 * h_units / w_units)) if w_units >= h_units else (round(300 * w_units / h_units), 300)
        got = png_size(data)
        check(code == 0 and got is not None and abs(got[0] - expected[0]) <= 1 and abs(got[1] - expected[1]) <= 1,
              f"--window {name}: {got} is about {expected} ({err.strip()})")
        check(data != whole, f"--window {name}: not the whole drawing")

    # Exit codes and messages: (arguments, exit code, a text the one-line message holds).
    missing = path("no such.dwg")
    damaged = path("damaged.dwg")
    open(damaged, "wb").write(open(DWG, "rb").read()[:5000])
    cases = [
        ([], 2, "usage"),
        (["frobnicate"], 2, "frobnicate"),
        (["info"], 2, "missing"),
        (["info", DWG, DXF], 2, "too many"),
        (["info", DWG, "--width", "3"], 2, "--width"),
        (["render", DWG, path("x.png"), "--width"], 2, "--width"),
        (["render", DWG, path("x.png"), "--width", "0"], 2, "--width"),
        (["render", DWG, path("x.png"), "--color-mode", "3"], 2, "--color-mode"),
        (["render", DWG, path("x.png"), "--window", "1,2,3"], 2, "--window"),
        (["render", DWG, path("x.png"), "--window", "5,0,1,1"], 2, "--window"),
        (["render", DWG, path("x.png"), "--window", "0,0,nan,1"], 2, "--window"),
        (["render", DWG, path("x.gif")], 2, "x.gif"),
        (["render", DWG, path("x")], 2, "x"),
        (["render", DWG, "-"], 2, "standard output"),
        (["render", DWG, "-", "--format", "gif"], 2, "gif"),
        (["info", missing], 1, missing),
        (["info", damaged], 1, damaged),
        (["render", missing, path("x.png")], 1, missing),
        (["render", damaged, "-", "--format", "png"], 1, damaged),
        (["render", DWG, path("x.png"), "--hide-layer", "no such layer"], 1, "no such layer"),
        (["render", DWG, path("no folder/x.png")], 1, path("no folder/x.png")),
        (["info", "-"], 1, "standard input"),
    ]
    for args, want, text in cases:
        code, out, err = run([CLI] + args, stdin=b"")
        lines = err.strip().splitlines()
        check(code == want, f"{args}: exit {want} (got {code})")
        check(want == 0 or out == b"", f"{args}: nothing on standard output")
        check(len(lines) >= 1 and text in lines[0] and (want == 2 or len(lines) == 1),
              f"{args}: message names {text!r} ({err.strip()!r})")
    check(not os.path.exists(path("x.png")) and not os.path.exists(path("x")), "nothing written on failure")

    # info counts construction lines, leaders, multilines, meshes and tables under their own
    # names, as the independent readers found them (LibreDWG for the DWG, a plain record count for
    # the DXF).
    NEW = ["RAY", "XLINE", "LEADER", "MLINE", "MULTILEADER", "MESH", "ACAD_TABLE"]
    for source, oracle, key in (
            ("dwg/acadsharp-sample_AC1015.dwg", "oracle/dwg/acadsharp-sample_AC1015.dwg.json", "model_space_by_type"),
            ("dxf/acadsharp-sample_AC1015_ascii.dxf", "oracle/dxf/acadsharp-sample_AC1015_ascii.dxf.json",
             "raw_tag_scan")):
        ours = json.loads(run([CLI, "info", corpus(source)])[1])["entities"]
        theirs = json.load(open(corpus(oracle)))[key]
        if key == "raw_tag_scan":
            theirs = theirs["entities_section_model_by_type"]
        for name in NEW:
            if name in theirs and (source.endswith(".dxf") or name not in ("MULTILEADER", "MESH")):
                check(ours.get(name) == theirs[name], f"info {source}: {name} {ours.get(name)} == {theirs[name]}")

    # A whole DXF file that holds nothing is an empty drawing, not a damaged one; cut short, it is.
    empty = path("empty.dxf")
    open(empty, "w").write("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n")
    code, out, err = run([CLI, "info", empty], stdin=b"")
    check(code == 0 and b'"entities": {}' in out, f"empty DXF: exit 0 ({err.strip()})")
    cut = path("cut.dxf")
    open(cut, "w").write("0\nSECTION\n2\nENTITIES\n")
    code, out, err = run([CLI, "info", cut], stdin=b"")
    check(code == 1, f"DXF cut short: exit 1 (got {code})")
done()
