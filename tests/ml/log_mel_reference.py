#!/usr/bin/python3
"""Reference log-mel features of the speech model, by numpy's FFT.

usage: log_mel_reference.py SECONDS SEED SAMPLES_OUT MEL_OUT
Writes a test signal (a chirp, a tone burst and noise, 16 kHz, float32) and its 80 × 3000 float32
log-mel window, band after band.
"""
import sys

import numpy as np

RATE, N_FFT, HOP, MELS = 16000, 400, 160, 80
WINDOW = 30 * RATE


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    step = 200.0 / 3
    mels = f / step
    log_start = 1000.0 / step
    log_step = np.log(6.4) / 27.0
    above = f >= 1000.0
    mels[above] = log_start + np.log(f[above] / 1000.0) / log_step
    return mels


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    step = 200.0 / 3
    freqs = step * m
    log_start = 1000.0 / step
    log_step = np.log(6.4) / 27.0
    above = m >= log_start
    freqs[above] = 1000.0 * np.exp(log_step * (m[above] - log_start))
    return freqs


def mel_filters():
    fft_freqs = np.linspace(0, RATE / 2, 1 + N_FFT // 2)
    points = mel_to_hz(np.linspace(hz_to_mel(np.array([0.0]))[0], hz_to_mel(np.array([RATE / 2]))[0], MELS + 2))
    widths = np.diff(points)
    ramps = points[:, None] - fft_freqs[None, :]
    weights = np.zeros((MELS, len(fft_freqs)))
    for i in range(MELS):
        lower = -ramps[i] / widths[i]
        upper = ramps[i + 2] / widths[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (points[2:MELS + 2] - points[:MELS]))[:, None]
    return weights


def log_mel(samples):
    audio = np.zeros(WINDOW, dtype=np.float64)
    audio[:len(samples)] = samples[:WINDOW]
    padded = np.pad(audio, N_FFT // 2, mode="reflect")
    hann = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    count = 1 + (len(padded) - N_FFT) // HOP
    frames = np.stack([padded[t * HOP:t * HOP + N_FFT] * hann for t in range(count)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    power = power[:-1]
    mel = mel_filters() @ power.T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return ((log + 4.0) / 4.0).astype(np.float32)


def signal(seconds, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    chirp = 0.4 * np.sin(2 * np.pi * (100 + 1500 * t) * t)
    burst = 0.3 * np.sin(2 * np.pi * 440 * t) * ((t % 1.0) < 0.25)
    return (chirp + burst + 0.02 * rng.standard_normal(len(t))).astype(np.float32)


def main():
    seconds, seed, samples_out, mel_out = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    samples = signal(seconds, seed)
    samples.tofile(samples_out)
    log_mel(samples.astype(np.float64)).tofile(mel_out)


if __name__ == "__main__":
    main()
