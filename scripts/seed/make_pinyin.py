#!/usr/bin/env python3
# Writes resources/py_level2.txt: the capital pinyin initial of each GB2312 level-2 character
# (bytes D8A1 to F7FE, 94 a row, 3008 in all), in code order, "[" where a position holds no
# character. Readings come from the Unihan kMandarin field of Debian's unicode-data package
# (/usr/share/unicode/Unihan_Readings.txt.bz2). Run from the repository root:
#   python3 scripts/seed/make_pinyin.py
import bz2
import unicodedata

READINGS = '/usr/share/unicode/Unihan_Readings.txt.bz2'
OUT = 'resources/py_level2.txt'


def initials():
    first = {}
    with bz2.open(READINGS, 'rt', encoding='utf-8') as f:
        for line in f:
            parts = line.rstrip('\n').split('\t')
            if len(parts) < 3 or parts[1] != 'kMandarin':
                continue
            reading = unicodedata.normalize('NFD', parts[2].split()[0])
            letter = reading[0].upper()
            if 'A' <= letter <= 'Z':
                first[chr(int(parts[0][2:], 16))] = letter
    return first


def main():
    first = initials()
    out = bytearray()
    missing = 0
    for hi in range(0xD8, 0xF8):
        for lo in range(0xA1, 0xFF):
            try:
                ch = bytes([hi, lo]).decode('gb2312')
            except UnicodeDecodeError:
                ch = None
            letter = first.get(ch) if ch else None
            if letter is None:
                missing += 1
                letter = '['
            out += letter.encode('ascii')
    assert len(out) == 3008, len(out)
    with open(OUT, 'wb') as f:
        f.write(bytes(out))
    print('%d positions, %d without a reading' % (len(out), missing))


if __name__ == '__main__':
    main()
