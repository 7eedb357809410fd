#!/usr/bin/python3
"""Writes a tokenizer.json in the SentencePiece BPE style from the vocabulary that spm_export_vocab
printed: pieces in id order, merges derived from the pieces (a merge ranks by the id of the piece it
makes, then by the ids of its halves), added tokens for the control and user-defined pieces.

usage: make_tokenizer_json.py VOCAB_TSV USER_DEFINED_COMMA_LIST OUTPUT_JSON
"""
import json
import re
import sys


def main():
    vocab_path, user_defined, output = sys.argv[1], sys.argv[2], sys.argv[3]
    pieces = []
    with open(vocab_path, encoding="utf-8") as f:
        for line in f:
            piece = line.rstrip("\n").split("\t")[0]
            pieces.append(piece)
    ids = {piece: i for i, piece in enumerate(pieces)}
    controls = {"<unk>", "<s>", "</s>", "<pad>"}
    user = set(filter(None, user_defined.split(",")))
    byte = re.compile(r"^<0x[0-9A-F]{2}>$")
    normal = {p for p in pieces if p not in controls and p not in user and not byte.match(p)}

    merges = []
    for piece in pieces:
        if piece not in normal:
            continue
        for cut in range(1, len(piece)):
            left, right = piece[:cut], piece[cut:]
            if left in normal and right in normal:
                merges.append((ids[piece], ids[left], ids[right], left, right))
    merges.sort()

    added = [{"id": ids[p], "content": p, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for p in pieces if p in controls or p in user]
    tokenizer = {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": added,
        "normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"},
        "pre_tokenizer": None,
        "post_processor": None,
        "decoder": {"type": "Sequence", "decoders": [
            {"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "},
            {"type": "ByteFallback"},
            {"type": "Fuse"},
        ]},
        "model": {
            "type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
            "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": False,
            "vocab": ids,
            "merges": [[m[3], m[4]] for m in merges],
        },
    }
    with open(output, "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
