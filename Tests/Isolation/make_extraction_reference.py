#!/usr/bin/python3
"""Writes the committed fixture that checks the native extraction network against PyTorch.

Run by hand, never at build or test time (CI has no PyTorch):

    /usr/bin/python3 Tests/Isolation/make_extraction_reference.py

Needs Debian's python3-torch, python3-numpy and python3-onnx (the last only because the weights come from
make_tiny_isolation_models.py). Run it again after changing it, and commit both files it writes:

Tests/Isolation/fixtures/extract-reference.safetensors: seeded random weights of the network with every
  tensor it reads: 4 bands of 31, 58, 72 and 96 bins, feature width 6, LSTM hidden size 5, head widths
  7 and 5, six separator layers.
Tests/Isolation/fixtures/extract-reference-signals.safetensors: "input" (20,000 seeded random samples,
  157 frames, so the pass over frames runs in three time blocks), "embedding" (192 values of unit length)
  and "expected", the output of the same network built here from PyTorch's own STFT, LSTM, group
  normalisation and gated linear unit, computed in double precision.
"""

import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_tiny_isolation_models import extraction_weights, write_safetensors  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
WIDTHS = [31, 58, 72, 96]
SAMPLES = 20000
FFT, HOP = 512, 128
EPS = 2.0 ** -23


def norm(x, w, name):
    """Per index of the first axis, normalised over the other two; scale and shift per second axis."""
    return F.group_norm(x, 1, w[name + ".w"], w[name + ".b"], EPS)


def bilstm(x, w, name):
    """x: batch x sequence x features -> batch x sequence x 2H, forward outputs then backward ones."""
    hidden = w[name + ".f.whh"].shape[1]
    lstm = torch.nn.LSTM(x.shape[2], hidden, batch_first=True, bidirectional=True).to(x.dtype)
    with torch.no_grad():
        for suffix, direction in (("", "f"), ("_reverse", "b")):
            getattr(lstm, "weight_ih_l0" + suffix).copy_(w[f"{name}.{direction}.wih"])
            getattr(lstm, "weight_hh_l0" + suffix).copy_(w[f"{name}.{direction}.whh"])
            getattr(lstm, "bias_ih_l0" + suffix).copy_(w[f"{name}.{direction}.bias"])
            getattr(lstm, "bias_hh_l0" + suffix).zero_()
        return lstm(x)[0]


def resrnn(x, w, name):
    """x: batch x features x sequence, plus the projected bidirectional LSTM of its normalisation."""
    y = norm(x, w, name + ".gn").transpose(1, 2)
    y = F.linear(bilstm(y, w, name), w[name + ".proj.w"], w[name + ".proj.b"])
    return x + y.transpose(1, 2)


def extract(samples, embedding, w):
    window = torch.hann_window(FFT, periodic=True, dtype=samples.dtype)
    spectrum = torch.stft(samples, FFT, HOP, window=window, center=True, pad_mode="reflect",
                          onesided=True, return_complex=True)  # 257 x F
    starts = np.cumsum([0] + WIDTHS[:-1])
    bands = [spectrum[u:u + s] for u, s in zip(starts, WIDTHS)]

    features = []
    for k, band in enumerate(bands):
        z = norm(torch.cat([band.real, band.imag])[None], w, f"bn.{k}.gn")
        features.append(F.conv1d(z, w[f"bn.{k}.conv.w"][:, :, None], w[f"bn.{k}.conv.b"])[0])
    y = torch.stack(features)  # K x D x F
    y = y * F.linear(embedding, w["fuse.w"], w["fuse.b"])[None, :, None]

    for layer in range(6):
        y = resrnn(y, w, f"sep.{layer}.band")  # over frames, bands as the batch
        y = resrnn(y.permute(2, 1, 0), w, f"sep.{layer}.comm").permute(2, 1, 0)  # over bands, per frame

    masked = []
    for k, band in enumerate(bands):
        x = norm(y[k][None], w, f"mask.{k}.gn")[0]
        h = torch.tanh(F.linear(x.T, w[f"mask.{k}.c1.w"], w[f"mask.{k}.c1.b"]))
        h = torch.tanh(F.linear(h, w[f"mask.{k}.c2.w"], w[f"mask.{k}.c2.b"]))
        m = F.glu(F.linear(h, w[f"mask.{k}.c3.w"], w[f"mask.{k}.c3.b"]).T, dim=0)  # 2·S x F
        masked.append(band * torch.complex(m[:WIDTHS[k]], m[WIDTHS[k]:]))
    return torch.istft(torch.cat(masked), FFT, HOP, window=window, center=True, length=samples.shape[0])


def main():
    tensors = extraction_weights(WIDTHS, False, 7, d=6, h=5, heads=7, heads2=5)
    rng = np.random.default_rng(11)
    samples = (rng.standard_normal(SAMPLES) * 0.1).astype(np.float32)
    embedding = rng.standard_normal(192)
    embedding = (embedding / np.linalg.norm(embedding)).astype(np.float32)

    def run(dtype):
        w = {name: torch.from_numpy(t).to(dtype) for name, t in tensors.items() if name != "band_width"}
        return extract(torch.from_numpy(samples).to(dtype), torch.from_numpy(embedding).to(dtype), w).numpy()

    expected = run(torch.float64)
    single = run(torch.float32)
    scale = np.abs(expected).max()
    print(f"output scale {scale:.4g}; single precision differs by {np.abs(single - expected).max() / scale:.3g} of it")

    os.makedirs(FIXTURES, exist_ok=True)
    write_safetensors(os.path.join(FIXTURES, "extract-reference.safetensors"), tensors)
    write_safetensors(os.path.join(FIXTURES, "extract-reference-signals.safetensors"),
                      {"input": samples, "embedding": embedding, "expected": expected.astype(np.float32)})


if __name__ == "__main__":
    main()
