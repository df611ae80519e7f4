#!/usr/bin/python3
# Layer archives of the auto-mounter's tests, made with Pillow and zipfile.
#   tn_fixtures.py ZIP NAME... writes ZIP holding NAME.tif for every name
#   (8-bit grey, 10 points per mm, 24 x 16, a different square inked in
#   each) and hostile entries beside them: "../escape.tif", an absolute path,
#   a link named like a layer of the next archive, a shell-character name, a
#   folder, an "ORD-" file and a text file.
import io
import stat
import sys
import zipfile

from PIL import Image


def tif(k):
    im = Image.new("L", (24, 16), 255)
    for y in range(2 + k, 8 + k):
        for x in range(3 * k, 3 * k + 6):
            im.putpixel((x % 24, y % 16), 0)
    out = io.BytesIO()
    im.save(out, format="TIFF", dpi=(254, 254))
    return out.getvalue()


def main():
    path, names = sys.argv[1], sys.argv[2:]
    with zipfile.ZipFile(path, "w") as z:
        for k, name in enumerate(names):
            z.writestr(name + ".tif", tif(k))
        z.writestr("../escape.tif", tif(0))
        z.writestr("/tmp/absolute.tif", tif(0))
        link = zipfile.ZipInfo("zzzzz001.tif")
        link.create_system = 3
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(link, "/etc/passwd")
        z.writestr("$(touch pwned);x.tif", tif(0))
        z.writestr("sub/", b"")
        z.writestr("sub/" + (names[0] if names else "a") + ".tif", tif(0))
        z.writestr("ORD-99999999", b"3EXTRA0001ABCDE001ABC\r\n")
        z.writestr("readme.txt", b"hello")


main()
