"""A GIF reader of the tests' own, independent of FFmpeg: global and local
colour tables, transparency, disposal methods, frame offsets, interlacing and
the variable-length LZW codes of GIF89a.

    read(data) -> Gif with .width, .height, .loop and .frames, each frame a
    (pixels, delay) pair: pixels a list of rows of (r, g, b) as the frame is
    shown (None where nothing was ever drawn), delay in hundredths of a second.
"""
import struct


class Gif:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.loop = None
        self.frames = []


def lzw_decode(data, min_code_size, count):
    """The first `count` indices the LZW code stream `data` encodes."""
    clear = 1 << min_code_size
    end = clear + 1
    size = min_code_size + 1
    table = [bytes([i]) for i in range(clear)] + [b'', b'']
    out = bytearray()
    prev = None
    buf = bits = at = 0
    while len(out) < count:
        while bits < size:
            if at >= len(data):
                raise ValueError('LZW data ends early')
            buf |= data[at] << bits
            bits += 8
            at += 1
        code = buf & ((1 << size) - 1)
        buf >>= size
        bits -= size
        if code == clear:
            size = min_code_size + 1
            del table[clear + 2:]
            prev = None
            continue
        if code == end:
            break
        if prev is None:
            if code >= clear:
                raise ValueError('LZW code %d after a clear code' % code)
            entry = table[code]
        else:
            if code < len(table):
                entry = table[code]
            elif code == len(table):
                entry = prev + prev[:1]
            else:
                raise ValueError('LZW code %d beyond the table' % code)
            if len(table) < 4096:
                table.append(prev + entry[:1])
                if len(table) == 1 << size and size < 12:
                    size += 1
        out += entry
        prev = entry
    if len(out) < count:
        raise ValueError('LZW data holds %d of %d pixels' % (len(out), count))
    return bytes(out[:count])


def colour_table(data, at, flags):
    n = 2 << (flags & 7)
    raw = data[at:at + 3 * n]
    return [tuple(raw[3 * i:3 * i + 3]) for i in range(n)], at + 3 * n


def sub_blocks(data, at):
    """The bytes of a run of sub-blocks and the position after it."""
    out = bytearray()
    while True:
        n = data[at]
        at += 1
        if n == 0:
            return bytes(out), at
        out += data[at:at + n]
        at += n


def deinterlace(rows):
    order = (list(range(0, len(rows), 8)) + list(range(4, len(rows), 8))
             + list(range(2, len(rows), 4)) + list(range(1, len(rows), 2)))
    out = [None] * len(rows)
    for row, y in zip(rows, order):
        out[y] = row
    return out


def read(data):
    if data[:6] not in (b'GIF87a', b'GIF89a'):
        raise ValueError('not a GIF file')
    width, height, flags, _background, _aspect = struct.unpack_from('<HHBBB', data, 6)
    gif = Gif(width, height)
    at = 13
    global_table = None
    if flags & 0x80:
        global_table, at = colour_table(data, at, flags)
    canvas = [[None] * width for _ in range(height)]
    control = None   # (disposal, delay, transparent index or None)
    while True:
        kind = data[at]
        at += 1
        if kind == 0x3B:
            return gif
        if kind == 0x21:
            label = data[at]
            body, at = sub_blocks(data, at + 1)
            if label == 0xF9:
                packed, delay, index = struct.unpack_from('<BHB', body)
                control = ((packed >> 2) & 7, delay, index if packed & 1 else None)
            elif label == 0xFF and body[:11] == b'NETSCAPE2.0' and body[11] == 1:
                gif.loop = struct.unpack_from('<H', body, 12)[0]
            continue
        if kind != 0x2C:
            raise ValueError('unknown block 0x%02x' % kind)
        left, top, w, h, flags = struct.unpack_from('<HHHHB', data, at)
        at += 9
        table = global_table
        if flags & 0x80:
            table, at = colour_table(data, at, flags)
        if table is None:
            raise ValueError('an image without a colour table')
        min_code_size = data[at]
        codes, at = sub_blocks(data, at + 1)
        indices = lzw_decode(codes, min_code_size, w * h)
        rows = [indices[y * w:(y + 1) * w] for y in range(h)]
        if flags & 0x40:
            rows = deinterlace(rows)
        if left + w > width or top + h > height:
            raise ValueError('an image beyond the logical screen')

        disposal, delay, transparent = control or (0, 0, None)
        control = None
        before = [row[:] for row in canvas] if disposal == 3 else None
        for y, row in enumerate(rows):
            line = canvas[top + y]
            for x, index in enumerate(row):
                if index != transparent:
                    line[left + x] = table[index]
        gif.frames.append(([row[:] for row in canvas], delay))
        if disposal == 2:     # back to the background: nothing drawn there
            for y in range(top, top + h):
                canvas[y][left:left + w] = [None] * w
        elif disposal == 3:   # back to what was there before
            canvas = before
