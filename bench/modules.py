"""The modules the play benchmark renders: real 4-channel music from Debian's
tecnoballz package, and 6- and 8-channel modules built from two of its songs
played side by side (the second song's channels beside the first's, its
samples in the first's free slots, its flow effects removed so the first
song leads)."""

import pathlib
import struct

MUSIC = pathlib.Path("/usr/share/games/tecnoballz/musics")
HEADER = 1084
ROWS = 64
SAMPLES = 31

# (name, tag, first song, second song, channels taken from the second)
BUILT = [
    ("six.mod", b"6CHN", "fridge-in-space_from_reg-zbb.mod", "area3-game.mod", 2),
    ("eight.mod", b"8CHN", "mon-lapin_reg-zbb.mod", "area1-game.mod", 4),
]


class Mod:
    def __init__(self, data: bytes):
        self.data = data
        self.length = data[950]
        self.orders = list(data[952:952 + 128])
        self.patterns = max(self.orders) + 1
        self.headers = [data[20 + 30 * i:50 + 30 * i] for i in range(SAMPLES)]
        offset = HEADER + self.patterns * ROWS * 16
        self.samples = []
        for h in self.headers:
            n = 2 * struct.unpack(">H", h[22:24])[0]
            self.samples.append(data[offset:offset + n])
            offset += n

    def cell(self, pattern: int, row: int, channel: int) -> bytes:
        at = HEADER + (pattern * ROWS + row) * 16 + 4 * channel
        return self.data[at:at + 4]


def _sample_number(cell: bytes) -> int:
    return (cell[0] & 0xF0) | (cell[2] >> 4)


def _with_sample(cell: bytes, number: int) -> bytes:
    return bytes([(cell[0] & 0x0F) | (number & 0xF0), cell[1], (cell[2] & 0x0F) | ((number & 0x0F) << 4), cell[3]])


def _without_flow(cell: bytes) -> bytes:
    effect, parameter = cell[2] & 0x0F, cell[3]
    flow = effect in (0xB, 0xD, 0xF) or (effect == 0xE and parameter >> 4 in (0x6, 0xE))
    return bytes([cell[0], cell[1], cell[2] & 0xF0, 0]) if flow else cell


def side_by_side(first: Mod, second: Mod, tag: bytes, taken: int) -> bytes:
    free = [i for i in range(SAMPLES) if not first.samples[i]]
    used = [i for i in range(SAMPLES) if second.samples[i]]
    if len(used) > len(free):
        raise ValueError("the two songs have more than 31 samples")
    slot = dict(zip(used, free))
    headers = list(first.headers)
    samples = list(first.samples)
    for old, new in slot.items():
        headers[new] = second.headers[old]
        samples[new] = second.samples[old]
    patterns = []
    for k in range(first.length):
        a = first.orders[k]
        b = second.orders[k % second.length]
        rows = []
        for row in range(ROWS):
            cells = [first.cell(a, row, c) for c in range(4)]
            for c in range(taken):
                cell = _without_flow(second.cell(b, row, c))
                number = _sample_number(cell)
                if number:
                    cell = _with_sample(cell, slot.get(number - 1, -1) + 1)
                cells.append(cell)
            rows.append(b"".join(cells))
        patterns.append(b"".join(rows))
    orders = bytes(range(first.length)) + bytes(128 - first.length)
    head = first.data[:20] + b"".join(headers) + bytes([first.length, first.data[951]]) + orders + tag
    return head + b"".join(patterns) + b"".join(samples)


def build(folder: pathlib.Path) -> list:
    """The benchmark's modules as (label, path), built into folder."""
    modules = [("4ch", MUSIC / "tecnoballz.mod")]
    for name, tag, a, b, taken in BUILT:
        path = folder / name
        first = Mod((MUSIC / a).read_bytes())
        second = Mod((MUSIC / b).read_bytes())
        path.write_bytes(side_by_side(first, second, tag, taken))
        modules.append((f"{4 + taken}ch", path))
    return modules


if __name__ == "__main__":
    import sys
    for label, path in build(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")):
        print(label, path)
