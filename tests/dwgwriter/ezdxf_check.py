"""Checks the generated map with ezdxf, a reader nobody here wrote.

usage: ezdxf_check.py NORVEL_MAPGEN OUTDIR

Generates the twins into OUTDIR, then: the DXF loads with ezdxf.readfile and its auditor finds no
error; the DWG's file header, header variables and classes load with ezdxf's DWG loader with CRC
checks on, and the header variables come to an end exactly where their section says.
"""
import os
import subprocess
import sys

import ezdxf
from ezdxf.addons import dwg
from ezdxf.addons.dwg import header_section
from ezdxf.tools.binarydata import BitStream


def main():
    tool, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    subprocess.run([tool, out], check=True)

    doc = ezdxf.readfile(os.path.join(out, "norvel.dxf"))
    auditor = doc.audit()
    for error in auditor.errors:
        print("audit error:", error)
    msp = doc.modelspace()
    types = {e.dxftype() for e in msp}
    print(len(msp), "model-space entities:", sorted(types))
    assert not auditor.has_errors, "the auditor found errors"
    assert doc.encoding == "cp1251", doc.encoding
    assert any(layer.dxf.name == "Улицы" for layer in doc.layers), "no layer named in Cyrillic"

    data = open(os.path.join(out, "norvel.dwg"), "rb").read()
    header = dwg.FileHeader(data, crc_check=True)
    assert header.version == "AC1015" and header.encoding == "cp1251"
    loaded = dwg.load(data, crc_check=True)
    classes = [c.dxf.name for c in loaded.classes]
    assert "LAYOUT" in classes, classes
    # Every R2000 header variable is read, and then nothing is left but padding.
    seeker, _ = header.sections[0]
    size = int.from_bytes(data[seeker + 16:seeker + 20], "little")
    bits = BitStream(data[seeker + 20:seeker + 20 + size], dxfversion="AC1015", encoding="cp1251")
    variables = header_section.parse_header(bits)
    assert size * 8 - bits.bit_index < 8, (size * 8, bits.bit_index)
    assert variables["$LTSCALE"] == 1.0
    print("DWG header variables:", len(variables), "read to bit", bits.bit_index, "of", size * 8)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
