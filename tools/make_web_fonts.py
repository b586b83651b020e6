#!/usr/bin/env python3
"""Cuts the game's fonts down to the characters it can draw, for the web build's download.

The characters are printable ASCII (numbers, and any text a map or a setting may bring) plus
every other character in the string literals of the given sources (the game's own texts, the
event names included). Writes the cut fonts and fonts.txt (the characters kept) into --out.
Needs fonttools (Debian: fonttools) for its pyftsubset.
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys

FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf",
]
LITERAL = re.compile(r'u8?"((?:[^"\\\n]|\\.)*)"|"((?:[^"\\\n]|\\.)*)"')


def characters(sources):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for path in sources:
        text = pathlib.Path(path).read_text(encoding="utf-8")
        for m in LITERAL.finditer(text):
            chars.update(c for c in (m.group(1) or m.group(2) or "") if ord(c) >= 0x80)
    return "".join(sorted(chars))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the cut fonts")
    parser.add_argument("sources", nargs="+", help="the game's source files")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    text = characters(args.sources)
    subsetter = shutil.which("pyftsubset")
    if not subsetter:
        print("make_web_fonts: pyftsubset not found (install fonttools)", file=sys.stderr)
        return 1
    for font in FONTS:
        if not pathlib.Path(font).is_file():
            print(f"make_web_fonts: {font} is missing (install fonts-dejavu-core and fonts-comic-neue)",
                  file=sys.stderr)
            return 1
        target = out / pathlib.Path(font).name
        result = subprocess.run([subsetter, font, f"--text={text}",
                                 f"--output-file={target}", "--layout-features=kern,liga",
                                 "--no-hinting", "--desubroutinize"], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"make_web_fonts: cutting {font} failed:\n{result.stderr}", file=sys.stderr)
            return 1
    (out / "fonts.txt").write_text(text + "\n", encoding="utf-8")
    print(f"{len(text)} characters kept in {len(FONTS)} fonts in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
