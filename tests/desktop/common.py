"""What the desktop tests share: the programs under test, the corpus, PNG sizes."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CLI = os.environ["NORVEL_CLI"]
SOURCE = os.environ["NORVEL_SOURCE"]
CORPUS = os.environ.get("NORVEL_CORPUS") or os.environ["NORVEL_CORPUS_DEFAULT"]
SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def done():
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")
    sys.exit(0)


def corpus(rel):
    path = os.path.join(CORPUS, rel)
    if not os.path.isfile(path):
        print("corpus file missing:", path)
        sys.exit(SKIP)
    return path


def run(args, stdin=None, **kw):
    """Runs a program without a shell; returns (exit code, stdout bytes, stderr text)."""
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=120, **kw)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def png_size(data):
    """Width and height from a PNG's header, or None when the bytes are not a PNG."""
    if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def png_corner_is_white(data):
    """True when the first pixel of an 8-bit RGB/RGBA PNG without interlace is white."""
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, _, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        return None
    raw = zlib.decompress(idat)
    # Every filter predicts the first pixel of the first row from zeros: it is stored as it is.
    channels = 3 if colour == 2 else 4
    first = raw[1:1 + channels]
    return all(b >= 250 for b in first[:3])


def tempdir():
    return tempfile.TemporaryDirectory(prefix="norvel-desktop-")
