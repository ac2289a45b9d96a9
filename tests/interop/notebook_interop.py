#!/usr/bin/env python3
"""Cross-checks the notebook file format against a second, independent implementation.

The notebook is written and read here with Debian's `sqlcipher` shell, a Python
implementation of the key derivations and the blob codec written from the format
description alone, and the `openssl` tool for the field cipher (DES-ECB); the `qbk` tool
under test must read what this writes, and this must read what `qbk` writes (pages imported
from folders included, and the folders it exports). Notebooks of the older 2.x layout are
written here too, for `qbk upgrade`.

usage: notebook_interop.py QBK_BINARY
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PAGE_KEY_SALT = b"5911792078FE5DC2C05F5A58C7ADC8CA"
PASSWORD_SALT = b"1F765C6FF65E93A153328B3FF8956C6F"
CODEC_SALT = b"W962EMC9OVPS06B80P68NEAUCDZE5KZZV4YUQUUI"
LEGACY_SALT = b"GVS0Q1O351U96AV77UV9T20IAPAZ4ALQYYGWXUECK887HWPZTA"

QBK = None


def stored(text):
    return text.encode("gb18030")


def md5_hex(data):
    return hashlib.md5(data).hexdigest().upper()


def unit_key(name):
    return md5_hex(PAGE_KEY_SALT + stored(name))


def db_password(password):
    return md5_hex(PASSWORD_SALT + stored(password))[:20]


def legacy_db_password(password):
    return md5_hex(LEGACY_SALT + stored(password))[:20]


def field_decrypt(hex_text, key):
    """DES-ECB with the first 8 bytes of the key's stored bytes (zero-padded); zeros at the end
    of the plain bytes are padding."""
    des_key = (stored(key) + b"\0" * 8)[:8].hex()
    result = subprocess.run(
        ["openssl", "enc", "-d", "-des-ecb", "-nopad", "-K", des_key, "-provider", "legacy", "-provider", "default"],
        input=bytes.fromhex(hex_text), capture_output=True, check=True)
    return result.stdout.rstrip(b"\0").decode("gb18030")


def positions(n, key):
    digest = hashlib.md5(CODEC_SALT + str(n).encode() + stored(key)).digest()
    nibbles = []
    for b in digest:
        nibbles += [b >> 4, b & 15]
    sums, total = [], 0
    for d in nibbles:
        total += d
        sums.append(total)
    if sums[0] > n - 1:
        sums[0] = 1
    if sums[31] == 0:
        return []
    f = n // sums[31] or 1
    p = [c * f for c in sums]
    if p[0] > n - 1:
        return []
    out = [p[0]]
    for i in range(1, 32):
        if p[i] > n - 1:
            break
        if p[i] != p[i - 1]:
            out.append(p[i])
    return out


def blob_encode(plain, key):
    if not plain:
        return b""
    c = zlib.compressobj(1, zlib.DEFLATED, 15, 8)
    data = bytearray(c.compress(plain) + c.flush())
    q = positions(len(data), key)
    if len(q) > 1:
        values = [data[i] for i in q]
        for j in range(len(q)):
            data[q[(j + 1) % len(q)]] = values[j]
    return bytes(data)


def blob_decode(data, key):
    if not data:
        return b""
    data = bytearray(data)
    if len(data) >= 3:
        q = positions(len(data), key)
        if len(q) > 1:
            values = [data[i] for i in q]
            for j in range(len(q)):
                data[q[j]] = values[(j + 1) % len(q)]
    return zlib.decompressobj().decompress(bytes(data))


def des_key(password):
    return (stored(password) + b"\0" * 8)[:8].hex()


def des(data, password, decrypt=False):
    """DES in ECB mode without padding, by the openssl command (DES is a legacy cipher)."""
    args = ["openssl", "enc", "-des-ecb", "-nopad", "-K", des_key(password),
            "-provider", "legacy", "-provider", "default"]
    if decrypt:
        args.insert(2, "-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def field_encrypt(text, password):
    data = stored(text)
    data += b"\0" * (-len(data) % 8)
    return des(data, password).hex().upper()


def tree_text(pages):
    return b"".join(b"\t" * level + stored(name) + b"\r\n" for level, name in pages)


def sqlcipher(path, password, sql, key=None):
    script = "PRAGMA key='%s';\n%s\n" % (key or db_password(password), sql)
    result = subprocess.run(["sqlcipher", path], input=script.encode(), capture_output=True, check=True)
    if result.stderr:
        raise RuntimeError(result.stderr.decode())
    return result.stdout.decode()


SCHEMA = """
CREATE TABLE QBK3DATA(INUM INTEGER PRIMARY KEY AUTOINCREMENT,VER TEXT CHECK(length(VER) <= 5),LOAD BLOB);
INSERT INTO QBK3DATA (VER) VALUES ('3.0');
CREATE TABLE TEXTDATA(INUM INTEGER PRIMARY KEY AUTOINCREMENT,UNIT TEXT CHECK(length(UNIT) <= 32),TDATA BLOB);
CREATE TABLE FILEDATA(INUM INTEGER PRIMARY KEY AUTOINCREMENT,UNIT TEXT CHECK(length(UNIT) <= 32),
  FNAME TEXT CHECK(length(FNAME) <= 255),FINFO TEXT CHECK(length(FINFO) <= 255),FDATA BLOB,VDATA BLOB);
"""


def write_notebook(path, password, pages, documents, files=()):
    """files are (page, file name, bytes, information text, thumbnail bytes or None)."""
    sql = SCHEMA
    sql += "UPDATE QBK3DATA SET LOAD = X'%s';\n" % blob_encode(tree_text(pages), password).hex()
    for name, document in documents.items():
        sql += "INSERT INTO TEXTDATA (UNIT, TDATA) VALUES ('%s', X'%s');\n" % (
            unit_key(name), blob_encode(document, password).hex())
    for page, name, data, info, thumbnail in files:
        sql += "INSERT INTO FILEDATA (UNIT, FNAME, FINFO, FDATA, VDATA) VALUES ('%s', '%s', '%s', X'%s', %s);\n" % (
            unit_key(page), field_encrypt(name, password), field_encrypt(info, password),
            blob_encode(data, password).hex(),
            "NULL" if thumbnail is None else "X'%s'" % blob_encode(thumbnail, password).hex())
    sqlcipher(path, password, sql)


def read_notebook(path, password):
    """Every value of a notebook decoded under password: the tree text, (page key, document)
    pairs, and (page key, name, information, bytes, thumbnail) of each attachment."""
    load_hex = sqlcipher(path, password, "SELECT hex(LOAD) FROM QBK3DATA;").strip()
    tree = blob_decode(bytes.fromhex(load_hex), password)
    pages = []
    for row in sqlcipher(path, password, "SELECT UNIT, hex(TDATA) FROM TEXTDATA ORDER BY INUM;").split():
        unit, data = row.split("|")
        pages.append((unit, blob_decode(bytes.fromhex(data), password)))
    files = []
    for row in sqlcipher(path, password, "SELECT UNIT, FNAME, FINFO, hex(FDATA), VDATA IS NULL, hex(VDATA) "
                         "FROM FILEDATA ORDER BY INUM;").split():
        unit, fname, finfo, fdata, no_thumbnail, vdata = row.split("|")
        files.append((unit, field_decrypt(fname, password), field_decrypt(finfo, password),
                      blob_decode(bytes.fromhex(fdata), password),
                      None if no_thumbnail == "1" else blob_decode(bytes.fromhex(vdata), password)))
    return tree, pages, files


OLDER_SCHEMA = """
CREATE TABLE TREEVIEW(TREEDATA BLOB);
CREATE TABLE RICHEDIT(UNITNAME TEXT, RICHDATA BLOB);
CREATE TABLE LISTVIEW(UNITNAME TEXT, FILENAME TEXT, FILEDATA BLOB, EDITTIME TEXT);
"""


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def write_older_notebook(path, password, pages, documents, files):
    """A 2.x notebook: files are (page, file name, bytes, added-date text)."""
    sql = OLDER_SCHEMA
    sql += "INSERT INTO TREEVIEW VALUES (X'%s');\n" % blob_encode(tree_text(pages), password).hex()
    for name, document in documents.items():
        sql += "INSERT INTO RICHEDIT VALUES (%s, X'%s');\n" % (quoted(name), blob_encode(document, password).hex())
    for page, name, data, added in files:
        sql += "INSERT INTO LISTVIEW VALUES (%s, %s, X'%s', %s);\n" % (
            quoted(page), quoted(name), blob_encode(data, password).hex(), quoted(added))
    sqlcipher(path, password, sql, key=legacy_db_password(password))


def png(width, height, rgb):
    """A PNG of one colour, put together from its chunks."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def bmp(width, height, rgb):
    """A 24-bit BMP of one colour, bottom-up rows padded to four bytes."""
    stride = (width * 3 + 3) & ~3
    row = bytes(reversed(rgb)) * width + b"\0" * (stride - width * 3)
    pixels = row * height
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def read_bmp(data):
    """An uncompressed BMP as (width, height, pixel(x, y) -> (r, g, b)), rows counted from the top."""
    if data[:2] != b"BM":
        raise ValueError("not a BMP")
    offset, = struct.unpack("<I", data[10:14])
    size, width, height, planes, bits, compression = struct.unpack("<IiiHHI", data[14:34])
    if size < 40 or planes != 1 or bits not in (24, 32) or compression != 0:
        raise ValueError("not an uncompressed 24 or 32-bit BMP")
    stride = (width * bits // 8 + 3) & ~3
    rows = abs(height)

    def pixel(x, y):
        row = rows - 1 - y if height > 0 else y
        i = offset + row * stride + x * (bits // 8)
        b, g, r = data[i:i + 3]
        return r, g, b
    return width, rows, pixel


def size_text(n):
    """The size text of an information text: the byte count as a signed 32-bit number, in the
    largest unit it exceeds, "#.##" (at most two decimals, no zero before the point)."""
    n = (n + 2 ** 31) % 2 ** 32 - 2 ** 31
    for limit, unit in ((1073741824, "GB"), (1048576, "MB"), (1024, "KB")):
        if n > limit:
            value = n / limit
            break
    else:
        value, unit = n, "字节"
    digits = ("%.2f" % value).rstrip("0").rstrip(".")
    if digits.startswith("0"):
        digits = digits[1:]
    return digits + " " + unit


def write_attachments(path, password, attachments):
    """attachments: (page, file name, bytes) rows appended in order."""
    sql = "".join("INSERT INTO FILEDATA (UNIT, FNAME, FINFO, FDATA) VALUES ('%s', '%s', '%s', X'%s');\n" % (
        unit_key(page), field_encrypt(name, password), field_encrypt("info", password),
        blob_encode(data, password).hex()) for page, name, data in attachments)
    sqlcipher(path, password, sql)


def write_files(root, files):
    for relative, data in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_files(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def qbk(*args, password=""):
    env = dict(os.environ, QBK_PASSWORD=password)
    return subprocess.run([QBK, *args], capture_output=True, env=env, stdin=subprocess.DEVNULL)


PAGES = [(0, "首页"), (1, "子页面 A"), (2, "孙页"), (1, "Child B"), (0, "尾页 ✓")]


class Interop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_codec_matches_pinned_positions(self):
        self.assertEqual(positions(20, "密码"), [2, 9])
        self.assertEqual(positions(64, ""), [1, 3, 7, 17, 22, 35, 48, 55, 57])

    def test_qbk_reads_independently_written_notebooks(self):
        for password in ["", "密码abc"]:
            with self.subTest(password=password):
                path = self.path("independent-%d.qbk" % len(password))
                write_notebook(path, password, PAGES, {name: b"{\\rtf1 x}" for _, name in PAGES})
                result = qbk("tree", path, password=password)
                self.assertEqual(result.returncode, 0, result.stderr)
                expected = "".join("\t" * level + name + "\n" for level, name in PAGES)
                self.assertEqual(result.stdout.decode(), expected)
                self.assertNotEqual(qbk("tree", path, password=password + "x").returncode, 0)

    def test_independent_reader_reads_qbk_notebooks(self):
        for password in ["", "密码abc"]:
            with self.subTest(password=password):
                path = self.path("ours-%d.qbk" % len(password))
                tree_file = self.path("tree.txt")
                with open(tree_file, "w", encoding="utf-8") as f:
                    f.write("".join("\t" * level + name + "\n" for level, name in PAGES))
                self.assertEqual(qbk("create", path, password=password).returncode, 0)
                self.assertEqual(qbk("set-tree", path, tree_file, password=password).returncode, 0)
                out = sqlcipher(path, password, "SELECT VER, hex(LOAD) FROM QBK3DATA;")
                version, load_hex = out.strip().split("|")
                self.assertEqual(version, "3.0")
                self.assertEqual(blob_decode(bytes.fromhex(load_hex), password), tree_text(PAGES))
                keys = sqlcipher(path, password, "SELECT UNIT FROM TEXTDATA ORDER BY INUM;").split()
                self.assertEqual(keys, [unit_key(name) for _, name in PAGES])

    def test_password_changes_by_qbk_read_back_independently(self):
        path = self.path("changing.qbk")
        documents = {name: ("{\\rtf1 %s}" % name).encode("utf-8") for _, name in PAGES}
        files = [("子页面 A", "照片.png", png(4, 4, (0, 0, 255)), "添加日期: 2026-1-2 3:04:05  大小: 70 字节", b"BM" + bytes(60)),
                 ("首页", "说明.txt", "纯文本".encode("utf-8"), "添加日期: 2026-1-2  大小: 9 字节", None)]
        write_notebook(path, "", PAGES, documents, files)
        expected = read_notebook(path, "")
        self.assertEqual(expected[0], tree_text(PAGES))
        self.assertEqual(len(expected[2]), 2)

        old = ""
        for new in ["第一 pass", "second'; --", ""]:
            with self.subTest(new=new):
                env = dict(os.environ, QBK_PASSWORD=old, QBK_NEW_PASSWORD=new)
                result = subprocess.run([QBK, "passwd", path], capture_output=True, env=env, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_notebook(path, new), expected)
                with self.assertRaises((subprocess.CalledProcessError, RuntimeError)):
                    sqlcipher(path, old, "SELECT count(*) FROM QBK3DATA;")
                old = new

    def test_qbk_upgrades_independently_written_older_notebooks(self):
        picture = png(3, 2, (255, 0, 0))
        files = [("子页面 A", "photo.PNG", picture, "2008-5-12 10:22:33"),
                 ("首页", "说明.txt", "纯文本 text".encode("utf-8"), "2009/1/2 3:04:05")]
        documents = {name: ("{\\rtf1 %s}" % name).encode("utf-8") for _, name in PAGES}
        for password in ["", "密码abc"]:
            with self.subTest(password=password):
                path = self.path("older-%d.qbk" % len(password))
                write_older_notebook(path, password, PAGES, documents, files)
                result = qbk("upgrade", path, password=password)
                self.assertEqual(result.returncode, 0, result.stderr)
                upgraded = path[:-4] + "(3.0).qbk"
                self.assertEqual(result.stdout.decode(), upgraded + "\n")

                out = sqlcipher(upgraded, password, "SELECT VER, hex(LOAD) FROM QBK3DATA;")
                version, load_hex = out.strip().split("|")
                self.assertEqual(version, "3.0")
                self.assertEqual(blob_decode(bytes.fromhex(load_hex), password), tree_text(PAGES))
                rows = sqlcipher(upgraded, password, "SELECT UNIT, hex(TDATA) FROM TEXTDATA ORDER BY INUM;").split()
                self.assertEqual([row.split("|")[0] for row in rows], [unit_key(name) for name in documents])
                self.assertEqual([blob_decode(bytes.fromhex(row.split("|")[1]), password) for row in rows],
                                 list(documents.values()))

                rows = sqlcipher(upgraded, password, "SELECT UNIT, FNAME, FINFO, hex(FDATA), VDATA IS NULL, "
                                 "hex(VDATA) FROM FILEDATA ORDER BY INUM;").split()
                self.assertEqual(len(rows), len(files))
                for row, (page, name, data, added) in zip(rows, files):
                    unit, fname, finfo, fdata, no_thumbnail, vdata = row.split("|")
                    self.assertEqual(unit, unit_key(page))
                    self.assertEqual(field_decrypt(fname, password), name)
                    self.assertEqual(blob_decode(bytes.fromhex(fdata), password), data)
                    info = "添加日期: %s  大小: %d 字节" % (added, len(data))
                    if name.lower().endswith(".png"):
                        self.assertEqual(field_decrypt(finfo, password), info + "  尺寸: 3 x 2")
                        bmp = blob_decode(bytes.fromhex(vdata), password)
                        self.assertEqual(bmp[:2], b"BM")
                        self.assertEqual(struct.unpack("<ii", bmp[18:26]), (96, 96))
                    else:
                        self.assertEqual(field_decrypt(finfo, password), info)
                        self.assertEqual(no_thumbnail, "1")

                with self.assertRaises((subprocess.CalledProcessError, RuntimeError)):
                    sqlcipher(upgraded, password + "x", "SELECT count(*) FROM QBK3DATA;")
                self.assertEqual(qbk("tree", upgraded, password=password).stdout.decode(),
                                 "".join("\t" * level + name + "\n" for level, name in PAGES))

    def test_independent_reader_reads_what_qbk_imports(self):
        password = "密码abc"
        picture = png(3, 2, (255, 0, 0))
        files = {
            "Trip/Trip.rtf": b"{\\rtf1 trip}",
            "Trip/map.png": picture,
            "Trip/notes.bin": bytes(range(256)),
            "Trip/Days/Days.rtf": b"{\\rtf1 days}",
            "Trip/Days/empty.bin": b"",
        }
        write_files(self.path("in"), files)
        path = self.path("imported.qbk")
        self.assertEqual(qbk("create", path, password=password).returncode, 0)
        result = qbk("import", path, self.path("in/Trip"), password=password)
        self.assertEqual(result.returncode, 0, result.stderr)

        load_hex = sqlcipher(path, password, "SELECT hex(LOAD) FROM QBK3DATA;").strip()
        self.assertEqual(blob_decode(bytes.fromhex(load_hex), password), tree_text([(0, "Trip"), (1, "Days")]))
        texts = [line.split("|") for line in
                 sqlcipher(path, password, "SELECT UNIT, hex(TDATA) FROM TEXTDATA ORDER BY INUM;").split()]
        self.assertEqual([(unit, blob_decode(bytes.fromhex(data), password)) for unit, data in texts],
                         [(unit_key("Trip"), files["Trip/Trip.rtf"]), (unit_key("Days"), files["Trip/Days/Days.rtf"])])

        rows = sqlcipher(path, password, "SELECT UNIT, FNAME, FINFO, hex(FDATA), hex(VDATA) FROM FILEDATA ORDER BY INUM;")
        found = []
        for line in rows.split():
            unit, fname, finfo, fdata, vdata = line.split("|")
            name = field_decrypt(fname, password)
            page = {unit_key("Trip"): "Trip", unit_key("Days"): "Days"}[unit]
            data = blob_decode(bytes.fromhex(fdata), password)
            info = field_decrypt(finfo, password)
            self.assertRegex(info, r"^添加日期: \S+ \S+  大小: \S* ?(字节|KB)")
            if name == "map.png":
                self.assertTrue(info.endswith("  尺寸: 3 x 2"), info)
                bmp = blob_decode(bytes.fromhex(vdata), password)
                self.assertEqual(bmp[:2], b"BM")
                self.assertEqual(struct.unpack("<ii", bmp[18:26]), (96, 96))
            else:
                self.assertEqual(vdata, "")
            found.append((page, name, data))
        # Entries in name order: the folder Days comes before the files after it.
        self.assertEqual(found, [("Days", "empty.bin", b""), ("Trip", "map.png", picture),
                                 ("Trip", "notes.bin", files["Trip/notes.bin"])])

    def test_independent_reader_reads_what_qbk_attaches(self):
        password = "密码abc"
        path = self.path("attached.qbk")
        tree_file = self.path("tree.txt")
        with open(tree_file, "w", encoding="utf-8") as f:
            f.write("首页\n\t子页面 A\n")
        self.assertEqual(qbk("create", path, password=password).returncode, 0)
        self.assertEqual(qbk("set-tree", path, tree_file, password=password).returncode, 0)

        red, blue, green = (255, 0, 0), (0, 0, 255), (0, 160, 0)
        first = {
            "照片.png": png(40, 40, red),
            "wide.png": png(300, 150, red),
            "pic.bmp": bmp(20, 10, blue),
            "scan.jpeg": png(8, 8, red),       # a picture, but its name does not say so
            "说明.txt": "纯文本".encode("utf-8"),
            "empty.bin": b"",
            "data.bin": bytes(range(256)) * 6,
        }
        write_files(self.path("in"), first)
        paths = [self.path("in/" + name) for name in first]
        result = qbk("attach", path, "子页面 A", *paths, password=password)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The same name on another page is another attachment.
        self.assertEqual(qbk("attach", path, "首页", self.path("in/pic.bmp"), password=password).returncode, 0)

        # Replaced by name: a smaller picture, then bytes that are no picture at all, which keep
        # the thumbnail of the one before. A name too long for its column is refused alone.
        write_files(self.path("again"), {"照片.png": png(50, 30, green)})
        self.assertEqual(qbk("attach", path, "子页面 A", self.path("again/照片.png"), password=password).returncode, 0)
        long_name = "长" * 61 + ".txt"
        write_files(self.path("last"), {"照片.png": b"no longer a picture", long_name: b"x"})
        result = qbk("attach", path, "子页面 A", self.path("last/" + long_name), self.path("last/照片.png"),
                     password=password)
        self.assertEqual(result.returncode, 1)
        self.assertIn(long_name, result.stderr.decode())

        _, _, files = read_notebook(path, password)
        expected_bytes = dict(first, **{"照片.png": b"no longer a picture"})
        self.assertEqual([(unit, name) for unit, name, _, _, _ in files],
                         [(unit_key("子页面 A"), name) for name in first] + [(unit_key("首页"), "pic.bmp")])
        dimensions = {"wide.png": (300, 150), "pic.bmp": (20, 10)}
        for unit, name, info, data, thumbnail in files:
            with self.subTest(name=name):
                self.assertEqual(data, expected_bytes[name])
                expected_info = r"添加日期: \d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{2}:\d{2}  大小: " + re.escape(size_text(len(data)))
                if name in dimensions:
                    expected_info += "  尺寸: %d x %d" % dimensions[name]
                self.assertRegex(info, "^" + expected_info + "$")
                self.assertLessEqual(len(stored(info)), 120)
                if name not in ("照片.png", "wide.png", "pic.bmp"):
                    self.assertIsNone(thumbnail)

        # Thumbnails: the picture scaled down to fit, never enlarged, centred on white.
        white = (255, 255, 255)
        thumbnails = {
            # the 50 x 30 picture's, kept when its bytes were replaced by no picture
            "照片.png": (green, (23, 33, 50, 30)),
            "wide.png": (red, (0, 24, 96, 48)),
            "pic.bmp": (blue, (38, 43, 20, 10)),
        }
        for unit, name, info, data, thumbnail in files:
            if name not in thumbnails:
                continue
            with self.subTest(thumbnail=name, unit=unit):
                colour, (x, y, w, h) = thumbnails[name]
                width, height, pixel = read_bmp(thumbnail)
                self.assertEqual((width, height), (96, 96))
                self.assertEqual(pixel(x + w // 2, y + h // 2), colour)
                self.assertEqual(pixel(x + 1, y + 1), colour)
                self.assertEqual(pixel(x + w - 2, y + h - 2), colour)
                for outside in [(0, 0), (95, 95), (x - 2, y + h // 2), (x + w + 1, y + h // 2),
                                (x + w // 2, y - 2), (x + w // 2, y + h + 1)]:
                    if all(0 <= c < 96 for c in outside):
                        self.assertEqual(pixel(*outside), white, outside)

    def test_qbk_exports_independently_written_notebooks(self):
        password = "密码"
        path = self.path("written.qbk")
        pages = [(0, "Plan"), (1, "A/B"), (1, "空页"), (0, "notes.txt")]
        write_notebook(path, password, pages, {"Plan": b"{\\rtf1 plan}", "notes.txt": b"plain", "A/B": b""})
        write_attachments(path, password, [("A/B", "data.bin", b"\0\1\2"), ("A/B", "data.bin", b"second"),
                                           ("notes.txt", "图.png", png(1, 1, (0, 0, 255)))])
        result = qbk("export", path, "--to", self.path("out"), password=password)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_files(self.path("out")), {
            "Plan/Plan.rtf": b"{\\rtf1 plan}",
            "Plan/A_B/data.bin": b"\0\1\2",
            "Plan/A_B/data (2).bin": b"second",
            "notes.txt/notes.txt.rtf": b"plain",
            "notes.txt/图.png": png(1, 1, (0, 0, 255)),
        })
        self.assertFalse(os.path.exists(self.path("out/Plan/空页")))


if __name__ == "__main__":
    QBK = sys.argv.pop(1)
    unittest.main()
