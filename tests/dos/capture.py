"""Readers of dosbox's captures: the AVI video (ZMBV, as dosbox 0.74 writes
it) and WAV files, and of retrace's frame log.

ZMBV frames, 8 bits per pixel: a flags byte (bit 0 key frame, bit 1 palette
change); a key frame then holds a 6-byte header (version, compression,
format, block width, block height) and restarts the zlib stream. The
inflated data of a key frame is the palette (768 bytes) and the pixels; of a
delta frame, the palette XOR (if bit 1), a table of one motion vector per
block (two signed bytes, the low bit of the first marks XOR data for the
block), padded to 4 bytes, then the XOR data of the marked blocks in order.
"""
import json
import struct
import wave
import zlib

import numpy as np


def _chunks(data, start, end):
    offset = start
    while offset + 8 <= end:
        name = data[offset:offset + 4]
        size = struct.unpack_from("<I", data, offset + 4)[0]
        yield name, offset + 8, size
        offset += 8 + size + (size & 1)


def avi_video_chunks(path):
    """The payloads of the video stream's chunks, in order, and the frame rate."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"AVI ":
        raise ValueError(f"{path}: not an AVI file")
    fps = None
    frames = []
    for name, body, size in _chunks(data, 12, len(data)):
        if name != b"LIST":
            continue
        kind = data[body:body + 4]
        if kind == b"hdrl":
            for sub, sbody, ssize in _chunks(data, body + 4, body + size):
                if sub == b"LIST" and data[sbody:sbody + 4] == b"strl":
                    for h, hbody, hsize in _chunks(data, sbody + 4, sbody + ssize):
                        if h == b"strh" and data[hbody:hbody + 4] == b"vids" and fps is None:
                            scale, rate = struct.unpack_from("<II", data, hbody + 20)
                            fps = rate / scale
        elif kind == b"movi":
            for sub, sbody, ssize in _chunks(data, body + 4, body + size):
                if sub == b"00dc":
                    frames.append(data[sbody:sbody + ssize])
    return frames, fps


def zmbv_frames(chunks, width, height):
    """Yields each frame as a (height, width) uint8 array of colour indices."""
    inflater = None
    frame = np.zeros((height, width), np.uint8)
    block_w = block_h = 16
    for chunk in chunks:
        if len(chunk) == 0:  # a dropped frame: the picture stays
            yield frame
            continue
        flags = chunk[0]
        if flags & 1:
            _major, _minor, compression, pixel_format, block_w, block_h = chunk[1:7]
            if compression != 1 or pixel_format != 4:
                raise ValueError("only zlib-compressed 8-bit ZMBV is read")
            inflater = zlib.decompressobj()
            raw = inflater.decompress(chunk[7:])
            frame = np.frombuffer(raw, np.uint8, width * height, 768).reshape(height, width).copy()
            yield frame
            continue
        if inflater is None:
            raise ValueError("delta frame before the first key frame")
        raw = inflater.decompress(chunk[1:])
        at = 768 if flags & 2 else 0
        blocks_x = (width + block_w - 1) // block_w
        blocks_y = (height + block_h - 1) // block_h
        count = blocks_x * blocks_y
        table = np.frombuffer(raw, np.int8, count * 2, at).reshape(count, 2)
        at += (count * 2 + 3) & ~3
        if not table.any():
            yield frame
            continue
        previous = frame
        frame = previous.copy()
        for b in range(count):
            vx, vy = int(table[b, 0]), int(table[b, 1])
            if vx == 0 and vy == 0:
                continue
            x = (b % blocks_x) * block_w
            y = (b // blocks_x) * block_h
            w = min(block_w, width - x)
            h = min(block_h, height - y)
            dx, dy = vx >> 1, vy >> 1
            sx, sy = x + dx, y + dy
            block = np.zeros((h, w), np.uint8)
            # Source pixels outside the picture read as 0.
            x0, x1 = max(sx, 0), min(sx + w, width)
            y0, y1 = max(sy, 0), min(sy + h, height)
            if x0 < x1 and y0 < y1:
                block[y0 - sy:y1 - sy, x0 - sx:x1 - sx] = previous[y0:y1, x0:x1]
            if vx & 1:
                xor = np.frombuffer(raw, np.uint8, w * h, at).reshape(h, w)
                at += w * h
                block ^= xor
            frame[y:y + h, x:x + w] = block
        yield frame


def read_wav(path):
    """Samples as float64 in [-1, 1), shape (n, channels), and the rate."""
    with wave.open(str(path), "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: only 16-bit WAV is read")
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(np.float64) / 32768.0
        return data.reshape(-1, w.getnchannels()), rate


def read_frame_log(path):
    """retrace's frame log: one dict per retrace."""
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]
