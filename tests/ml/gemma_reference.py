#!/usr/bin/python3
"""Crafts a tiny gemma4 chat model in the exact file layout of the real ones (config.json with
text_config, model.safetensors with 4- and 8-bit quantised and bf16 tensors under
language_model.model., towers beside them) and runs the reference forward pass in numpy (float64,
the whole sequence at once with explicit masks).

usage:
  gemma_reference.py logits FOLDER SEED
      a model with sliding and full layers, shared keys and values and per-layer inputs; writes
      FOLDER/expected.json: the prompt (longer than one prefill step), the tokens fed after it, and
      FOLDER/logits.f32: the logits after the prompt and after each fed token, one row each.
  gemma_reference.py reply FOLDER SEED PROMPT_IDS
      a model whose next token wins by far at every step; greedy from the prompt (ids separated by
      commas); the end id is the token of a later step; FOLDER/expected.json holds the reply's ids.
  gemma_reference.py cap FOLDER SEED
      a model that repeats one token forever; FOLDER/expected.json names it.
The vocabulary size is that of FOLDER/tokenizer.json when there is one.
"""
import json
import math
import os
import struct
import sys

import numpy as np

GROUP = 32


def bf16_bits(values):
    bits = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    return ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16).astype(np.uint16)


def from_bf16(bits):
    return (bits.astype(np.uint32) << 16).view(np.float32).astype(np.float64)


def bf16(values):
    return from_bf16(bf16_bits(values))


def quantize(w, bits):
    """Affine codes per group of GROUP columns; answers the stored arrays and the weights they mean."""
    rows, cols = w.shape
    groups = w.reshape(rows, cols // GROUP, GROUP)
    levels = 2 ** bits - 1
    lo, hi = groups.min(-1), groups.max(-1)
    scales = bf16_bits(np.maximum(hi - lo, 1e-6) / levels)
    biases = bf16_bits(lo)
    q = np.clip(np.round((groups - from_bf16(biases)[..., None]) / from_bf16(scales)[..., None]), 0, levels)
    q = q.astype(np.uint64).reshape(rows, cols)
    per = 32 // bits
    q = q.reshape(rows, cols // per, per)
    words = np.zeros((rows, cols // per), dtype=np.uint64)
    for j in range(per):
        words |= q[:, :, j] << np.uint64(bits * j)
    dequantized = (from_bf16(scales)[..., None] * q.reshape(rows, cols // GROUP, GROUP)
                   + from_bf16(biases)[..., None]).reshape(rows, cols)
    return words.astype(np.uint32), scales, biases, dequantized


class Writer:
    """Tensors as they will be stored, and the weights the reference computes with."""

    def __init__(self):
        self.stored = {}
        self.weights = {}

    def matrix(self, name, w, bits):
        if bits:
            words, scales, biases, dequantized = quantize(w, bits)
            self.stored[name + ".weight"] = ("U32", words)
            self.stored[name + ".scales"] = ("BF16", scales)
            self.stored[name + ".biases"] = ("BF16", biases)
            self.weights[name] = dequantized
        else:
            self.stored[name + ".weight"] = ("BF16", bf16_bits(w))
            self.weights[name] = bf16(w)

    def vector(self, name, v):
        self.stored[name + ".weight"] = ("BF16", bf16_bits(v))
        self.weights[name] = bf16(v)

    def save(self, path):
        header, offset, blobs = {}, 0, []
        for name, (dtype, array) in self.stored.items():
            data = np.ascontiguousarray(array).tobytes()
            header[name] = {"dtype": dtype, "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
            offset += len(data)
            blobs.append(data)
        text = json.dumps(header).encode()
        text += b" " * (-len(text) % 8)
        with open(path, "wb") as f:
            f.write(struct.pack("<Q", len(text)))
            f.write(text)
            for blob in blobs:
                f.write(blob)


def text_config(vocab):
    return {
        "model_type": "gemma4_text",
        "vocab_size": vocab,
        "vocab_size_per_layer_input": vocab,
        "hidden_size": 64,
        "hidden_size_per_layer_input": 32,
        "intermediate_size": 128,
        "num_hidden_layers": 6,
        "layer_types": ["sliding_attention", "full_attention", "sliding_attention", "sliding_attention",
                        "sliding_attention", "full_attention"],
        "num_attention_heads": 4,
        "num_key_value_heads": 2,
        "num_global_key_value_heads": 1,
        "head_dim": 32,
        "global_head_dim": 64,
        "num_kv_shared_layers": 2,
        "use_double_wide_mlp": True,
        "sliding_window": 16,
        "max_position_embeddings": 4096,
        "rms_norm_eps": 1e-6,
        "final_logit_softcapping": 10.0,
        "hidden_activation": "gelu_pytorch_tanh",
        "attention_k_eq_v": False,
        "enable_moe_block": False,
        "num_experts": None,
        "tie_word_embeddings": True,
        "rope_parameters": {
            "sliding_attention": {"rope_type": "default", "rope_theta": 10000.0},
            "full_attention": {"rope_type": "proportional", "partial_rotary_factor": 0.25, "rope_theta": 1000000.0},
        },
    }


def layer_shape(c, layer):
    full = c["layer_types"][layer] == "full_attention"
    head_dim = c["global_head_dim"] if full else c["head_dim"]
    kv_heads = c["num_global_key_value_heads"] if full else c["num_key_value_heads"]
    first_shared = c["num_hidden_layers"] - c["num_kv_shared_layers"]
    shared = layer >= first_shared
    mlp = c["intermediate_size"] * (2 if shared and c["use_double_wide_mlp"] else 1)
    source = layer
    if shared:
        source = max(i for i in range(first_shared) if c["layer_types"][i] == c["layer_types"][layer])
    return full, head_dim, kv_heads, shared, mlp, source


def craft(rng, c):
    h, hpl, layers, heads = c["hidden_size"], c["hidden_size_per_layer_input"], c["num_hidden_layers"], c["num_attention_heads"]
    out = Writer()
    p = "language_model.model."

    def w(*shape, scale=None):
        return rng.standard_normal(shape) * (scale if scale is not None else 1.0 / math.sqrt(shape[-1]))

    def norm(n, spread=0.2):
        return 1.0 + w(n, scale=spread)

    out.matrix(p + "embed_tokens", w(c["vocab_size"], h, scale=0.5), 4)
    out.matrix(p + "embed_tokens_per_layer", w(c["vocab_size_per_layer_input"], layers * hpl, scale=0.5), 8)
    out.matrix(p + "per_layer_model_projection", w(layers * hpl, h), 4)
    out.vector(p + "per_layer_projection_norm", norm(hpl))
    out.vector(p + "norm", norm(h))
    for i in range(layers):
        full, hd, kvh, shared, mlp, _ = layer_shape(c, i)
        q = f"{p}layers.{i}."
        for name in ("input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                     "post_feedforward_layernorm", "post_per_layer_input_norm"):
            out.vector(q + name, norm(h))
        out.vector(q + "self_attn.q_norm", norm(hd))
        out.matrix(q + "self_attn.q_proj", w(heads * hd, h), 4)
        out.matrix(q + "self_attn.o_proj", w(h, heads * hd), 4)
        # The first sharing layer carries unused projections of its own, as converted models may.
        if not shared or i == c["num_hidden_layers"] - c["num_kv_shared_layers"]:
            out.vector(q + "self_attn.k_norm", norm(hd))
            out.matrix(q + "self_attn.k_proj", w(kvh * hd, h), 4)
            out.matrix(q + "self_attn.v_proj", w(kvh * hd, h), 8 if full else 4)
        out.matrix(q + "mlp.gate_proj", w(mlp, h), 4)
        out.matrix(q + "mlp.up_proj", w(mlp, h), 4)
        out.matrix(q + "mlp.down_proj", w(h, mlp), 8)
        out.matrix(q + "per_layer_input_gate", w(hpl, h), 4)
        out.matrix(q + "per_layer_projection", w(h, hpl), 0)
    # The towers are not the text decoder's.
    out.stored["vision_tower.encoder.layers.0.weight"] = ("BF16", bf16_bits(w(4, 4)))
    out.stored["audio_tower.conv.weight"] = ("F32", w(2, 3).astype(np.float32))
    return out


def rms(x, weight=None, eps=1e-6):
    y = x / np.sqrt((x * x).mean(-1, keepdims=True) + eps)
    return y * weight if weight is not None else y


def gelu(x):
    return 0.5 * x * (1 + np.tanh(math.sqrt(2 / math.pi) * (x + 0.044715 * x ** 3)))


def rope(x, positions, rope_config, head_dim):
    """x: T × heads × head_dim; pairs (j, j + head_dim/2)."""
    factor = rope_config.get("partial_rotary_factor", 1.0) if rope_config["rope_type"] == "proportional" else 1.0
    pairs = int(factor * head_dim / 2)
    inv = rope_config["rope_theta"] ** (-2.0 * np.arange(pairs) / head_dim)
    angles = positions[:, None] * inv[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]
    half = head_dim // 2
    a, b = x[..., :pairs].copy(), x[..., half:half + pairs].copy()
    y = x.copy()
    y[..., :pairs] = a * cos - b * sin
    y[..., half:half + pairs] = b * cos + a * sin
    return y


def forward(W, c, ids):
    """Logits at every position of `ids`."""
    p = "language_model.model."
    ids = np.asarray(ids)
    T, h, hpl, layers = len(ids), c["hidden_size"], c["hidden_size_per_layer_input"], c["num_hidden_layers"]
    heads, window = c["num_attention_heads"], c["sliding_window"]
    positions = np.arange(T, dtype=np.float64)
    x = W[p + "embed_tokens"][ids] * bf16(np.float32(math.sqrt(h)))
    per_layer = W[p + "embed_tokens_per_layer"][ids].reshape(T, layers, hpl) * bf16(np.float32(math.sqrt(hpl)))
    projected = (x @ W[p + "per_layer_model_projection"].T) * h ** -0.5
    projected = rms(projected.reshape(T, layers, hpl), W[p + "per_layer_projection_norm"])
    inputs = (projected + per_layer) / math.sqrt(2)
    caches = {}
    i_pos, j_pos = np.meshgrid(np.arange(T), np.arange(T), indexing="ij")
    for i in range(layers):
        full, hd, kvh, shared, _, source = layer_shape(c, i)
        q = f"{p}layers.{i}."
        rope_config = c["rope_parameters"]["full_attention" if full else "sliding_attention"]
        n = rms(x, W[q + "input_layernorm"])
        queries = rms((n @ W[q + "self_attn.q_proj"].T).reshape(T, heads, hd), W[q + "self_attn.q_norm"])
        queries = rope(queries, positions, rope_config, hd)
        if not shared:
            keys = rms((n @ W[q + "self_attn.k_proj"].T).reshape(T, kvh, hd), W[q + "self_attn.k_norm"])
            values = rms((n @ W[q + "self_attn.v_proj"].T).reshape(T, kvh, hd))
            caches[i] = (rope(keys, positions, rope_config, hd), values)
        keys, values = caches[source]
        allowed = j_pos <= i_pos
        if not full:
            allowed &= (i_pos - j_pos) < window
        attended = np.zeros((T, heads, hd))
        for head in range(heads):
            kv = head // (heads // kvh)
            scores = queries[:, head, :] @ keys[:, kv, :].T
            scores = np.where(allowed, scores, -np.inf)
            scores = np.exp(scores - scores.max(-1, keepdims=True))
            scores /= scores.sum(-1, keepdims=True)
            attended[:, head, :] = scores @ values[:, kv, :]
        o = attended.reshape(T, heads * hd) @ W[q + "self_attn.o_proj"].T
        x = x + rms(o, W[q + "post_attention_layernorm"])
        n = rms(x, W[q + "pre_feedforward_layernorm"])
        m = (gelu(n @ W[q + "mlp.gate_proj"].T) * (n @ W[q + "mlp.up_proj"].T)) @ W[q + "mlp.down_proj"].T
        x = x + rms(m, W[q + "post_feedforward_layernorm"])
        g = gelu(x @ W[q + "per_layer_input_gate"].T) * inputs[:, i, :]
        x = x + rms(g @ W[q + "per_layer_projection"].T, W[q + "post_per_layer_input_norm"])
    x = rms(x, W[p + "norm"])
    logits = x @ W[p + "embed_tokens"].T
    cap = c["final_logit_softcapping"]
    return np.tanh(logits / cap) * cap


def vocabulary_size(folder, fallback):
    path = os.path.join(folder, "tokenizer.json")
    if not os.path.exists(path):
        return fallback
    with open(path, encoding="utf-8") as f:
        tokenizer = json.load(f)
    ids = list(tokenizer["model"]["vocab"].values()) + [t["id"] for t in tokenizer["added_tokens"]]
    return max(ids) + 1


def write_model(folder, c, writer, eos):
    config = {"model_type": "gemma4", "text_config": c, "eos_token_id": eos,
              "quantization": {"group_size": GROUP, "bits": 4},
              "vision_config": {"model_type": "gemma4_vision"}}
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    writer.save(os.path.join(folder, "model.safetensors"))
    with open(os.path.join(folder, "chat_template.jinja"), "w") as f:
        f.write("{{ bos_token }}{# never run #}\n")


def logits_case(folder, rng):
    c = text_config(vocabulary_size(folder, 96))
    writer = craft(rng, c)
    prompt = [int(t) for t in rng.integers(0, c["vocab_size"], 530)]
    fed = [int(t) for t in rng.integers(0, c["vocab_size"], 24)]
    logits = forward(writer.weights, c, prompt + fed)[len(prompt) - 1:]
    write_model(folder, c, writer, [1])
    logits.astype(np.float32).tofile(os.path.join(folder, "logits.f32"))
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"prompt": prompt, "fed": fed}, f)


def quiet_layers(writer, c, rng, weight):
    """Small post norms: the embeddings dominate the residual stream."""
    for i in range(c["num_hidden_layers"]):
        for name in ("post_attention_layernorm", "post_feedforward_layernorm", "post_per_layer_input_norm"):
            writer.vector(f"language_model.model.layers.{i}.{name}",
                          weight * (1.0 + 0.2 * rng.standard_normal(c["hidden_size"])))


def reply_case(folder, rng, prompt):
    c = text_config(vocabulary_size(folder, 96))
    c["final_logit_softcapping"] = 1000.0
    for attempt in range(100):
        writer = craft(rng, c)
        # A final norm of large weights of either sign spreads the logits far apart.
        signs = rng.choice([-1.0, 1.0], c["hidden_size"])
        writer.vector("language_model.model.norm", 40.0 * signs * (1.0 + 0.2 * rng.standard_normal(c["hidden_size"])))
        ids, reply, ok = list(prompt), [], True
        for _ in range(6):
            logits = forward(writer.weights, c, ids)[-1]
            top = np.sort(logits)[-2:]
            if top[1] - top[0] < 5.0:
                ok = False
                break
            token = int(np.argmax(logits))
            reply.append(token)
            ids.append(token)
        # The end id is the last step's token, when it came at no earlier step.
        if ok and reply[-1] not in reply[:-1]:
            write_model(folder, c, writer, [reply[-1]])
            with open(os.path.join(folder, "expected.json"), "w") as f:
                json.dump({"reply": reply[:-1], "attempts": attempt + 1}, f)
            return
    sys.exit("no model with clear winners found")


def cap_case(folder, rng):
    c = text_config(vocabulary_size(folder, 96))
    c["final_logit_softcapping"] = 30.0
    writer = craft(rng, c)
    token = c["vocab_size"] - 1
    # One direction of the embeddings carries the residual stream, and `token` stands out along it
    # in the tied output.
    embed = rng.standard_normal((c["vocab_size"], c["hidden_size"])) * 0.01
    embed[:, 0] = 1.0
    embed[token, 0] = 4.0
    writer.matrix("language_model.model.embed_tokens", embed, 8)
    quiet_layers(writer, c, rng, 0.01)
    write_model(folder, c, writer, [0])
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"token": token}, f)


def main():
    mode, folder, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = np.random.default_rng(seed)
    if mode == "logits":
        logits_case(folder, rng)
    elif mode == "reply":
        reply_case(folder, rng, [int(t) for t in sys.argv[4].split(",")])
    elif mode == "cap":
        cap_case(folder, rng)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
