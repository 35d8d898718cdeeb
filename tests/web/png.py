"""Just enough PNG for the page's tests: 8-bit RGB or RGBA, not interlaced,
which is what Chromium's screenshots and SDL2_image's IMG_SavePNG write."""
import struct
import zlib


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb  # rgb: 3 bytes a pixel

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.rgb[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)] for r in range(h)]
        return Picture(w, h, b"".join(rows))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    n = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * n
    out = bytearray(height * stride)
    # Sub and Up, most of a 4K screenshot's rows, add whole rows at once as
    # integers, a byte a lane: a byte-by-byte loop takes a minute there.
    low = int.from_bytes(b"\x7f" * stride, "big")
    high = int.from_bytes(b"\x80" * stride, "big")

    def add(a, b):
        return ((a & low) + (b & low)) ^ ((a ^ b) & high)

    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 1:
            # Each byte plus all those n, 2n, ... before it, in log2 steps.
            sums, step = int.from_bytes(line, "big"), n
            while step < stride:
                sums = add(sums, sums >> 8 * step)
                step *= 2
            line = sums.to_bytes(stride, "big")
        elif kind == 2:
            line = add(int.from_bytes(line, "big"), int.from_bytes(prev, "big")).to_bytes(stride, "big")
        elif kind == 3:
            line = bytearray(line)
            for i in range(stride):
                left = line[i - n] if i >= n else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            line = bytearray(line)
            for i in range(stride):
                left = line[i - n] if i >= n else 0
                upper_left = prev[i - n] if i >= n else 0
                line[i] = (line[i] + _paeth(left, prev[i], upper_left)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    if n == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = out[0::4], out[1::4], out[2::4]
        out = rgb
    return Picture(width, height, bytes(out))


def read(path):
    with open(path, "rb") as f:
        return decode(f.read())
