"""The custom-properties stream of a bill's text, written and read apart from the program.

The stream is the class library's writer format: an integer is a value-type byte and the
smallest signed little-endian size that holds it (2: 1 byte, 3: 2 bytes, 4: 4 bytes); a wide
string is 0x12, a 32-bit little-endian count of UTF-16 units and the UTF-16LE units. The stream
holds the count, the name/value pairs and the count again. A reader also takes narrow strings:
0x06 (1-byte length) and 0x0C (4-byte length) in Windows-1251, 0x14 (4-byte length) in UTF-8.

  properties_stream.py write FILE   writes the pairs of PAIRS below
  properties_stream.py read FILE    prints the pairs as JSON
  properties_stream.py check FILE   exits 0 when FILE holds the pairs of PAIRS, else 1
"""
import json
import struct
import sys

PAIRS = [
    ("Наименование закона", "О бюджете на 2027 год"),
    ("Номер", ""),
    ("Сумма ≤ ½", " пробелы  по краям "),
    ("x" * 40, "𝔸" * 70),
]


def write_integer(value):
    for code, fmt, low, high in ((2, "<b", -128, 127), (3, "<h", -32768, 32767)):
        if low <= value <= high:
            return bytes([code]) + struct.pack(fmt, value)
    return bytes([4]) + struct.pack("<i", value)


def write_wide(text):
    units = text.encode("utf-16-le")
    return bytes([0x12]) + struct.pack("<I", len(units) // 2) + units


def write(pairs):
    out = write_integer(len(pairs))
    for name, value in pairs:
        out += write_wide(name) + write_wide(value)
    return out + write_integer(len(pairs))


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("stream ends early")
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def integer(self):
        code = self.take(1)[0]
        fmt = {2: "<b", 3: "<h", 4: "<i"}.get(code)
        if fmt is None:
            raise ValueError("not an integer: %d" % code)
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def string(self):
        code = self.take(1)[0]
        if code == 0x12:
            n = struct.unpack("<I", self.take(4))[0]
            return self.take(2 * n).decode("utf-16-le", "surrogatepass")
        if code == 0x06:
            return self.take(self.take(1)[0]).decode("cp1251")
        if code == 0x0C:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("cp1251")
        if code == 0x14:
            return self.take(struct.unpack("<I", self.take(4))[0]).decode("utf-8")
        raise ValueError("not a string: %d" % code)


def read(data):
    reader = Reader(data)
    count = reader.integer()
    pairs = [(reader.string(), reader.string()) for _ in range(count)]
    if reader.integer() != count:
        raise ValueError("the trailing count differs")
    return pairs


if __name__ == "__main__":
    command, path = sys.argv[1], sys.argv[2]
    if command == "write":
        with open(path, "wb") as f:
            f.write(write(PAIRS))
    elif command == "check":
        with open(path, "rb") as f:
            got = read(f.read())
        if got != PAIRS:
            print(json.dumps(got, ensure_ascii=False))
            sys.exit(1)
    else:
        with open(path, "rb") as f:
            print(json.dumps(read(f.read()), ensure_ascii=False))
