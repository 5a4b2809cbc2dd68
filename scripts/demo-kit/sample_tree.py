#!/usr/bin/python3
"""Fills a folder with the demo server's sample tree: folders, a few hundred files of several kinds, a name with
blanks, a non-ASCII name and one large (sparse) file. Deterministic, so every demo shows the same folder."""
import os
import sys

KINDS = {
    "docs": [".txt", ".pdf", ".odt", ".md"],
    "images": [".png", ".jpg", ".svg", ".gif"],
    "src": [".cpp", ".h", ".py", ".sh"],
    "music": [".ogg", ".flac", ".mp3"],
    "archives": [".zip", ".tar.gz", ".deb"],
}


def write(path, size):
    with open(path, "wb") as f:
        f.write((os.path.basename(path) + "\n").encode("utf-8") * (size // 16 + 1))


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    n = 0
    for folder, exts in KINDS.items():
        os.makedirs(os.path.join(root, folder, "older"), exist_ok=True)
        for i in range(60):
            ext = exts[i % len(exts)]
            write(os.path.join(root, folder, "%s-%03d%s" % (folder.rstrip("s"), i, ext)), 200 + 97 * i)
            n += 1
        for i in range(5):
            write(os.path.join(root, folder, "older", "old-%d%s" % (i, exts[0])), 1000 + i)
    os.makedirs(os.path.join(root, "logs"), exist_ok=True)
    for i in range(1, 41):
        write(os.path.join(root, "logs", "server.log.%d" % i), 4096 + i)
    os.makedirs(os.path.join(root, "Folder with blanks"), exist_ok=True)
    write(os.path.join(root, "Folder with blanks", "notes about the demo.txt"), 300)
    write(os.path.join(root, "Read me first.txt"), 1200)
    write(os.path.join(root, "Café menu – été.txt"), 2048)
    write(os.path.join(root, "Über uns.html"), 5120)
    # A large file costs no disk space: it is sparse.
    with open(os.path.join(root, "debian-12-netinst.iso"), "wb") as f:
        f.truncate(650 * 1024 * 1024)
    for i in range(12):
        write(os.path.join(root, "report-2026-%02d.csv" % (i + 1)), 10000 + 1000 * i)


if __name__ == "__main__":
    main()
