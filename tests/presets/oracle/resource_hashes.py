#!/usr/bin/env python3
"""Resource-name hashes of the embedded data lookup, and names that collide.

The lookup hashes a name as h = h * 31 + c (mod 2**32), where c is each byte
read as a *signed* 8-bit number. This script computes that hash for the six
resource names, checks it against the published table, and builds names with
bytes >= 0x80 whose signed-byte hash equals a resource's hash (the lookup must
find that resource for them) or whose unsigned-byte hash does (it must not).

Run:  python3 resource_hashes.py > resource_hashes.txt
"""

MASK = 0xFFFFFFFF

TABLE = [  # resource name, hash as published
    ("InterLight_ttf", 0x884EE9E1),
    ("InterRegular_ttf", 0xFEF40867),
    ("InterSemiBold_ttf", 0x7D67D596),
    ("InterBold_ttf", 0xA6A0BE08),
    ("factory_json", 0x8FE88AFD),
    ("artwork_jpg", 0x64770916),
]


def signed_byte(b):
    return b - 256 if b >= 0x80 else b


def name_hash(data, signed=True):
    h = 0
    for b in data:
        c = signed_byte(b) if signed else b
        h = (h * 31 + c) & MASK
    return h


def as_int32(h):
    return h - (1 << 32) if h >= (1 << 31) else h


def suffix_for(prefix, target, lo, hi, signed, k=7):
    """k bytes to append to prefix so that the hash becomes target.

    Each appended byte's value (as the arithmetic sees it) lies in lo..hi;
    with k = 7 and more than 31 values per byte, every residue is reachable.
    """
    hp = name_hash(prefix, signed)
    r = (target - hp * 31 ** k) & MASK
    span = lambda n: (31 ** n - 1) // 30      # sum of 31**i for i < n
    low, high = lo * span(k), hi * span(k)
    # an integer with the right residue inside the k-digit range
    R = low + ((r - low) % (1 << 32))
    assert low <= R <= high

    digits = []
    for remaining in range(k, 0, -1):
        rest_low, rest_high = lo * span(remaining - 1), hi * span(remaining - 1)
        for c in range(lo, hi + 1):
            if (R - c) % 31 == 0 and rest_low <= (R - c) // 31 <= rest_high:
                digits.append(c)
                R = (R - c) // 31
                break
        else:
            raise AssertionError("no digit")
    assert R == 0
    return bytes(d & 0xFF for d in reversed(digits))


def main():
    hashes = {}
    print("# name, signed-byte hash (hex), as signed 32-bit")
    for name, published in TABLE:
        h = name_hash(name.encode())
        assert h == published, (name, hex(h), hex(published))
        hashes[name] = h
        print(f"hash {name} {h:08x} {as_int32(h)}")

    # Bytes 0x80..0xFF count as -128..-1 in the signed arithmetic.
    print("# names (hex bytes) whose signed-byte hash equals the resource's hash")
    for name, _ in TABLE:
        data = name.encode() + suffix_for(name.encode(), hashes[name], -128, -1, True)
        assert name_hash(data, True) == hashes[name]
        assert name_hash(data, False) not in hashes.values()
        assert min(data[len(name):]) >= 0x80
        print(f"signed {name} {data.hex()}")

    # Same bytes read as unsigned would reach the hash; the lookup must not.
    print("# names (hex bytes) whose unsigned-byte hash equals the resource's hash")
    for name, _ in TABLE:
        data = name.encode() + suffix_for(name.encode(), hashes[name], 128, 255, False)
        assert name_hash(data, False) == hashes[name]
        assert name_hash(data, True) not in hashes.values()
        print(f"unsigned {name} {data.hex()}")


if __name__ == "__main__":
    main()
