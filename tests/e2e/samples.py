"""Sample files for the end-to-end tests, generated on the fly (nothing
binary is kept in the tree). Each sample knows the MIME type nginx gives it
and whether tesmo.dll has to report it."""

import os
import random
import struct
import zlib
from dataclasses import dataclass

@dataclass(frozen=True)
class Sample:
    name: str
    mime: str
    data: bytes
    # What a correct DLL reports, and why, decided by hand for each sample.
    is_video: bool


def _box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def _filler(seed, size):
    """Deterministic bytes that never contain an upper-case letter, so no
    text signature can appear in them by chance."""
    raw = random.Random(seed).randbytes(size)
    return raw.translate(bytes(b if not 0x41 <= b <= 0x5A else b ^ 0x20 for b in range(256)))


def _iso_media(brand, compatible, seed, size):
    """An ISO base media file: ftyp, then a free box, then mdat up to `size`."""
    head = _box(b"ftyp", brand + struct.pack(">I", 0) + b"".join(compatible))
    head += _box(b"free", b"\0" * 16)
    body = _filler(seed, size - len(head) - 8)
    return head + _box(b"mdat", body)


def _flv(seed, size):
    header = b"FLV\x01\x05" + struct.pack(">I", 9) + struct.pack(">I", 0)
    return header + _filler(seed, size - len(header))


def _png(seed):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    ihdr = struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + _filler(seed + row, 64 * 3) for row in range(64)))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def _html(size):
    text = "<!DOCTYPE html>\n<html><head><title>a page</title></head><body>\n"
    line = "<p>just a page about nothing in particular, with no video in it.</p>\n"
    while len(text) < size - 16:
        text += line
    return (text + "</body></html>\n").encode()


def build_samples():
    """Every sample by name."""
    mp4_tiny = _box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2") + _box(b"mdat", b"\0" * 32)
    samples = [
        # A video content type, whatever the bytes.
        Sample("clip_mp42.mp4", "video/mp4", _iso_media(b"mp42", [b"mp42", b"isom"], 1, 700_000), True),
        Sample("clip_isom.mp4", "video/mp4", _iso_media(b"isom", [b"isom", b"avc1"], 2, 300_000), True),
        Sample("clip.mov", "video/quicktime", _iso_media(b"qt  ", [b"qt  "], 3, 200_000), True),
        Sample("clip.3gp", "video/3gpp", _iso_media(b"3gp4", [b"3gp4", b"isom"], 4, 120_000), True),
        Sample("clip.flv", "video/x-flv", _flv(6, 150_000), True),
        # No video type: the ftyp brands dash and mp42 in the first bytes.
        Sample("segment.m4s", "application/octet-stream", _iso_media(b"dash", [b"iso6", b"dash"], 5, 90_000), True),
        Sample("download.bin", "application/octet-stream", _iso_media(b"mp42", [b"mp42"], 7, 250_000), True),
        # Neither: pages, data, an image.
        Sample("page.html", "text/html", _html(20_000), False),
        Sample("data.json", "application/json", (b'{"items": [' + b", ".join(b'{"n": %d}' % i for i in range(800)) +
                                                 b"]}\n"), False),
        Sample("image.png", "image/png", _png(8), False),
        # An isom brand in a body of 64 bytes is never looked at; with one byte more it is.
        Sample("body64.bin", "application/octet-stream", mp4_tiny[:64], False),
        Sample("body65.bin", "application/octet-stream", mp4_tiny[:64] + b"\0", True),
    ]
    assert len(samples[-2].data) == 64 and len(samples[-1].data) == 65
    return {sample.name: sample for sample in samples}


def write_samples(directory, samples=None):
    samples = samples or build_samples()
    os.makedirs(directory, exist_ok=True)
    for sample in samples.values():
        with open(os.path.join(directory, sample.name), "wb") as out:
            out.write(sample.data)
    return samples
