#!/usr/bin/python3
"""Writes tiny models with the real voice-isolation model interfaces into a folder, for tests.

    make_tiny_isolation_models.py <folder>

<folder>/probe.onnx: a model for the model-session tests. Inputs "x" float [1,4] and "k" int32 [1];
outputs "emb" = x @ W ([1,192], W an initialiser of 3,072 bytes, so that the external-weights route
moves it out), "total" = the sum of x (no dimensions), "kf" = k as float and "ki" = k itself (int32).

<folder>/models/: an isolation model folder.
  campp_wav.onnx: "wav" float [1,N] -> "cam_embedding" float [1,192], the time-averaged log power of
    192 mel bands minus its mean over the bands (which tells two espeak-ng voices apart).
  ps4_speaker.onnx: "wav" [1,N] -> "embedding" [1,192], three times the same.
  silero_vad.onnx: "x" [1,512], "h" and "c" [2,1,64] -> "prob" [1,1] (near 1 when the chunk's RMS is
    above 0.02, near 0 below), "new_h" = h + 1 and "new_c" = c.
  ps4_extract.onnx: "wav" [1,N] and "embedding" [1,192] -> "target" = half of wav.

<folder>/extract-identity.safetensors, extract-random.safetensors, extract-bad-bands.safetensors: tiny
weights of the native extraction network (3 bands of 100, 100 and 57 bins, feature width 8, LSTM
hidden size 4, head widths 6): one whose mask heads give the mask 1 whatever comes before them, one
with random weights, and one whose band widths sum to 256.

Needs Debian's python3-onnx and python3-numpy.
"""

import json
import os
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 17)]
IR_VERSION = 8


def save(graph, path, metadata=None):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="corvane-tests")
    model.ir_version = IR_VERSION
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def probe_weights():
    return (np.arange(4 * 192, dtype=np.float32).reshape(4, 192) % 7 - 3) / 4


def probe(folder):
    nodes = [
        helper.make_node("MatMul", ["x", "W"], ["emb"]),
        helper.make_node("ReduceSum", ["x"], ["total"], keepdims=0),
        helper.make_node("Cast", ["k"], ["kf"], to=TensorProto.FLOAT),
        helper.make_node("Identity", ["k"], ["ki"]),
    ]
    graph = helper.make_graph(
        nodes, "probe",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 4]),
         helper.make_tensor_value_info("k", TensorProto.INT32, [1])],
        [helper.make_tensor_value_info("emb", TensorProto.FLOAT, [1, 192]),
         helper.make_tensor_value_info("total", TensorProto.FLOAT, []),
         helper.make_tensor_value_info("kf", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("ki", TensorProto.INT32, [1])],
        [numpy_helper.from_array(probe_weights(), "W")])
    save(graph, os.path.join(folder, "probe.onnx"))


def mel_matrix(bins=257, bands=192, rate=16000):
    def mel(f):
        return 2595 * np.log10(1 + f / 700)
    edges = 700 * (10 ** (np.linspace(mel(60), mel(rate / 2), bands + 2) / 2595) - 1)
    freqs = np.linspace(0, rate / 2, bins)
    matrix = np.zeros((bins, bands), dtype=np.float32)
    for b in range(bands):
        lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
        rise = (freqs - lo) / max(mid - lo, 1e-3)
        fall = (hi - freqs) / max(hi - mid, 1e-3)
        matrix[:, b] = np.maximum(0, np.minimum(rise, fall))
    return matrix + 1e-4


def embedder(folder, name, output, scale):
    window = np.hanning(512).astype(np.float32)
    nodes = [
        helper.make_node("Unsqueeze", ["wav", "axis2"], ["signal"]),
        helper.make_node("STFT", ["signal", "step", "window"], ["spectrum"], onesided=1),
        helper.make_node("Mul", ["spectrum", "spectrum"], ["squares"]),
        helper.make_node("ReduceSum", ["squares", "axis3"], ["power"], keepdims=0),
        helper.make_node("MatMul", ["power", "mel"], ["bands"]),
        helper.make_node("Add", ["bands", "eps"], ["floored"]),
        helper.make_node("Log", ["floored"], ["logmel"]),
        helper.make_node("ReduceMean", ["logmel"], ["average"], axes=[1], keepdims=0),
        helper.make_node("ReduceMean", ["average"], ["level"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["average", "level"], ["centred"]),
        helper.make_node("Mul", ["centred", "scale"], [output]),
    ]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("wav", TensorProto.FLOAT, [1, "N"])],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, [1, 192])],
        [numpy_helper.from_array(np.array([2], dtype=np.int64), "axis2"),
         numpy_helper.from_array(np.array([3], dtype=np.int64), "axis3"),
         numpy_helper.from_array(np.array(160, dtype=np.int64), "step"),
         numpy_helper.from_array(window, "window"),
         numpy_helper.from_array(mel_matrix(), "mel"),
         numpy_helper.from_array(np.array(1e-6, dtype=np.float32), "eps"),
         numpy_helper.from_array(np.array(scale, dtype=np.float32), "scale")])
    save(graph, os.path.join(folder, name + ".onnx"))


def voice_activity(folder):
    nodes = [
        helper.make_node("Mul", ["x", "x"], ["squares"]),
        helper.make_node("ReduceMean", ["squares"], ["meansquare"], axes=[1], keepdims=1),
        helper.make_node("Sqrt", ["meansquare"], ["rms"]),
        helper.make_node("Sub", ["rms", "level"], ["above"]),
        helper.make_node("Mul", ["above", "steep"], ["logit"]),
        helper.make_node("Sigmoid", ["logit"], ["prob"]),
        helper.make_node("Add", ["h", "one"], ["new_h"]),
        helper.make_node("Identity", ["c"], ["new_c"]),
    ]
    graph = helper.make_graph(
        nodes, "silero_vad",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 512]),
         helper.make_tensor_value_info("h", TensorProto.FLOAT, [2, 1, 64]),
         helper.make_tensor_value_info("c", TensorProto.FLOAT, [2, 1, 64])],
        [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, 1]),
         helper.make_tensor_value_info("new_h", TensorProto.FLOAT, [2, 1, 64]),
         helper.make_tensor_value_info("new_c", TensorProto.FLOAT, [2, 1, 64])],
        [numpy_helper.from_array(np.array(0.02, dtype=np.float32), "level"),
         numpy_helper.from_array(np.array(500, dtype=np.float32), "steep"),
         numpy_helper.from_array(np.array(1, dtype=np.float32), "one")])
    save(graph, os.path.join(folder, "silero_vad.onnx"))


def cpu_extraction(folder):
    graph = helper.make_graph(
        [helper.make_node("Mul", ["wav", "half"], ["target"])], "ps4_extract",
        [helper.make_tensor_value_info("wav", TensorProto.FLOAT, [1, "N"]),
         helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, 192])],
        [helper.make_tensor_value_info("target", TensorProto.FLOAT, [1, "N"])],
        [numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half")])
    save(graph, os.path.join(folder, "ps4_extract.onnx"))


def write_safetensors(path, tensors):
    header, data = {}, b""
    for name, array in tensors.items():
        raw = array.tobytes()
        dtype = "I32" if array.dtype == np.int32 else "F32"
        header[name] = {"dtype": dtype, "shape": list(array.shape), "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    text = json.dumps(header).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)) + text + data)


def extraction_weights(widths, identity, seed, d=8, h=4, heads=6, heads2=None, e=192):
    """Every tensor of the native extraction network; heads and heads2 are the widths of the two head
    layers (heads2 the same as heads unless given)."""
    rng = np.random.default_rng(seed)
    heads2 = heads2 or heads

    def rand(*shape):
        return (rng.standard_normal(shape) * 0.3).astype(np.float32)

    t = {"band_width": np.array(widths, dtype=np.int32), "fuse.w": rand(d, e), "fuse.b": rand(d) + 1}
    for k, s in enumerate(widths):
        t[f"bn.{k}.gn.w"], t[f"bn.{k}.gn.b"] = rand(2 * s) + 1, rand(2 * s)
        t[f"bn.{k}.conv.w"], t[f"bn.{k}.conv.b"] = rand(d, 2 * s), rand(d)
        t[f"mask.{k}.gn.w"], t[f"mask.{k}.gn.b"] = rand(d) + 1, rand(d)
        t[f"mask.{k}.c1.w"], t[f"mask.{k}.c1.b"] = rand(heads, d), rand(heads)
        t[f"mask.{k}.c2.w"], t[f"mask.{k}.c2.b"] = rand(heads2, heads), rand(heads2)
        if identity:
            t[f"mask.{k}.c3.w"] = np.zeros((4 * s, heads2), dtype=np.float32)
            t[f"mask.{k}.c3.b"] = np.concatenate([np.ones(s), np.zeros(s), np.full(2 * s, 30.0)]).astype(np.float32)
        else:
            t[f"mask.{k}.c3.w"], t[f"mask.{k}.c3.b"] = rand(4 * s, heads2), rand(4 * s)
    for l in range(6):
        for path in ("band", "comm"):
            p = f"sep.{l}.{path}"
            t[p + ".gn.w"], t[p + ".gn.b"] = rand(d) + 1, rand(d)
            for direction in ("f", "b"):
                t[f"{p}.{direction}.wih"] = rand(4 * h, d)
                t[f"{p}.{direction}.whh"] = rand(4 * h, h)
                t[f"{p}.{direction}.bias"] = rand(4 * h)
            t[p + ".proj.w"], t[p + ".proj.b"] = rand(d, 2 * h), rand(d)
    return t


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    probe(folder)
    models = os.path.join(folder, "models")
    os.makedirs(models, exist_ok=True)
    embedder(models, "campp_wav", "cam_embedding", 1.0)
    embedder(models, "ps4_speaker", "embedding", 3.0)
    voice_activity(models)
    cpu_extraction(models)
    write_safetensors(os.path.join(folder, "extract-identity.safetensors"), extraction_weights([100, 100, 57], True, 1))
    write_safetensors(os.path.join(folder, "extract-random.safetensors"), extraction_weights([100, 100, 57], False, 2))
    write_safetensors(os.path.join(folder, "extract-bad-bands.safetensors"), extraction_weights([100, 100, 56], False, 3))


if __name__ == "__main__":
    main()
