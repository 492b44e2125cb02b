#!/usr/bin/env python3
"""Renders paragraphs of an HTML page as a two-column page image with a CJK
font and reads it back with tesseract, as a scanned book page would be.

    render_ocr.py SOURCE.html FIRST COUNT OUT-PREFIX

takes COUNT blocks (h1-h6 and p) from the FIRST, wraps them at 24 wide
characters a line, a paragraph's first line indented by two U+3000 as in a
printed book, and writes OUT-PREFIX.png and OUT-PREFIX.txt (chi_sim)."""
import html.parser
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


class Blocks(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.blocks, self.text, self.tag = [], "", None

    def handle_starttag(self, tag, attrs):
        if tag in ("p", "h1", "h2", "h3", "h4", "h5", "h6"):
            self.tag, self.text = tag, ""

    def handle_endtag(self, tag):
        if tag == self.tag:
            t = " ".join(self.text.split())
            if t:
                self.blocks.append((tag, t))
            self.tag = None

    def handle_data(self, data):
        if self.tag:
            self.text += data


def wrap(text, width):
    """Breaks lines as a typesetter would: between any two CJK characters,
    but a Latin word only at a space."""
    tokens, word = [], ""
    for c in text:
        if ord(c) < 0x2000 and c != " ":
            word += c
            continue
        if word:
            tokens.append(word)
            word = ""
        tokens.append(c)
    if word:
        tokens.append(word)
    lines, line, w = [], "", 0.0
    for t in tokens:
        tw = sum(0.5 if ord(c) < 0x2000 else 1.0 for c in t)
        if w + tw > width and line.strip():
            lines.append(line.rstrip(" "))
            line, w = "", 0.0
            if t == " ":
                continue
        line += t
        w += tw
    if line:
        lines.append(line)
    return lines


def main():
    src, first, count, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    b = Blocks()
    b.feed(open(src, encoding="utf-8").read())
    lines = []
    for tag, text in b.blocks[first:first + count]:
        lines += wrap(text, 24) if tag.startswith("h") else wrap("\u3000\u3000" + text, 24)
    half = (len(lines) + 1) // 2
    for k, col in enumerate((lines[:half], lines[half:])):
        height = 34 * len(col) + 40
        subprocess.run(["convert", "-size", f"620x{height}", "xc:white", "-font", FONT, "-pointsize", "22", "-fill",
                        "black", "-interline-spacing", "8", "-annotate", "+10+30",
                        "\n".join(col).replace("%", "%%"), f"{out}-col{k}.png"], check=True)
    subprocess.run(["convert", f"{out}-col0.png", "-size", "60x10", "xc:white", f"{out}-col1.png", "-gravity", "north",
                    "+append", "-bordercolor", "white", "-border", "40", f"{out}.png"], check=True)
    subprocess.run(["tesseract", f"{out}.png", out, "-l", "chi_sim"], check=True, capture_output=True)


main()
