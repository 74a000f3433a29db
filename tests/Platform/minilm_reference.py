#!/usr/bin/python3
"""Reference forward pass of the sentence encoder, in NumPy (float64), for the tests.

  minilm_reference.py make FOLDER [HIDDEN LAYERS INTERMEDIATE] [--bag-of-words WORD...]
                                    writes a small encoder of the real architecture
                                    (model.safetensors, vocab.txt) from a fixed seed;
                                    64 wide, 6 layers, 128 in the feed-forward by default;
                                    --bag-of-words: the bag-of-words encoder below, the
                                    words appended to the vocabulary
  minilm_reference.py embed FOLDER IDS...
                                    prints the sentence vector of the ids (comma-separated
                                    lists, one per text) as JSON lists, one a line

The reference runs BERT the textbook way: all 128 positions, padding masked with an
additive -1e9 in attention, mean pooling under the mask, then unit length. It shares no
code with the program's encoder.

The bag-of-words encoder has the same tensors, drawn as the default ones are, with these
changed: the attention-output and feed-forward-output dense weights and biases, the
position and token-type embeddings are zero and every layer norm is the identity (gain
1, bias 0), so each token leaves the encoder as its word embedding; the word embeddings
have mean 0 and variance 1 (layer norm leaves them as they are) and are orthogonal to
each other when the vocabulary is narrower than the width; [CLS] and [SEP] embed as
zero. A sentence vector is then the normalised sum of its words' embeddings: the cosine
of a one-word text with another text is the share of that word among its tokens, and 0
for a text without it.
"""
import json
import struct
import sys

import numpy as np

HIDDEN, LAYERS, INTERMEDIATE, POSITIONS, HEAD = 64, 6, 128, 512, 32
WORDS = ["hello", ",", "world", "!", "don", "'", "t", "e", "-", "mail", "un", "##believ", "##able",
         "cafe", "naive", "中", "文", ".", "the", "map", "topic", "page", "a", "##b", "##c", "b", "c",
         "$", "garden", "##s", "x", "##x"]


def vocabulary(extra_words=()):
    special = ["[PAD]"] + ["[unused%d]" % i for i in range(99)] + ["[UNK]", "[CLS]", "[SEP]", "[MASK]"]
    extra = []
    for word in extra_words:
        if word not in WORDS and word not in extra:
            extra.append(word)
    return special + WORDS + extra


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


def bag_of_words_tensors(words, seed=7):
    """The bag-of-words encoder: the default tensors with the changes the module's text
    lists. Its own draws come from a generator of their own, after the default ones."""
    out = tensors(seed)
    vocab = len(vocabulary(words))
    rng = np.random.default_rng([seed, 1])
    rows = rng.standard_normal((vocab, HIDDEN))
    rows -= rows.mean(axis=1, keepdims=True)
    if vocab < HIDDEN:
        # Orthonormal columns in the plane of mean 0 (where the rows already are).
        q, _ = np.linalg.qr(rows.T)
        rows = q.T
    rows /= np.sqrt((rows ** 2).mean(axis=1, keepdims=True))
    rows[vocabulary().index("[CLS]")] = 0.0
    rows[vocabulary().index("[SEP]")] = 0.0
    out["embeddings.word_embeddings.weight"] = rows.astype(np.float32)
    for name in list(out):
        # "output.dense" ends the attention-output and the feed-forward-output names both.
        if (name.startswith(("embeddings.position_embeddings", "embeddings.token_type_embeddings"))
                or name.endswith(("output.dense.weight", "output.dense.bias", "LayerNorm.bias"))):
            out[name] = np.zeros_like(out[name])
        elif name.endswith("LayerNorm.weight"):
            out[name] = np.ones_like(out[name])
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
    bag = "--bag-of-words" in argv
    words = argv[argv.index("--bag-of-words") + 1:] if bag else []
    shape = argv[:argv.index("--bag-of-words")] if bag else argv
    if len(shape) in (3, 6) and shape[1] == "make":
        if len(shape) == 6:
            global HIDDEN, LAYERS, INTERMEDIATE
            HIDDEN, LAYERS, INTERMEDIATE = int(shape[3]), int(shape[4]), int(shape[5])
        with open(shape[2] + "/vocab.txt", "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(vocabulary(words)) + "\n")
        write_safetensors(shape[2] + "/model.safetensors", bag_of_words_tensors(words) if bag else tensors())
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
