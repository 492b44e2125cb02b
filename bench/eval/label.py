#!/usr/bin/env python3
"""Writes the truth for an evaluation input: its lines grouped into the true
paragraphs and headings of the source's HTML edition, one per line.

    label.py INPUT.in.txt SOURCE.html... > INPUT.truth.txt

Each input line is found in the HTML's blocks (p, h1-h6, li, dt, dd, pre
lines, table cells, titles), blanks ignored: exactly where it can be,
else (OCR) the block sharing most character pairs with it, never going
back. A line found in no block (a running head, a page number) is a unit
of its own, unless it sits between two lines of one block. The truth is
then looked over by hand."""
import html.parser
import sys

BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "dt", "dd", "td", "th", "title", "caption", "pre"}
BLANKS = " \t\r\n\f\v\u00a0\u3000"


def norm(s):
    return "".join(c for c in s if c not in BLANKS)


class Blocks(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.units, self.text, self.pre = [], "", 0

    def flush(self):
        if self.pre:
            self.units += [norm(l) for l in self.text.split("\n") if norm(l)]
        elif norm(self.text):
            self.units.append(norm(self.text))
        self.text = ""

    def handle_starttag(self, tag, attrs):
        if tag in BLOCKS or tag in ("br", "div", "ul", "ol", "dl", "table", "tr"):
            self.flush()
        if tag == "pre":
            self.pre += 1

    def handle_endtag(self, tag):
        if tag in BLOCKS or tag in ("div", "ul", "ol", "dl", "table", "tr"):
            self.flush()
        if tag == "pre":
            self.pre -= 1

    def handle_data(self, data):
        self.text += data


def pairs(s):
    return {s[i:i + 2] for i in range(len(s) - 1)}


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    units = []
    for path in sys.argv[2:]:
        b = Blocks()
        b.feed(open(path, encoding="utf-8").read())
        b.flush()
        units += b.units
    joined, starts = "", []
    for u in units:
        starts.append(len(joined))
        joined += u
    starts.append(len(joined))

    def unit_at(pos):
        lo, hi = 0, len(units)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if starts[mid] <= pos:
                lo = mid
            else:
                hi = mid
        return lo

    lines = text.replace("\r\n", "\n").replace("\r", "\n").replace("\f", "\n").split("\n")
    labels, cursor, last_unit, fresh = [], 0, 0, -1
    for line in lines:
        n = norm(line)
        if not n:
            continue
        pos = joined.find(n, cursor)
        if pos < 0 or pos - cursor > 20000:
            pos = joined.find(n)
        if pos >= 0 and len(n) >= 2:
            # A line may hold the end of one block and the start of the next.
            k = 0
            while k < len(n):
                u = unit_at(pos + k)
                take = min(len(n) - k, starts[u + 1] - (pos + k))
                labels.append((n[k:k + take], u))
                k += take
            cursor, last_unit = pos + len(n), unit_at(pos + len(n) - 1)
            continue
        best, score = None, 0.0
        p = pairs(n)
        for u in range(last_unit, min(len(units), last_unit + 40)):
            if p:
                s = len(p & pairs(units[u])) / len(p)
                if s > score:
                    best, score = u, s
        if best is not None and score >= 0.5:
            labels.append((n, best))
            last_unit = best
        else:
            labels.append((n, fresh))
            fresh -= 1
    # A line found nowhere between two lines of one block belongs to it.
    for i in range(1, len(labels) - 1):
        if labels[i][1] < 0 and labels[i - 1][1] >= 0 and labels[i - 1][1] == labels[i + 1][1]:
            labels[i] = (labels[i][0], labels[i - 1][1])
    out, prev = [], None
    for piece, u in labels:
        if out and u == prev:
            out[-1] += piece
        else:
            out.append(piece)
        prev = u
    sys.stdout.write("".join(o + "\n" for o in out))


main()
