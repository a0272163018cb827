#!/usr/bin/env python3
"""Writes the short audio tracks the local stand-in service serves (tests/support/media).

Speech comes from espeak-ng (voice cmn), music is synthesised here; both are encoded by lame as
mono MP3 at a low bit rate so the committed files stay small. Run by hand when the set changes;
the build and the app never run it. Needs the Debian packages espeak-ng and lame.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support", "media")

SPEECH = {
    "speech_1": "欢迎光临，本店今日全场八折优惠。",
    "speech_2": "早上好，祝您有美好的一天。",
    "speech_3": "新品上市，欢迎进店选购。",
    "voice_sample": "您好，我是您的配音助手。",
}

# (file, tempo in beats per minute, notes as semitones above A3, seconds)
MUSIC = {
    "music_1": (120, [0, 4, 7, 12, 7, 4, 0, 4, 7, 12, 16, 12], 8.0),
    "music_2": (96, [0, 3, 7, 10, 7, 3, 5, 8, 12, 8, 5, 3], 8.0),
    "music_3": (140, [0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5], 8.0),
}

RATE = 22050


def encode(wav_path, mp3_path):
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", "24", "--resample", "22.05", wav_path, mp3_path], check=True)


def speech(name, text, tmp):
    wav_path = os.path.join(tmp, name + ".wav")
    subprocess.run(["espeak-ng", "-v", "cmn", "-s", "150", "-w", wav_path, text], check=True)
    encode(wav_path, os.path.join(OUT, name + ".mp3"))


def music(name, tempo, notes, seconds, tmp):
    wav_path = os.path.join(tmp, name + ".wav")
    beat = 60.0 / tempo
    total = int(seconds * RATE)
    frames = bytearray()
    for i in range(total):
        t = i / RATE
        note = notes[int(t / beat) % len(notes)]
        freq = 220.0 * (2 ** (note / 12.0))
        phase = (t % beat) / beat
        envelope = min(1.0, phase * 20) * (1.0 - phase) ** 1.5
        fade = min(1.0, t * 4, (seconds - t) * 4)
        sample = 0.35 * envelope * fade * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
        sample += 0.1 * fade * math.sin(2 * math.pi * 110.0 * t)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, sample)) * 32767))
    with wave.open(wav_path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))
    encode(wav_path, os.path.join(OUT, name + ".mp3"))


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in SPEECH.items():
            speech(name, text, tmp)
        for name, (tempo, notes, seconds) in MUSIC.items():
            music(name, tempo, notes, seconds, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
