"""MP4 and WebM files measured and decoded by FFmpeg's command-line tools,
for tests that compare them with the frames they should show.

    probe(path) -> (stream, format): ffprobe's description of the one video
        stream (its frames counted) and of the file.
    decode(path, size) -> every frame as rows of (r, g, b), decoded as BT.709
        limited range.
    psnr(a, b) -> the peak signal-to-noise ratio in dB of two such frames.
"""
import json
import math
import subprocess


def probe(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-of', 'json',
                          '-show_streams', '-show_format', path],
                         capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    if len(info['streams']) != 1:
        raise AssertionError('%d streams, not one' % len(info['streams']))
    return info['streams'][0], info['format']


def decode(path, size):
    data = subprocess.run(
        ['ffmpeg', '-v', 'error', '-i', path, '-vf',
         'scale=in_color_matrix=bt709:in_range=limited:out_range=full,format=rgb24',
         '-f', 'rawvideo', '-'], capture_output=True, check=True).stdout
    w, h = size
    frames = []
    for at in range(0, len(data), w * h * 3):
        flat = data[at:at + w * h * 3]
        frames.append([[tuple(flat[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)]
                       for y in range(h)])
    return frames


def psnr(a, b):
    errors = [(p - q) ** 2 for row_a, row_b in zip(a, b) for pa, pb in zip(row_a, row_b)
              for p, q in zip(pa, pb)]
    mse = sum(errors) / len(errors)
    return math.inf if mse == 0 else 10 * math.log10(255 ** 2 / mse)
