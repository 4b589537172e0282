# Preview page renderers. The host runs common.py, the family files in name
# order and main.py as one program fed on standard input, so nothing here
# imports another file and nothing reads standard input.
import sys, os, re, json, math, html, gzip, zlib, zipfile, tarfile, hashlib, plistlib, posixpath, email
import xml.etree.ElementTree as ET
from urllib.parse import unquote, urljoin, urlsplit, quote

OUT = ''
ARCHIVE_MAX_ENTRIES = 10000
ARCHIVE_MAX_BYTES = 256 << 20


class Unsupported(Exception):
    def __init__(self, what, reason):
        Exception.__init__(self, reason)
        self.what, self.reason = what, reason


def esc(text):
    return html.escape(str(text), quote=True)


CSS = (':root{color-scheme:light dark;--fg:#1f2328;--muted:#59636e;--line:#d1d9e0;--bg:#fff;--panel:#f6f8fa}'
       '@media (prefers-color-scheme:dark){:root{--fg:#e6edf3;--muted:#9198a1;--line:#3d444d;--bg:#0d1117;--panel:#151b23}}'
       'body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}'
       'main{max-width:1200px;margin:0 auto;padding:24px}.meta{color:var(--muted);font-size:13px;margin:0 0 16px}'
       'table{border-collapse:collapse}th,td{border:1px solid var(--line);padding:4px 8px;text-align:left;vertical-align:top;white-space:pre-wrap}'
       'th{background:var(--panel)}p,pre{white-space:pre-wrap}section{margin:0 0 24px}')


def meta_line(text):
    return '<p class="meta">' + esc(text) + '</p>'


def page(title, body, head='', style=''):
    return ('<!doctype html>\n<html><head><meta charset="utf-8">'
            '<meta name="viewport" content="width=device-width,initial-scale=1">' + head +
            '<title>' + esc(title) + '</title><style>' + CSS + style + '</style></head>'
            '<body><main>' + body + '</main></body></html>\n')


def padded_rows(table):
    width = max([len(r) for r in table] + [0])
    return [r + [''] * (width - len(r)) for r in table]


def html_table(rows, header=True):
    body = []
    for i, row in enumerate(rows):
        cell = 'th' if header and i == 0 else 'td'
        body.append('<tr>' + ''.join('<%s>%s</%s>' % (cell, esc(v), cell) for v in row) + '</tr>')
    return '<table>' + ''.join(body) + '</table>'


def out_path(rel):
    # Normalised first, so "a/../../x" is judged by where it really lands.
    full = os.path.normpath(os.path.join(OUT, rel))
    if not full.startswith(OUT + os.sep):
        raise PermissionError('path outside the output directory: ' + rel)
    return os.path.relpath(full, OUT).split(os.sep)


def write_out(rel, data):
    parts = out_path(rel)
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW
    fd = os.open(OUT, flags)
    try:
        # Each directory is opened without following links, so a planted
        # link cannot lead the write outside.
        for name in parts[:-1]:
            try:
                os.mkdir(name, 0o755, dir_fd=fd)
            except FileExistsError:
                pass
            child = os.open(name, flags, dir_fd=fd)
            os.close(fd)
            fd = child
        out = os.open(parts[-1], os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644, dir_fd=fd)
    finally:
        os.close(fd)
    with os.fdopen(out, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8'))


def write_page(html_text):
    write_out('index.html', html_text)


def read_text(path):
    with open(path, 'rb') as f:
        return decode_text(f.read())


def decode_text(data, charset=None):
    for name in ([charset] if charset else []) + ['utf-8-sig']:
        try:
            return data.decode(name)
        except (LookupError, UnicodeError):
            pass
    return data.decode('latin-1')


def parse_xml(data):
    # No entity declarations: expansion is the one way XML grows past its file.
    if re.search(rb'<!ENTITY', data[:65536] if isinstance(data, bytes) else data.encode()):
        raise ValueError('entity declarations are not accepted')
    return ET.fromstring(data)


def local(tag):
    return tag.rsplit('}', 1)[-1] if isinstance(tag, str) else ''


def attr(el, name, default=None):
    for key, value in el.attrib.items():
        if local(key) == name:
            return value
    return default


def find_all(el, name):
    return [e for e in el.iter() if local(e.tag) == name]


def find_first(el, name):
    for e in el.iter():
        if local(e.tag) == name:
            return e
    return None


def children(el, name=None):
    return [e for e in el if name is None or local(e.tag) == name]


def safe_member(name):
    # The normalised member name, or None when it is absolute or leaves the root.
    if not name or name.startswith('/'):
        return None
    norm = posixpath.normpath(name)
    if norm in ('.', '..') or norm.startswith('../'):
        return None
    return norm


class Archive:
    """Zip or tar input within the entry and byte caps; reads share one budget."""

    def __init__(self, path, what, kind='zip'):
        self.what, self.left, self.files = what, ARCHIVE_MAX_BYTES, {}
        total = 0
        if kind == 'zip':
            try:
                self.zip = zipfile.ZipFile(path)
            except (zipfile.BadZipFile, zipfile.LargeZipFile) as e:
                raise Unsupported(what, str(e))
            infos = self.zip.infolist()
            if len(infos) > ARCHIVE_MAX_ENTRIES:
                raise Unsupported(what, 'too large')
            for info in infos:
                total += info.file_size
                # Links are never regular members: their text would be read as a file.
                if not info.is_dir() and (info.external_attr >> 16) & 0o170000 != 0o120000:
                    self.files.setdefault(info.filename, info)
        else:
            self.zip = None
            try:
                self.tar = tarfile.open(path)
                count = 0
                for member in self.tar:
                    count += 1
                    total += max(member.size, 0)
                    if count > ARCHIVE_MAX_ENTRIES or total > ARCHIVE_MAX_BYTES:
                        raise Unsupported(what, 'too large')
                    if member.isfile():
                        self.files.setdefault(member.name, member)
            except tarfile.TarError as e:
                raise Unsupported(what, str(e))
        if total > ARCHIVE_MAX_BYTES:
            raise Unsupported(what, 'too large')

    def names(self):
        return sorted(self.files)

    def __contains__(self, name):
        return name in self.files

    def read(self, name):
        entry = self.files[name]
        f = self.zip.open(entry) if self.zip else self.tar.extractfile(entry)
        with f:
            # Bounded by what is left, whatever the header said.
            data = f.read(self.left + 1)
        if len(data) > self.left:
            raise Unsupported(self.what, 'too large')
        self.left -= len(data)
        return data

    def position(self, name):
        # Reading in stored order keeps a compressed tar from rewinding per member.
        entry = self.files[name]
        return entry.header_offset if self.zip else entry.offset

    def xml(self, name):
        return parse_xml(self.read(name))
