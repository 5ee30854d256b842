#!/usr/bin/env python3
"""Compares what a sound server heard with the file's own conversion.

usage: heard_match.py HEARD.wav CONVERTED.wav
Both are 16-bit PCM of the same rate and channels. The recording holds silence before and
after the stream, which starts where the conversion lines up with it best. Prints one line:
"SECONDS MATCHING TOTAL": the recording's length, and how many of the conversion's samples
the recording holds unchanged, in order, from there.
"""
import array
import sys
import wave


def samples(path):
    with wave.open(path, "rb") as wav:
        if wav.getsampwidth() != 2:
            sys.exit(f"{path}: not 16-bit PCM")
        frames = wav.readframes(wav.getnframes())
        data = array.array("h", frames)
        if sys.byteorder != "little":
            data.byteswap()
        return data, wav.getframerate(), wav.getnchannels()


def first_sound(data, channels, threshold=64):
    """The first sample frame holding a sample of at least threshold: dither noise is less."""
    at = next((i for i, s in enumerate(data) if abs(s) >= threshold), len(data))
    return at - at % channels


def matches(heard, start, converted, count=None):
    end = len(converted) if count is None else min(count, len(converted))
    return sum(1 for a, b in zip(heard[start:start + end], converted[:end]) if a == b)


def main():
    heard, rate, channels = samples(sys.argv[1])
    converted, converted_rate, converted_channels = samples(sys.argv[2])
    if (rate, channels) != (converted_rate, converted_channels):
        sys.exit("the recording and the conversion differ in rate or channels")
    # The first sounds line up within a few frames; the exact place is where most samples agree.
    guess = max(first_sound(heard, channels) - first_sound(converted, channels), 0)
    window = rate * channels // 10
    candidates = range(max(guess - 64 * channels, 0), guess + 64 * channels + 1, channels)
    start = max(candidates, key=lambda at: matches(heard, at, converted, window))
    print(f"{len(heard) / channels / rate:.2f} {matches(heard, start, converted)} {len(converted)}")


if __name__ == "__main__":
    main()
