#!/usr/bin/python3
"""Writes the clusterer's golden dendrograms (tests/Fixtures/Clusterer/*.txt).

Each case is a set of unit vectors (float32) and SciPy's average-linkage merges over
their cosine distances (1 - dot product). The clusterer's similarity at a merge is one
minus SciPy's height. Run once with Debian's python3-scipy; the test reads the files and
needs no Python. A seed is kept only when no two merge heights lie within 1e-4 of each
other, so float32 and float64 agree on the order of merges.

    /usr/bin/python3 tests/Services/Import/make_clusterer_goldens.py
"""

import os

import numpy as np
from scipy.cluster.hierarchy import linkage
from scipy.spatial.distance import pdist

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "Fixtures", "Clusterer")

# name, items, dimension, blobs, spread
CASES = [
    ("blobs-40x8", 40, 8, 4, 0.25),
    ("random-60x16", 60, 16, 1, 1.0),
    ("pages-30x384", 30, 384, 5, 0.6),
]


def vectors_for(seed, n, d, blobs, spread):
    rng = np.random.default_rng(seed)
    centres = rng.normal(size=(blobs, d))
    labels = rng.integers(0, blobs, size=n)
    x = centres[labels] + spread * rng.normal(size=(n, d))
    x /= np.linalg.norm(x, axis=1, keepdims=True)
    return x.astype(np.float32)


def well_separated(z):
    heights = np.sort(z[:, 2])
    return np.all(np.diff(heights) > 1e-4)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, n, d, blobs, spread in CASES:
        seed = 1
        while True:
            x = vectors_for(seed, n, d, blobs, spread)
            z = linkage(pdist(x.astype(np.float64), "cosine"), method="average")
            if well_separated(z):
                break
            seed += 1
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write("# SciPy average linkage over cosine distances; seed %d\n" % seed)
            f.write("%d %d\n" % (n, d))
            for row in x:
                f.write(" ".join("%.9g" % v for v in row) + "\n")
            for a, b, height, count in z:
                f.write("%d %d %.9g %d\n" % (a, b, height, count))
        print(name, "seed", seed)


if __name__ == "__main__":
    main()
