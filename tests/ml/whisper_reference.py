#!/usr/bin/python3
"""Crafts a tiny speech model in the exact file layout of the real one (config.json,
generation_config.json, vocab.json, model.safetensors with float32 tensors) and runs the reference
forward pass in numpy (float64): log-mel, convolutions, encoder, greedy decoder with suppressed tokens.

usage: whisper_reference.py FOLDER SECONDS SEED
Writes the model into FOLDER, the test signal to FOLDER/samples.f32 and the expectations to
FOLDER/expected.json (greedy tokens, the text's bytes in hex) and FOLDER/first_logits.f32.
"""
import json
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from log_mel_reference import log_mel, signal  # noqa: E402

D, HEADS, FFN, LAYERS, SOURCES, TARGETS, MELS = 64, 4, 128, 2, 1500, 448, 80
PIECES = ["\u0120the", "\u0120notes", "\u0120meet", "ing", "\u0120ok"]
SPECIALS = ["<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|transcribe|>", "<|notimestamps|>"]


def byte_alphabet():
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    chars, n = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + n)
            n += 1
    return chars


def vocabulary():
    chars = byte_alphabet()
    pieces = [chars[b] for b in range(256)] + PIECES + SPECIALS
    return pieces


def write_safetensors(path, tensors):
    header, offset, blobs = {}, 0, []
    for name, array in tensors.items():
        data = np.ascontiguousarray(array, dtype=np.float32).tobytes()
        header[name] = {"dtype": "F32", "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
        offset += len(data)
        blobs.append(data)
    text = json.dumps(header).encode()
    text += b" " * (-len(text) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for blob in blobs:
            f.write(blob)


def make_weights(rng, vocab):
    def w(*shape, scale=None):
        scale = scale if scale is not None else 1.0 / math.sqrt(shape[-1] if len(shape) > 1 else 1)
        return (rng.standard_normal(shape) * scale).astype(np.float32)

    t = {}
    t["model.encoder.conv1.weight"] = w(D, MELS, 3, scale=1 / math.sqrt(MELS * 3))
    t["model.encoder.conv1.bias"] = w(D, scale=0.1)
    t["model.encoder.conv2.weight"] = w(D, D, 3, scale=1 / math.sqrt(D * 3))
    t["model.encoder.conv2.bias"] = w(D, scale=0.1)
    t["model.encoder.embed_positions.weight"] = w(SOURCES, D, scale=0.3)
    t["model.decoder.embed_tokens.weight"] = w(vocab, D, scale=0.5)
    # Strong positions keep the greedy tokens changing from step to step.
    t["model.decoder.embed_positions.weight"] = w(TARGETS, D, scale=1.5)
    for side in ("encoder", "decoder"):
        for i in range(LAYERS):
            p = f"model.{side}.layers.{i}."
            attentions = ["self_attn"] + (["encoder_attn"] if side == "decoder" else [])
            for a in attentions:
                for proj in ("q_proj", "k_proj", "v_proj", "out_proj"):
                    t[p + a + "." + proj + ".weight"] = w(D, D)
                    if proj != "k_proj":
                        t[p + a + "." + proj + ".bias"] = w(D, scale=0.1)
                norm = "self_attn_layer_norm" if a == "self_attn" else "encoder_attn_layer_norm"
                t[p + norm + ".weight"] = (1 + w(D, scale=0.1)).astype(np.float32)
                t[p + norm + ".bias"] = w(D, scale=0.1)
            t[p + "final_layer_norm.weight"] = (1 + w(D, scale=0.1)).astype(np.float32)
            t[p + "final_layer_norm.bias"] = w(D, scale=0.1)
            t[p + "fc1.weight"] = w(FFN, D)
            t[p + "fc1.bias"] = w(FFN, scale=0.1)
            t[p + "fc2.weight"] = w(D, FFN)
            t[p + "fc2.bias"] = w(D, scale=0.1)
        t[f"model.{side}.layer_norm.weight"] = (1 + w(D, scale=0.1)).astype(np.float32)
        t[f"model.{side}.layer_norm.bias"] = w(D, scale=0.1)
    return t


ERF = np.frompyfunc(math.erf, 1, 1)


def gelu(x):
    return 0.5 * x * (1 + ERF(x / math.sqrt(2)).astype(np.float64))


def layer_norm(x, t, name):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * t[name + ".weight"] + t[name + ".bias"]


def linear(x, t, name, bias=True):
    y = x @ t[name + ".weight"].astype(np.float64).T
    return y + t[name + ".bias"] if bias else y


def attention(t, name, x, memory):
    q = linear(x, t, name + ".q_proj") / math.sqrt(D // HEADS)
    k = linear(memory, t, name + ".k_proj", bias=False)
    v = linear(memory, t, name + ".v_proj")
    return heads(q, k, v, t, name)


def conv(x, weight, bias, stride):
    # x: frames × channels; weight: out × in × 3; zero padding of one frame.
    frames = x.shape[0]
    padded = np.vstack([np.zeros((1, x.shape[1])), x, np.zeros((1, x.shape[1]))])
    count = (frames - 1) // stride + 1
    y = np.zeros((count, weight.shape[0]))
    for k in range(3):
        y += padded[k:k + stride * count:stride] @ weight[:, :, k].astype(np.float64).T
    return y + bias


def encode(t, mel):
    x = gelu(conv(mel.T.astype(np.float64), t["model.encoder.conv1.weight"], t["model.encoder.conv1.bias"], 1))
    x = gelu(conv(x, t["model.encoder.conv2.weight"], t["model.encoder.conv2.bias"], 2))
    x = x + t["model.encoder.embed_positions.weight"]
    for i in range(LAYERS):
        p = f"model.encoder.layers.{i}."
        h = layer_norm(x, t, p + "self_attn_layer_norm")
        x = x + attention(t, p + "self_attn", h, h)
        h = layer_norm(x, t, p + "final_layer_norm")
        x = x + linear(gelu(linear(h, t, p + "fc1")), t, p + "fc2")
    return layer_norm(x, t, "model.encoder.layer_norm")


class Decoder:
    """One token at a time, keeping each layer's keys and values (the C++ engine's scheme, written
    out independently)."""

    def __init__(self, t, encoded):
        self.t = t
        self.keys = [[] for _ in range(LAYERS)]
        self.values = [[] for _ in range(LAYERS)]
        self.cross = [(linear(encoded, t, f"model.decoder.layers.{i}.encoder_attn.k_proj", bias=False),
                       linear(encoded, t, f"model.decoder.layers.{i}.encoder_attn.v_proj")) for i in range(LAYERS)]

    def step(self, token, position):
        t = self.t
        size = D // HEADS
        x = t["model.decoder.embed_tokens.weight"][token] + t["model.decoder.embed_positions.weight"][position]
        x = x[None, :]
        for i in range(LAYERS):
            p = f"model.decoder.layers.{i}."
            h = layer_norm(x, t, p + "self_attn_layer_norm")
            q = linear(h, t, p + "self_attn.q_proj") / math.sqrt(size)
            self.keys[i].append(linear(h, t, p + "self_attn.k_proj", bias=False)[0])
            self.values[i].append(linear(h, t, p + "self_attn.v_proj")[0])
            x = x + heads(q, np.array(self.keys[i]), np.array(self.values[i]), t, p + "self_attn")
            h = layer_norm(x, t, p + "encoder_attn_layer_norm")
            q = linear(h, t, p + "encoder_attn.q_proj") / math.sqrt(size)
            x = x + heads(q, self.cross[i][0], self.cross[i][1], t, p + "encoder_attn")
            h = layer_norm(x, t, p + "final_layer_norm")
            x = x + linear(gelu(linear(h, t, p + "fc1")), t, p + "fc2")
        x = layer_norm(x, t, "model.decoder.layer_norm")
        return x[0] @ t["model.decoder.embed_tokens.weight"].T


def heads(q, k, v, t, name):
    size = D // HEADS
    out = np.zeros_like(q)
    for h in range(HEADS):
        s = q[:, h * size:(h + 1) * size] @ k[:, h * size:(h + 1) * size].T
        s = np.exp(s - s.max(-1, keepdims=True))
        s /= s.sum(-1, keepdims=True)
        out[:, h * size:(h + 1) * size] = s @ v[:, h * size:(h + 1) * size]
    return linear(out, t, name + ".out_proj")


def main():
    folder, seconds, seed = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    pieces = vocabulary()
    vocab = len(pieces)
    ids = {p: i for i, p in enumerate(pieces)}
    eos, start = ids["<|endoftext|>"], ids["<|startoftranscript|>"]
    suppress = [3, 7, ids["\u0120ok"]]
    begin_suppress = [ids["\u0120"], eos]
    config = {"vocab_size": vocab, "num_mel_bins": MELS, "d_model": D, "encoder_layers": LAYERS,
              "encoder_attention_heads": HEADS, "encoder_ffn_dim": FFN, "decoder_layers": LAYERS,
              "decoder_attention_heads": HEADS, "decoder_ffn_dim": FFN, "max_source_positions": SOURCES,
              "max_target_positions": TARGETS, "decoder_start_token_id": start, "eos_token_id": eos,
              "activation_function": "gelu", "scale_embedding": False}
    generation = {"decoder_start_token_id": start, "no_timestamps_token_id": ids["<|notimestamps|>"],
                  "lang_to_id": {"<|en|>": ids["<|en|>"]}, "task_to_id": {"transcribe": ids["<|transcribe|>"]},
                  "suppress_tokens": suppress, "begin_suppress_tokens": begin_suppress}
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f)
    with open(os.path.join(folder, "generation_config.json"), "w") as f:
        json.dump(generation, f)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as f:
        json.dump(ids, f, ensure_ascii=False)
    t = make_weights(rng, vocab)
    write_safetensors(os.path.join(folder, "model.safetensors"), t)
    t = {name: array.astype(np.float64) for name, array in t.items()}

    samples = signal(seconds, seed)
    samples.tofile(os.path.join(folder, "samples.f32"))
    encoded = encode(t, log_mel(samples.astype(np.float64)))
    prompt = [start, ids["<|en|>"], ids["<|transcribe|>"], ids["<|notimestamps|>"]]
    decoder = Decoder(t, encoded)
    for position, token in enumerate(prompt):
        logits = decoder.step(token, position)
    generated, first = [], logits.astype(np.float32)
    position = len(prompt)
    while True:
        logits[suppress] = -np.inf
        if not generated:
            logits[begin_suppress] = -np.inf
        best = int(np.argmax(logits))
        top2 = np.sort(logits)[-2:]
        if top2[1] - top2[0] < 1e-3:
            sys.exit("near tie at step %d: pick another seed" % len(generated))
        if best == eos:
            break
        generated.append(best)
        if len(generated) >= 224 or position >= TARGETS:
            break
        logits = decoder.step(best, position)
        position += 1
    alphabet = {c: b for b, c in byte_alphabet().items()}
    text = bytes(alphabet[c] for i in generated if i < eos for c in pieces[i])
    first.tofile(os.path.join(folder, "first_logits.f32"))
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"tokens": generated, "text_hex": text.hex()}, f)


if __name__ == "__main__":
    main()
