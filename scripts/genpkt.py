#!/usr/bin/env python3
"""Writes type 2+ packets of echomail as an uplink would send them.

Usage: genpkt.py OUTDIR [--messages N] [--areas A] [--per-packet P] [--seed S]
                 [--orig Z:N/F] [--dest Z:N/F] [--password PWD] [--tag-prefix T]

Every message has an AREA line, a unique MSGID, a body of 1.2 to 3.4 KB of
text lines, a tear and origin line, SEEN-BY lines and a PATH line as they look
after a few hops. The SEEN-BY lines name the sender but none of the receiving
node's downlinks, so a tosser forwards every message to them. The same seed
gives the same packets byte for byte.
"""
import argparse
import os
import random
import struct
import time

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
WORDS = ("the a node sysop mail echo area packet net zone point message reply "
         "tosser mailer modem line poll hub uplink downlink bundle archive "
         "system file request config routing dupe seen path origin board door "
         "weather today tomorrow yesterday think know really would could should "
         "about because there their which while where some more most every "
         "never always again still just only other first last long short good "
         "bad new old small big fast slow week month year time day night").split()
NAMES = ["Anna Berg", "Bernd Kurz", "Carla Dietz", "Dirk Engel", "Eva Fuchs",
         "Frank Gross", "Gisela Hahn", "Heinz Iser", "Ines Jung", "Jan Koch",
         "Karl Lang", "Lena Maier", "Max Neumann", "Nina Otto", "Olaf Peters"]


def parse_addr(text):
    zone, rest = text.split(":")
    net, node = rest.split("/")
    return int(zone), int(net), int(node)


def packet_header(orig, dest, password, when):
    """The 58-byte header of a type 2+ packet."""
    oz, onet, onode = orig
    dz, dnet, dnode = dest
    pwd = password.encode("ascii")[:8].ljust(8, b"\0")
    return struct.pack(
        "<12H2B8s4H2BH4H4s",
        onode, dnode, when.tm_year, when.tm_mon - 1, when.tm_mday, when.tm_hour,
        when.tm_min, when.tm_sec, 0, 2, onet, dnet,
        0xFE, 0, pwd,
        oz, dz, 0, 0x0100,
        0, 0, 0x0001,
        oz, dz, 0, 0, b"\0\0\0\0")


def fts_date(t):
    return "%02d %s %02d  %02d:%02d:%02d" % (
        t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec)


class Writer:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.orig = parse_addr(args.orig)
        self.dest = parse_addr(args.dest)
        self.start = 1780000000
        self.lines = [self.text_line() for _ in range(4000)]

    def text_line(self):
        words = []
        while sum(len(w) + 1 for w in words) < self.rng.randint(50, 74):
            words.append(self.rng.choice(WORDS))
        line = " ".join(words)
        return line[0].upper() + line[1:] + "."

    def body(self):
        size = self.rng.randint(1200, 3400)
        out, total = [], 0
        while total < size:
            line = self.rng.choice(self.lines)
            out.append(line)
            total += len(line) + 1
        return out

    def seen_by(self, author_net, author_node):
        """SEEN-BY lines as they grow over a few hops, sorted by net."""
        _, unet, unode = self.orig
        nodes = {(unet, unode), (author_net, author_node)}
        for _ in range(self.rng.randint(8, 40)):
            nodes.add((self.rng.choice([5020, 5030, 450, 451, 460, 463, unet]),
                       self.rng.randint(2, 999)))
        receivers = {self.dest[1:], (self.dest[1], 3), (self.dest[1], 4)}
        nodes -= receivers
        lines, line, last_net = [], "SEEN-BY:", None
        for net, node in sorted(nodes):
            word = "%d/%d" % (net, node) if net != last_net else str(node)
            if len(line) + 1 + len(word) > 78:
                lines.append(line)
                line, word = "SEEN-BY:", "%d/%d" % (net, node)
            line += " " + word
            last_net = net
        lines.append(line)
        return lines

    def message(self, number, tag):
        zone = self.orig[0]
        net = self.rng.choice([5020, 5030, 450, 451, 460, 463])
        node = self.rng.randint(2, 999)
        author = "%d:%d/%d" % (zone, net, node)
        when = time.gmtime(self.start + number * 7)
        text = ["AREA:" + tag,
                "\x01MSGID: %s %08x" % (author, (number * 2654435761 + self.args.seed) & 0xFFFFFFFF),
                "\x01TZUTC: 0100", "\x01CHRS: CP437 2"]
        text += self.body()
        text += ["--- GenPkt 1.0",
                 " * Origin: Somewhere in net %d (%s)" % (net, author)]
        text += self.seen_by(net, node)
        _, unet, unode = self.orig
        text.append("\x01PATH: %d/%d %d/%d" % (net, node, unet, unode))
        frm = self.rng.choice(NAMES)
        to = self.rng.choice(NAMES + ["All"] * 5)
        subj = "Re: %s %d" % (self.rng.choice(self.lines)[:40].rstrip("."), number)
        head = struct.pack("<7H", 2, node, self.dest[2], net, self.dest[1], 0, 0)
        head += fts_date(when).encode("ascii") + b"\0"
        return (head + to.encode() + b"\0" + frm.encode() + b"\0" + subj[:71].encode() +
                b"\0" + "\r".join(text).encode("cp437") + b"\r\0")

    def write(self):
        a = self.args
        os.makedirs(a.outdir, exist_ok=True)
        tags = ["%s%02d" % (a.tag_prefix, i + 1) for i in range(a.areas)]
        packets = (a.messages + a.per_packet - 1) // a.per_packet
        number = 0
        for p in range(packets):
            when = time.gmtime(self.start + p)
            name = os.path.join(a.outdir, "%08x.pkt" % ((a.seed << 20) + p))
            with open(name, "wb") as f:
                f.write(packet_header(self.orig, self.dest, a.password, when))
                for _ in range(min(a.per_packet, a.messages - number)):
                    f.write(self.message(number, tags[number % len(tags)]))
                    number += 1
                f.write(b"\0\0")
        return packets


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("outdir")
    p.add_argument("--messages", type=int, default=10000)
    p.add_argument("--areas", type=int, default=50)
    p.add_argument("--per-packet", type=int, default=200)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--orig", default="2:240/2")
    p.add_argument("--dest", default="2:240/1")
    p.add_argument("--password", default="UPLINK")
    p.add_argument("--tag-prefix", default="BENCH.AREA")
    args = p.parse_args()
    print(Writer(args).write())


if __name__ == "__main__":
    main()
