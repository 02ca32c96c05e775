#!/usr/bin/env python3
"""Writes src/pc/host/font.cpp: the code page 866 table that the emulated console draws with.

The glyphs come from FullCyrSlav-VGA8.psf.gz, an 8 x 8 console font of Debian's
console-setup-linux package (/usr/share/consolefonts), which its copyright file puts in the
public domain. Each CP866 code is looked up by its Unicode character in the font's own Unicode
table. Codes 01h to 1Fh and 7Fh take the PC's graphic characters (the arrows at 18h to 1Bh
among them), as the PC console draws them.

usage: tools/make_font.py [FONT] > src/pc/host/font.cpp
"""
import gzip
import sys

FONT = '/usr/share/consolefonts/FullCyrSlav-VGA8.psf.gz'

LOW = ('\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼')

# The font draws these triangles under their other names.
SAME = {ord('►'): ord('▶'), ord('◄'): ord('◀')}


def unicode_of(code):
    if code < 0x20:
        return ord(LOW[code])
    if code == 0x7F:
        return ord('⌂')
    return ord(bytes([code]).decode('cp866'))


def read_psf1(path):
    data = gzip.open(path).read()
    if data[0:2] != b'\x36\x04':
        sys.exit('not a PSF1 font: ' + path)
    mode, height = data[2], data[3]
    if height != 8 or not mode & 2:
        sys.exit('need an 8-row font with a Unicode table: ' + path)
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * 8:12 + i * 8] for i in range(count)]
    table = {}
    pos, glyph = 4 + count * 8, 0
    while glyph < count:
        value = data[pos] | data[pos + 1] << 8
        pos += 2
        if value == 0xFFFF:
            glyph += 1
        elif value != 0xFFFE:
            table.setdefault(value, glyph)
    return glyphs, table


def main():
    glyphs, table = read_psf1(sys.argv[1] if len(sys.argv) > 1 else FONT)
    out = ['// Made by tools/make_font.py from FullCyrSlav-VGA8.psf.gz (Debian console-setup-linux,',
           '// public domain). Do not edit.',
           '#include "font.h"', '', 'const uint8_t cp866_font[256][8] = {']
    for code in range(256):
        u = unicode_of(code)
        if code == 0:
            rows = bytes(8)
        elif SAME.get(u, u) in table:
            rows = glyphs[table[SAME.get(u, u)]]
        else:
            sys.exit('no glyph for code %02Xh (U+%04X)' % (code, u))
        out.append('    {%s},' % ', '.join('0x%02x' % b for b in rows))
    out += ['};', '', 'const uint16_t cp866_unicode[256] = {']
    for line in range(0, 256, 8):
        out.append('    %s,' % ', '.join('0x%04x' % unicode_of(c) for c in range(line, line + 8)))
    out += ['};']
    print('\n'.join(out))


main()
