"""The MIME package: well-formed, accepted by update-mime-database, and recognising the drawings by
name and by their first bytes, while the types keep the descriptions their owner gave them."""
import os
import shutil
import xml.etree.ElementTree as ET

from common import SOURCE, check, corpus, done, run, tempdir

PACKAGE = os.path.join(SOURCE, "data", "norvelmap-mime.xml")
SYSTEM = "/usr/share/mime/packages/freedesktop.org.xml"
NS = "{http://www.freedesktop.org/standards/shared-mime-info}"

code, _, err = run(["xmllint", "--noout", PACKAGE])
check(code == 0, f"xmllint: {err.strip()}")

# Only types the system database declares, and nothing of theirs redefined.
ours = ET.parse(PACKAGE).getroot()
system = ET.parse(SYSTEM).getroot() if os.path.exists(SYSTEM) else None
for t in ours.findall(NS + "mime-type"):
    name = t.get("type")
    if system is not None:
        check(any(s.get("type") == name for s in system.findall(NS + "mime-type")), f"{name} is a known type")
    for tag in ("comment", "acronym", "expanded-acronym", "icon", "generic-icon", "glob-deleteall", "magic-deleteall"):
        check(t.find(NS + tag) is None, f"{name}: no <{tag}> of ours")

with tempdir() as tmp:
    share = os.path.join(tmp, "share")
    os.makedirs(os.path.join(share, "mime", "packages"))
    if system is not None:
        shutil.copy(SYSTEM, os.path.join(share, "mime", "packages"))
    shutil.copy(PACKAGE, os.path.join(share, "mime", "packages", "norvelmap.xml"))
    code, _, err = run(["update-mime-database", "-V", os.path.join(share, "mime")])
    check(code == 0 and "warning" not in err.lower() and "error" not in err.lower(),
          f"update-mime-database accepts it ({err.strip()[-300:]})")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, "home"), XDG_DATA_DIRS=share)

    def content_type(path):
        code, out, err = run(["gio", "info", "-a", "standard::content-type", path], env=env)
        for line in out.decode().splitlines():
            if "standard::content-type:" in line:
                return line.split(":", 3)[-1].strip()
        return f"? {err.strip()}"

    # (corpus file, name to give it, type expected): by extension, and by content under a name
    # that tells nothing.
    cases = [
        ("dwg/libredwg-example_r13.dwg", "plan.dwg", "image/vnd.dwg"),
        ("dwg/libredwg-example_r14.dwg", "plan.DWG", "image/vnd.dwg"),
        ("dwg/acadsharp-sample_AC1015.dwg", "plan.bin", "image/vnd.dwg"),
        ("dxf/comanda-ex3-topo-ru.dxf", "plan.dxf", "image/vnd.dxf"),
        ("dxf/ezdxf-small_r14.dxf", "plan.bin", "image/vnd.dxf"),
        ("dxf/libredwg-example_r12.dxf", "plan.bin", "image/vnd.dxf"),
        ("hpgl/hp2xx-arcs.hgl", "plot.hgl", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-pw.hpg", "plot.hpg", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-arcs.hgl", "plot.hg", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-arcs.hgl", "plot.plo", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-fill.plt", "plot.plt", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-arcs.hgl", "plot.bin", "application/vnd.hp-hpgl"),
        ("hpgl/hp2xx-dt.plt", "plot.bin", "application/vnd.hp-hpgl"),
    ]
    for i, (rel, name, want) in enumerate(cases):
        folder = os.path.join(tmp, "files", str(i))
        os.makedirs(folder)
        target = os.path.join(folder, name)
        shutil.copyfile(corpus(rel), target)
        got = content_type(target)
        check(got == want, f"{rel} as {name}: {got}, expected {want}")

    # The owner's description stays.
    if system is not None:
        built = ET.parse(os.path.join(share, "mime", "image", "vnd.dwg.xml")).getroot()
        comment = built.find(NS + "comment")
        check(comment is not None and "AutoCAD" in (comment.text or ""), "image/vnd.dwg keeps its description")
done()
