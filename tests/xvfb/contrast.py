"""Prints the contrast (WCAG's ratio, 1 to 21) between the lightest and the darkest pixel of the
picture that `convert PICTURE txt:-` writes to the standard input: for a crop of a caption on its
button, the caption's strokes against what they stand on."""
import re
import sys


def luminance(red, green, blue):
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4

    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue)


def main():
    seen = []
    for line in sys.stdin:
        found = re.search(r"#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})", line)
        if found and not line.startswith("#"):
            seen.append(luminance(*(int(part, 16) for part in found.groups())))
    if not seen:
        sys.exit("FAIL: no pixels")
    print(f"{(max(seen) + 0.05) / (min(seen) + 0.05):.2f}")


main()
