#!/usr/bin/python3
"""Writes tiny speech models with the real model interfaces into a folder, for tests and benchmarks.

    make_tiny_models.py <folder>

<folder>/sense-voice/model.int8.onnx and tokens.txt: a SenseVoice-interface model that emits the four
prompt frames (English, neutral, speech, with text normalisation) and then, for every feature frame,
the token "hello" when the frame is voiced and the blank otherwise, so that greedy decoding gives one
"hello" per voiced stretch of audio. The voicing weights are an INT8 initialiser of more than 1,024
bytes, so the model also exercises weights that the external-data rewrite moves out and turns into
overridable inputs.

<folder>/whisper/turbo-encoder.int8.onnx, turbo-decoder.int8.onnx and turbo-tokens.txt: a
Whisper-interface encoder and decoder pair, under the file names of the Whisper model folder. The encoder reduces the log-mel input to one voicing value (its loudest value against a level); the decoder answers the start
sequence with " hello" when the audio was voiced and with the end of text otherwise, answers " hello"
with the end of text, and detects English.

Needs Debian's python3-onnx and python3-numpy.
"""

import base64
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 17)]
IR_VERSION = 8


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="corvane-tests")
    model.ir_version = IR_VERSION
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


# SenseVoice ---------------------------------------------------------------------------------------

SENSE_TOKENS = ["<blk>", "<|en|>", "<|zh|>", "<|NEUTRAL|>", "<|Speech|>", "<|withitn|>", "<|woitn|>",
                "\u2581hello", "<|auto|>", "<|ja|>", "<|ko|>", "<|yue|>"]
BLANK, HELLO = 0, SENSE_TOKENS.index("\u2581hello")
PROMPT = [SENSE_TOKENS.index(t) for t in ["<|en|>", "<|NEUTRAL|>", "<|Speech|>", "<|withitn|>"]]
FEATURES = 560
# Mean log-mel energy (samples scaled to 16-bit range) above which a frame counts as voiced: digital
# silence lies near -15, espeak-ng speech well above 5.
VOICED_LEVEL = 3.0


def sense_voice(folder):
    vocab = len(SENSE_TOKENS)
    prompt = np.full((1, 4, vocab), -10.0, dtype=np.float32)
    for frame, token in enumerate(PROMPT):
        prompt[0, frame, token] = 10.0
    voiced_row = np.full(vocab, -10.0, dtype=np.float32)
    voiced_row[HELLO] = 10.0
    silent_row = np.full(vocab, -10.0, dtype=np.float32)
    silent_row[BLANK] = 10.0
    # Two identical columns of ones: the voicing value is the mean of both column sums.
    weights = np.ones((FEATURES, 2), dtype=np.int8)
    nodes = [
        helper.make_node("DequantizeLinear", ["weights_q", "weights_scale", "weights_zero"], ["weights"]),
        helper.make_node("MatMul", ["x", "weights"], ["sums"]),
        helper.make_node("ReduceMean", ["sums"], ["level"], axes=[2], keepdims=1),
        helper.make_node("Sub", ["level", "voiced_level"], ["above"]),
        helper.make_node("Mul", ["above", "gain"], ["scaled"]),
        helper.make_node("Sigmoid", ["scaled"], ["voiced"]),
        helper.make_node("Sub", ["one", "voiced"], ["silent"]),
        helper.make_node("Mul", ["voiced", "voiced_row"], ["voiced_logits"]),
        helper.make_node("Mul", ["silent", "silent_row"], ["silent_logits"]),
        helper.make_node("Add", ["voiced_logits", "silent_logits"], ["frame_logits"]),
        helper.make_node("Shape", ["x"], ["x_shape"]),
        helper.make_node("Slice", ["x_shape", "zero_i", "one_i"], ["batch"]),
        helper.make_node("Concat", ["batch", "prompt_dims"], ["prompt_shape"], axis=0),
        helper.make_node("Expand", ["prompt", "prompt_shape"], ["prompt_logits"]),
        helper.make_node("Concat", ["prompt_logits", "frame_logits"], ["logits"], axis=1),
    ]
    initializers = [
        const("weights_q", weights),
        const("weights_scale", np.float32(1.0 / (2 * FEATURES))),
        const("weights_zero", np.int8(0)),
        const("voiced_level", np.float32(VOICED_LEVEL)),
        const("gain", np.float32(4.0)),
        const("one", np.float32(1.0)),
        const("voiced_row", voiced_row),
        const("silent_row", silent_row),
        const("zero_i", np.array([0], dtype=np.int64)),
        const("one_i", np.array([1], dtype=np.int64)),
        const("prompt_dims", np.array([4, vocab], dtype=np.int64)),
        const("prompt", prompt),
    ]
    graph = helper.make_graph(
        nodes, "tiny-sense-voice",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", FEATURES]),
         helper.make_tensor_value_info("x_length", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("language", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("text_norm", TensorProto.INT32, ["N"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["N", "T4", vocab])],
        initializers)
    index = SENSE_TOKENS.index
    metadata = {
        "vocab_size": vocab, "blank_id": BLANK, "lfr_window_size": 7, "lfr_window_shift": 6,
        "normalize_samples": 0, "with_itn": index("<|withitn|>"), "without_itn": index("<|woitn|>"),
        "lang_auto": index("<|auto|>"), "lang_zh": index("<|zh|>"), "lang_en": index("<|en|>"),
        "lang_ja": index("<|ja|>"), "lang_ko": index("<|ko|>"), "lang_yue": index("<|yue|>"),
        "neg_mean": ",".join(["0"] * FEATURES), "inv_stddev": ",".join(["1"] * FEATURES),
    }
    os.makedirs(folder, exist_ok=True)
    save(graph, os.path.join(folder, "model.int8.onnx"), metadata)
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as tokens:
        for number, symbol in enumerate(SENSE_TOKENS):
            tokens.write(f"{symbol} {number}\n")


# Whisper ------------------------------------------------------------------------------------------

WHISPER_TOKENS = ["<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|zh|>", "<|translate|>",
                  "<|transcribe|>", "<|nospeech|>", "<|notimestamps|>", " hello", "<|0.00|>"]
W = {symbol: number for number, symbol in enumerate(WHISPER_TOKENS)}
MELS, TEXT_LAYERS, TEXT_CTX, TEXT_STATE = 80, 1, 8, 4
# The loudest value of Whisper's normalised log-mel above which the audio counts as voiced: digital
# silence normalises to -1.5 and the zero padding after the audio is 0, while espeak-ng speech peaks
# above 1.
WHISPER_VOICED_LEVEL = 0.25


def whisper(folder):
    vocab = len(WHISPER_TOKENS)
    encoder = helper.make_graph(
        [helper.make_node("ReduceMax", ["mel"], ["level"], axes=[1, 2], keepdims=0),
         helper.make_node("Sub", ["level", "voiced_level"], ["above"]),
         helper.make_node("Mul", ["above", "gain"], ["scaled"]),
         helper.make_node("Sigmoid", ["scaled"], ["voiced"]),
         helper.make_node("Reshape", ["voiced", "cross_shape"], ["n_layer_cross_k"]),
         helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"])],
        "tiny-whisper-encoder",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, ["N", MELS, "T"])],
        [helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [TEXT_LAYERS, "N", 1, 1]),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [TEXT_LAYERS, "N", 1, 1])],
        [const("voiced_level", np.float32(WHISPER_VOICED_LEVEL)), const("gain", np.float32(40.0)),
         const("cross_shape", np.array([TEXT_LAYERS, -1, 1, 1], dtype=np.int64))])

    base = np.zeros(vocab, dtype=np.float32)
    base[W["<|en|>"]] = 1.0  # language detection compares only the language tokens
    after_word = np.zeros(vocab, dtype=np.float32)
    after_word[W["<|endoftext|>"]] = 20.0
    voiced_row = np.zeros(vocab, dtype=np.float32)
    voiced_row[W[" hello"]] = 20.0
    silent_row = np.zeros(vocab, dtype=np.float32)
    silent_row[W["<|endoftext|>"]] = 20.0
    decoder = helper.make_graph(
        [helper.make_node("Equal", ["tokens", "hello"], ["is_hello_b"]),
         helper.make_node("Cast", ["is_hello_b"], ["is_hello_2d"], to=TensorProto.FLOAT),
         helper.make_node("Unsqueeze", ["is_hello_2d", "last_axis"], ["is_hello"]),
         helper.make_node("Sub", ["one", "is_hello"], ["not_hello"]),
         helper.make_node("Reshape", ["n_layer_cross_k", "voiced_shape"], ["voiced"]),
         helper.make_node("Sub", ["one", "voiced"], ["silent"]),
         helper.make_node("Mul", ["voiced", "voiced_row"], ["voiced_part"]),
         helper.make_node("Mul", ["silent", "silent_row"], ["silent_part"]),
         helper.make_node("Add", ["voiced_part", "silent_part"], ["start_answer"]),
         helper.make_node("Mul", ["not_hello", "start_answer"], ["start_logits"]),
         helper.make_node("Mul", ["is_hello", "after_word"], ["word_logits"]),
         helper.make_node("Add", ["start_logits", "word_logits"], ["answer"]),
         helper.make_node("Add", ["answer", "base"], ["logits"]),
         helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
         helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"])],
        "tiny-whisper-decoder",
        [helper.make_tensor_value_info("tokens", TensorProto.INT64, ["N", "L"]),
         helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT,
                                       [TEXT_LAYERS, "N", TEXT_CTX, TEXT_STATE]),
         helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT,
                                       [TEXT_LAYERS, "N", TEXT_CTX, TEXT_STATE]),
         helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [TEXT_LAYERS, "N", 1, 1]),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [TEXT_LAYERS, "N", 1, 1]),
         helper.make_tensor_value_info("offset", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["N", "L", vocab]),
         helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT,
                                       [TEXT_LAYERS, "N", TEXT_CTX, TEXT_STATE]),
         helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT,
                                       [TEXT_LAYERS, "N", TEXT_CTX, TEXT_STATE])],
        [const("hello", np.int64(W[" hello"])), const("last_axis", np.array([2], dtype=np.int64)),
         const("one", np.float32(1.0)), const("voiced_shape", np.array([-1, 1, 1], dtype=np.int64)),
         const("voiced_row", voiced_row), const("silent_row", silent_row),
         const("after_word", after_word), const("base", base)])

    metadata = {
        "model_type": "whisper-tiny-test", "n_mels": MELS, "n_audio_ctx": 1, "n_audio_state": 1,
        "n_text_layer": TEXT_LAYERS, "n_text_ctx": TEXT_CTX, "n_text_state": TEXT_STATE, "n_vocab": vocab,
        "sot": W["<|startoftranscript|>"], "sot_index": 0, "eot": W["<|endoftext|>"],
        "blank_id": W[" hello"], "translate": W["<|translate|>"], "transcribe": W["<|transcribe|>"],
        "no_timestamps": W["<|notimestamps|>"], "no_speech": W["<|nospeech|>"],
        "sot_prev": W["<|endoftext|>"], "sot_lm": W["<|endoftext|>"], "is_multilingual": 1,
        "sot_sequence": ",".join(str(W[t]) for t in ["<|startoftranscript|>", "<|en|>", "<|transcribe|>"]),
        "all_language_tokens": f"{W['<|en|>']},{W['<|zh|>']}", "all_language_codes": "en,zh",
        "non_speech_tokens": "",
    }
    os.makedirs(folder, exist_ok=True)
    save(encoder, os.path.join(folder, "turbo-encoder.int8.onnx"), metadata)
    save(decoder, os.path.join(folder, "turbo-decoder.int8.onnx"), {})
    with open(os.path.join(folder, "turbo-tokens.txt"), "w", encoding="ascii") as tokens:
        for number, symbol in enumerate(WHISPER_TOKENS):
            tokens.write(f"{base64.b64encode(symbol.encode()).decode()} {number}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sense_voice(os.path.join(sys.argv[1], "sense-voice"))
    whisper(os.path.join(sys.argv[1], "whisper"))
