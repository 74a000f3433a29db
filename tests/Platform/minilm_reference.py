#!/usr/bin/python3
"""Reference forward pass of the sentence encoder, in NumPy (float64), for the tests.

  minilm_reference.py make FOLDER [HIDDEN LAYERS INTERMEDIATE]
                                    writes a small encoder of the real architecture
                                    (model.safetensors, vocab.txt) from a fixed seed;
                                    64 wide, 6 layers, 128 in the feed-forward by default
  minilm_reference.py embed FOLDER IDS...
                                    prints the sentence vector of the ids (comma-separated
                                    lists, one per text) as JSON lists, one a line

The reference runs BERT the textbook way: all 128 positions, padding masked with an
additive -1e9 in attention, mean pooling under the mask, then unit length. It shares no
code with the program's encoder.
"""
import json
import struct
import sys

import numpy as np

HIDDEN, LAYERS, INTERMEDIATE, POSITIONS, HEAD = 64, 6, 128, 512, 32
WORDS = ["hello", ",", "world", "!", "don", "'", "t", "e", "-", "mail", "un", "##believ", "##able",
         "cafe", "naive", "中", "文", ".", "the", "map", "topic", "page", "a", "##b", "##c", "b", "c",
         "$", "garden", "##s", "x", "##x"]


def vocabulary():
    special = ["[PAD]"] + ["[unused%d]" % i for i in range(99)] + ["[UNK]", "[CLS]", "[SEP]", "[MASK]"]
    return special + WORDS


def tensors(seed=7):
    rng = np.random.default_rng(seed)
    vocab = len(vocabulary())

    def rand(*shape, scale=0.2):
        return (rng.standard_normal(shape) * scale).astype(np.float32)

    out = {
        "embeddings.word_embeddings.weight": rand(vocab, HIDDEN),
        "embeddings.position_embeddings.weight": rand(POSITIONS, HIDDEN),
        "embeddings.token_type_embeddings.weight": rand(2, HIDDEN),
        "embeddings.LayerNorm.weight": 1.0 + rand(HIDDEN, scale=0.1),
        "embeddings.LayerNorm.bias": rand(HIDDEN, scale=0.1),
    }
    for n in range(LAYERS):
        p = "encoder.layer.%d." % n
        for part in ("query", "key", "value"):
            out[p + "attention.self.%s.weight" % part] = rand(HIDDEN, HIDDEN)
            out[p + "attention.self.%s.bias" % part] = rand(HIDDEN, scale=0.1)
        out[p + "attention.output.dense.weight"] = rand(HIDDEN, HIDDEN)
        out[p + "attention.output.dense.bias"] = rand(HIDDEN, scale=0.1)
        out[p + "attention.output.LayerNorm.weight"] = 1.0 + rand(HIDDEN, scale=0.1)
        out[p + "attention.output.LayerNorm.bias"] = rand(HIDDEN, scale=0.1)
        out[p + "intermediate.dense.weight"] = rand(INTERMEDIATE, HIDDEN)
        out[p + "intermediate.dense.bias"] = rand(INTERMEDIATE, scale=0.1)
        out[p + "output.dense.weight"] = rand(HIDDEN, INTERMEDIATE)
        out[p + "output.dense.bias"] = rand(HIDDEN, scale=0.1)
        out[p + "output.LayerNorm.weight"] = 1.0 + rand(HIDDEN, scale=0.1)
        out[p + "output.LayerNorm.bias"] = rand(HIDDEN, scale=0.1)
    out["pooler.dense.weight"] = rand(HIDDEN, HIDDEN)
    return out


def write_safetensors(path, named):
    header, blobs, offset = {"__metadata__": {"format": "pt"}}, [], 0
    for name in sorted(named):
        data = np.ascontiguousarray(named[name], dtype="<f4").tobytes()
        header[name] = {"dtype": "F32", "shape": list(named[name].shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for blob in blobs:
            f.write(blob)


def read_safetensors(path):
    with open(path, "rb") as f:
        raw = f.read()
    (length,) = struct.unpack("<Q", raw[:8])
    header = json.loads(raw[8:8 + length])
    data = raw[8 + length:]
    out = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        out[name] = np.frombuffer(data[begin:end], dtype="<f4").reshape(info["shape"]).astype(np.float64)
    return out


def layer_norm(x, gamma, beta):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-12) * gamma + beta


def gelu(x):
    from math import erf
    return 0.5 * x * (1.0 + np.vectorize(erf)(x / np.sqrt(2.0)))


def embed(w, ids, length=128):
    ids = list(ids) + [0] * (length - len(ids))
    mask = np.array([1.0 if i < len([t for t in ids if t != 0]) else 0.0 for i in range(length)])
    ids = np.array(ids)
    hidden = w["embeddings.word_embeddings.weight"].shape[1]
    heads = hidden // HEAD
    x = (w["embeddings.word_embeddings.weight"][ids] + w["embeddings.position_embeddings.weight"][:length]
         + w["embeddings.token_type_embeddings.weight"][0])
    x = layer_norm(x, w["embeddings.LayerNorm.weight"], w["embeddings.LayerNorm.bias"])
    additive = (1.0 - mask)[None, :] * -1e9
    n = 0
    while "encoder.layer.%d.attention.self.query.weight" % n in w:
        p = "encoder.layer.%d." % n
        q = x @ w[p + "attention.self.query.weight"].T + w[p + "attention.self.query.bias"]
        k = x @ w[p + "attention.self.key.weight"].T + w[p + "attention.self.key.bias"]
        v = x @ w[p + "attention.self.value.weight"].T + w[p + "attention.self.value.bias"]
        ctx = np.zeros_like(x)
        for h in range(heads):
            s = slice(h * HEAD, (h + 1) * HEAD)
            scores = q[:, s] @ k[:, s].T / np.sqrt(HEAD) + additive
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            ctx[:, s] = scores @ v[:, s]
        a = ctx @ w[p + "attention.output.dense.weight"].T + w[p + "attention.output.dense.bias"]
        x = layer_norm(x + a, w[p + "attention.output.LayerNorm.weight"], w[p + "attention.output.LayerNorm.bias"])
        inner = gelu(x @ w[p + "intermediate.dense.weight"].T + w[p + "intermediate.dense.bias"])
        o = inner @ w[p + "output.dense.weight"].T + w[p + "output.dense.bias"]
        x = layer_norm(x + o, w[p + "output.LayerNorm.weight"], w[p + "output.LayerNorm.bias"])
        n += 1
    pooled = (x * mask[:, None]).sum(axis=0) / mask.sum()
    return pooled / max(np.linalg.norm(pooled), 1e-12)


def main(argv):
    if len(argv) in (3, 6) and argv[1] == "make":
        if len(argv) == 6:
            global HIDDEN, LAYERS, INTERMEDIATE
            HIDDEN, LAYERS, INTERMEDIATE = int(argv[3]), int(argv[4]), int(argv[5])
        with open(argv[2] + "/vocab.txt", "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(vocabulary()) + "\n")
        write_safetensors(argv[2] + "/model.safetensors", tensors())
        return 0
    if len(argv) >= 4 and argv[1] == "embed":
        w = read_safetensors(argv[2] + "/model.safetensors")
        for group in argv[3:]:
            print(json.dumps([float(v) for v in embed(w, [int(t) for t in group.split(",")])]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
