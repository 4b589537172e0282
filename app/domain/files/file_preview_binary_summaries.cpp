#include "domain/files/file_preview_summaries.h"

namespace vessa {

// Names read from an archive's listing are data: each tool is handed one so
// that it can be neither an option nor a pattern. Python programs print their
// lines only at the end and exit non-zero on any failure; they use double
// quotes, since each ' costs four bytes once the script is single-quoted.
std::string_view previewBinarySummaries() {
  return R"VCSCRIPT(# Page images in the order a reader shows them: case folded to lower case,
# so that "B.png" follows "a.JPG"; a key of the same length goes in front
# and is cut off again after the sort.
comic_image_candidates() {
  awk "{ l = tolower(\$0) } l ~ /\\.(jpe?g|png|webp|gif)\$/ && \$0 !~ /(^|\\/)(__MACOSX|\\.DS_Store)(\\/|\$)/ \
{ print l \"\\t\" \$0 }" | sort | awk "{ print substr(\$0, (length(\$0) + 3) / 2) }"
}
image_mime_for_member() {
  case $1 in
    *.[jJ][pP][gG]|*.[jJ][pP][eE][gG]) printf "image/jpeg\n";;
    *.[pP][nN][gG]) printf "image/png\n";;
    *.[wW][eE][bB][pP]) printf "image/webp\n";;
    *.[gG][iI][fF]) printf "image/gif\n";;
    *) printf "application/octet-stream\n";;
  esac
}
comic_list() {
  case $vc_tool in
    unzip) vc_run unzip -Z1 "$p";;
    tar|bsdtar) vc_run "$vc_tar" -tf "$p";;
    unrar) vc_run unrar lb -- "$p";;
    7z) vc_run "$vc_7z" l -slt -- "$p" | sed -n "/^----------/,\$s/^Path = //p";;
  esac 2>/dev/null
}
# unzip and bsdtar match member arguments as patterns: a backslash makes each
# wildcard (and unzip's leading dash, else an option) plain. GNU tar takes
# names as it lists them; unrar and 7-Zip cannot escape, so names holding
# their wildcards are refused.
comic_extract() {
  vc_pat=$(printf "%s\n" "$vc_member" | sed -e "s/[][\\\\*?]/\\\\&/g" -e "s/^-/\\\\-/")
  case $vc_tool in
    unzip) vc_run unzip -p "$p" "$vc_pat";;
    tar) vc_run tar -xOf "$p" -- "$vc_member";;
    bsdtar) vc_run "$vc_tar" -xOf "$p" -- "$vc_pat";;
    unrar) vc_run unrar p -inul -- "$p" "$vc_member";;
    7z) vc_run "$vc_7z" x -so -- "$p" "$vc_member";;
  esac 2>/dev/null </dev/null
}
# Answers with the first page's bytes. The page is held in a file of a random
# name, cut at the app's largest whole image, and removed once opened; a page
# that cannot be had leaves the archive to its listing.
emit_comic_archive_preview() {
  vc_tool=; vc_tar=tar; vc_7z=
  case $1 in
    zip) have unzip && vc_tool=unzip;;
    tar) have tar && case $(vc_run tar --version 2>/dev/null) in bsdtar*) vc_tool=bsdtar;; *) vc_tool=tar;; esac;;
    rar) if have unrar; then vc_tool=unrar; elif have bsdtar; then vc_tool=bsdtar vc_tar=bsdtar
         elif vc_7z=$(sevenzip_cmd); then vc_tool=7z; fi;;
    sevenzip) if have bsdtar; then vc_tool=bsdtar vc_tar=bsdtar; elif vc_7z=$(sevenzip_cmd); then vc_tool=7z; fi;;
  esac
  [ -n "$vc_tool" ] || return 1
  vc_member=$(comic_list | comic_image_candidates | head -n 1)
  [ -n "$vc_member" ] || return 1
  case $vc_tool$vc_member in unrar*[*?]*|7z*[*?]*) return 1;; esac
  vc_tmp=$(mktemp "${TMPDIR:-/tmp}/vc-page.XXXXXX" 2>/dev/null) && [ -f "$vc_tmp" ] || return 1
  comic_extract | head -c 67108865 > "$vc_tmp"
  vc_n=$(wc -c < "$vc_tmp")
  if [ $((vc_n)) -ge 1 ] && [ $((vc_n)) -le 67108864 ]; then
    vc_type=$(image_mime_for_member "$vc_member")
    { rm -f "$vc_tmp"; summary_header "$vc_type"; b64; } < "$vc_tmp"
    return 0
  fi
  rm -f "$vc_tmp"
  return 1
}
emit_disk_image_preview() {
  summary_header
  { printf "Disk image preview (best effort)\n\n"
    case $1 in
      dmg) if have hdiutil; then vc_run hdiutil imageinfo "$p" 2>&1 | head -n 120; printf "\nContents\n\n"; fi
        if have lsar; then vc_run lsar -l "$p"; else archive_list_7z; fi 2>&1 | head -n 160;;
      iso) if have bsdtar; then vc_run bsdtar -tf "$p"; elif have isoinfo; then vc_run isoinfo -f -i "$p"
        else archive_list_7z; fi 2>&1 | head -n 240;;
    esac
  } | b64
}
# What no header names is told as such, and then the program fails so that
# the file information lines follow.
emit_virtual_disk_preview() {
  summary_header
  { printf "Virtual disk image preview (best effort)\n\n"
    if have qemu-img && vc_out=$(vc_run qemu-img info "$p" 2>/dev/null); then printf "%s\n" "$vc_out"
    elif have VBoxManage && vc_out=$(vc_run VBoxManage showmediuminfo disk "$p" 2>/dev/null); then
      printf "%s\n" "$vc_out"
    else
      vc_out=$(vc_py "$p" "$mime" "$size" 2>/dev/null <<'VCPY'
import struct, sys
p, mime, size = sys.argv[1:4]
d = open(p, "rb").read(2097152)
t = d[-512:]
u = lambda f, b, a: struct.unpack_from(f, b, a)[0]
o = []
i = d.find(b"# Disk DescriptorFile", 0, 65536)
if len(d) >= 72 and d[:4] == b"QFI\xfb":
    o += ["Format: QCOW2 disk image", "Version: %d" % u(">I", d, 4), "Cluster bits: %d" % u(">I", d, 20),
          "Virtual size: %d bytes" % u(">Q", d, 24), "L1 size: %d" % u(">I", d, 36)]
    if len(d) >= 104:
        o.append("Snapshots: %d" % u(">I", d, 60))
elif len(d) >= 384 and d.startswith(b"<<< Oracle VM VirtualBox Disk Image >>>"):
    o.append("Format: VirtualBox VDI disk image")
    if u("<I", d, 64) == 0xBEDA107F:
        o += ["Version: %d" % u("<I", d, 68), "Image type: %d" % u("<I", d, 76),
              "Virtual size: %d bytes" % u("<Q", d, 368), "Block size: %d bytes" % u("<I", d, 376)]
    else:
        o.append("Signature: missing or unknown")
elif t[:8] == b"conectix":
    n = u(">I", t, 60)
    o += ["Format: VHD disk image", "Virtual size: %d bytes" % u(">Q", t, 48),
          "Disk type: %d (%s)" % (n, {2: "fixed", 3: "dynamic", 4: "differencing"}.get(n, "unknown"))]
elif d[:8] == b"vhdxfile":
    o += ["Format: VHDX disk image", "MIME: " + mime, "Size: %s bytes" % size]
elif i >= 0:
    o.append("Format: VMDK descriptor")
    o += [l for l in d[i:].decode("utf-8", "replace").splitlines()[:80]
          if l.startswith(("version=", "CID=", "parentCID=", "createType=", "RW "))]
elif len(d) >= 32 and d[:4] == b"KDMV":
    o += ["Format: VMDK sparse extent", "Version: %d" % u("<I", d, 4), "Capacity: %d bytes" % (u("<Q", d, 12) * 512),
          "Grain size: %d bytes" % (u("<Q", d, 20) * 512)]
else:
    print("Format: raw/unknown disk image")
    sys.exit(1)
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
)
      vc_rc=$?
      [ -z "$vc_out" ] || printf "%s\n" "$vc_out"
      [ "$vc_rc" = 0 ] || model_file_info
    fi
  } | head -n 260 | b64
}
emit_3d_asset_preview() {
  summary_header
  { printf "3D asset preview (best effort)\n\n"
    case $1 in
      glb|gltf|stl|obj|ply|three-mf|dae)
        VC_3D_KIND=$1; export VC_3D_KIND
        vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import json, os, struct, sys, zipfile
import xml.parsers.expat as X
p = sys.argv[1]
k = os.environ.get("VC_3D_KIND")
o = []
def gltf(j, s):
    o.append("Format: " + s)
    for n in ("scenes", "nodes", "meshes", "materials", "animations", "skins", "cameras", "lights", "textures",
              "images", "buffers"):
        if isinstance(j.get(n), list):
            o.append("%s: %d" % (n[0].upper() + n[1:], len(j[n])))
    m = j.get("meshes")
    n = sum(len(x.get("primitives") or []) for x in m if isinstance(x, dict)) if isinstance(m, list) else 0
    if n:
        o.append("Mesh primitives: %d" % n)
    for n in ("extensionsUsed", "extensionsRequired"):
        if isinstance(j.get(n), list) and j[n]:
            o.append(n + ": " + ", ".join(str(x) for x in j[n][:30]))
def count(f, names):
    c = dict.fromkeys(names, 0)
    e = []
    def start(n, a):
        n = n.rsplit(":", 1)[-1]
        if n in c:
            c[n] += 1
        if n == "object" and len(e) < 40:
            e.append(a)
    x = X.ParserCreate()
    x.StartElementHandler = start
    x.ParseFile(f)
    return c, e
def lines(f):
    return iter(lambda: f.readline(65536), b"")
if k == "gltf":
    gltf(json.loads(open(p, "rb").read(4194304)), "glTF JSON")
elif k == "glb":
    f = open(p, "rb")
    h = f.read(12)
    if h[:4] != b"glTF":
        sys.exit(1)
    v, n = struct.unpack_from("<II", h, 4)
    o += ["Format: GLB v%d" % v, "Declared length: %d bytes" % n]
    for _ in range(64):
        c = f.read(8)
        if len(c) < 8:
            break
        n, y = struct.unpack("<II", c)
        a = f.tell()
        if y == 0x4E4F534A:
            gltf(json.loads(f.read(min(n, 16777216)).rstrip(b" \r\n\0")), "embedded glTF JSON")
        elif y == 0x004E4942:
            o.append("Binary chunk: %d bytes" % n)
        f.seek(a + n)
elif k == "stl":
    f = open(p, "rb")
    h = f.read(84)
    if len(h) == 84 and os.path.getsize(p) == 84 + 50 * struct.unpack_from("<I", h, 80)[0]:
        o += ["Format: Binary STL", "Triangles: %d" % struct.unpack_from("<I", h, 80)[0]]
    else:
        f.seek(0)
        o += ["Format: ASCII STL", "Triangles: %d" % sum(l.lstrip()[:12].lower() == b"facet normal" for l in lines(f))]
elif k == "obj":
    c = dict.fromkeys(("v", "vt", "vn", "f", "o", "g"), 0)
    L = []
    M = []
    for l in lines(open(p, "rb")):
        w = l.decode("utf-8", "ignore").strip().split(None, 1)
        if not w or w[0].startswith("#"):
            continue
        r = w[1] if len(w) > 1 else ""
        if w[0] in c:
            c[w[0]] += 1
        elif w[0] == "usemtl" and r and r not in M and len(M) < 30:
            M.append(r)
        elif w[0] == "mtllib" and r and len(L) < 10:
            L.append(r)
    o += ["Format: Wavefront OBJ", "Vertices: %d" % c["v"], "Texture coords: %d" % c["vt"], "Normals: %d" % c["vn"],
          "Faces: %d" % c["f"], "Objects: %d" % c["o"], "Groups: %d" % c["g"], "Material libraries: " + ", ".join(L),
          "Materials used: " + ", ".join(M)]
elif k == "ply":
    f = open(p, "rb")
    if f.readline(64).strip() != b"ply":
        sys.exit(1)
    o.append("Format: PLY")
    for _, r in zip(range(4096), iter(lambda: f.readline(4096), b"")):
        l = r.decode("utf-8", "replace").strip()
        if l == "end_header":
            break
        if l.startswith(("format ", "element ", "property ")):
            o.append(l)
elif k == "three-mf":
    z = zipfile.ZipFile(p)
    N = z.namelist()
    o += ["Format: 3MF package", "Files: %d" % len(N)]
    m = [n for n in N if n.lower().endswith(".model")]
    if m:
        c, e = count(z.open(m[0]), ("object", "item"))
        o += ["Model: " + m[0], "Objects: %d" % c["object"], "Build items: %d" % c["item"]]
        o += [("- object %s %s %s" % (a.get("id", "?"), a.get("type", ""), a.get("name", ""))).rstrip() for a in e]
elif k == "dae":
    c, e = count(open(p, "rb"), ("geometry", "controller", "material", "node", "animation", "image"))
    o.append("Format: COLLADA")
    o += ["%ss: %d" % (n.capitalize(), c[n]) for n in c]
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
)
        vc_rc=$?
        if [ "$vc_rc" = 0 ]; then printf "%s\n" "$vc_out"; else model_file_info; fi;;
      fbx) if have ufbx-dump; then vc_run ufbx-dump "$p" 2>&1 | head -n 220
        elif have strings; then vc_run strings "$p" |
          grep -E "^(Kaydara FBX Binary|FBXHeaderExtension|Objects|Connections|Geometry|Model|Material)" | head -n 160
        else model_file_info; fi;;
      usd) if have usdcat; then vc_run usdcat "$p" 2>&1 | head -n 220
        elif have strings; then vc_run strings "$p" | head -n 220; else model_file_info; fi;;
      step) if have strings; then vc_run strings "$p" | head -n 220; else model_file_info; fi;;
      *) model_file_info;;
    esac
  } | head -n 260 | b64
}
# The databases are opened read-only, and with -safe where this sqlite3
# knows it, as the SQLite summary does.
emit_geospatial_preview() {
  summary_header
  { printf "GIS/map data preview (best effort)\n\n"
    case $1 in
      shp|shx|dbf)
        VC_GIS_KIND=$1; export VC_GIS_KIND
        vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import os, struct, sys
p = sys.argv[1]
k = os.environ.get("VC_GIS_KIND")
f = open(p, "rb")
o = []
if k == "dbf":
    d = f.read(32 + 256 * 32)
    if len(d) < 32:
        sys.exit(1)
    n, h, r = struct.unpack_from("<IHH", d, 4)
    o += ["Format: dBASE table", "Version byte: 0x%02x" % d[0], "Updated: %04d-%02d-%02d" % (1900 + d[1], d[2], d[3]),
          "Records: %d" % n, "Header length: %d bytes" % h, "Record length: %d bytes" % r, "", "Fields"]
    for i in range(32, len(d) - 31, 32):
        e = d[i:i + 32]
        if e[0] == 13:
            break
        o.append("- %s: %s len=%d decimals=%d" % (e[:11].split(b"\0")[0].decode("ascii", "replace"), chr(e[11]), e[16],
                                                   e[17]))
else:
    h = f.read(100)
    if len(h) < 100 or struct.unpack_from(">i", h, 0)[0] != 9994:
        sys.exit(1)
    t = struct.unpack_from("<i", h, 32)[0]
    T = {0: "Null Shape", 1: "Point", 3: "PolyLine", 5: "Polygon", 8: "MultiPoint", 11: "PointZ", 13: "PolyLineZ",
         15: "PolygonZ", 18: "MultiPointZ", 21: "PointM", 23: "PolyLineM", 25: "PolygonM", 28: "MultiPointM",
         31: "MultiPatch"}
    o += ["Format: ESRI Shapefile" + (" index" if k == "shx" else ""), "Version: %d" % struct.unpack_from("<i", h, 28),
          "Declared size: %d bytes" % (struct.unpack_from(">i", h, 24)[0] * 2),
          "Shape type: %d (%s)" % (t, T.get(t, "Unknown")),
          "Bounding box: xmin=%r ymin=%r xmax=%r ymax=%r" % struct.unpack_from("<4d", h, 36)]
    if k == "shx":
        o.append("Index records: %d" % ((os.path.getsize(p) - 100) // 8))
    else:
        n = 0
        a = 100
        while True:
            f.seek(a)
            r = f.read(8)
            if len(r) < 8 or struct.unpack(">ii", r)[1] < 0:
                break
            n += 1
            a += 8 + 2 * struct.unpack(">ii", r)[1]
        o.append("Records: %d" % n)
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
)
        vc_rc=$?
        if [ "$vc_rc" = 0 ]; then printf "%s\n" "$vc_out"; else model_file_info; fi;;
      mbtiles|gpkg)
        if have sqlite3 && vc_run sqlite3 -readonly "$p" "pragma schema_version;" >/dev/null 2>&1; then
          vc_safe=
          vc_run sqlite3 -safe :memory: "select 1;" >/dev/null 2>&1 && vc_safe=-safe
          if [ "$1" = mbtiles ]; then
            printf "Format: MBTiles\n\nMetadata\n\n"
            vc_run sqlite3 -readonly $vc_safe "$p" "select name || ': ' || value from metadata order by name limit 120;"
            printf "\nTiles\n\n"
            vc_run sqlite3 -readonly $vc_safe "$p" "select 'count: ' || count(*) || char(10) || 'zoom: ' || \
ifnull(min(zoom_level), '') || ' - ' || ifnull(max(zoom_level), '') || char(10) || 'tile rows: ' || \
ifnull(min(tile_row), '') || ' - ' || ifnull(max(tile_row), '') || char(10) || 'tile columns: ' || \
ifnull(min(tile_column), '') || ' - ' || ifnull(max(tile_column), '') from tiles;"
          else
            printf "Format: GeoPackage\n\nContents\n\n"
            vc_run sqlite3 -readonly $vc_safe "$p" "select table_name || ' (' || data_type || ')' || \
ifnull(' - ' || nullif(identifier, ''), '') from gpkg_contents order by table_name limit 120;"
            printf "\nSpatial reference systems\n\n"
            vc_run sqlite3 -readonly $vc_safe "$p" "select srs_name || ' [' || organization || ':' || \
organization_coordsys_id || ']' from gpkg_spatial_ref_sys order by srs_id limit 80;"
            printf "\nTables\n\n"
            vc_run sqlite3 -readonly $vc_safe "$p" "select name from sqlite_master where type = 'table' order by name \
limit 120;"
          fi 2>&1
        else model_file_info; fi;;
      prj) printf "Format: Projection definition\n\n"; read_head "$head";;
      *) model_file_info;;
    esac
  } | head -n 260 | b64
}
emit_executable_preview() {
  summary_header
  { printf "Executable/binary module preview (best effort)\n\n"
    vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import struct, sys
f = open(sys.argv[1], "rb")
d = f.read(4096)
o = []
if d[:4] == b"\x7fELF":
    e = "<" if d[5] == 1 else ">"
    u = lambda x, a: struct.unpack_from(e + x, d, a)[0]
    w = d[4] == 2
    o += ["Format: ELF" + ("64" if w else "32"), "Endian: " + ("little" if e == "<" else "big"), "Type: %d" % u("H", 16),
          "Machine: %d" % u("H", 18), "Version: %d" % u("I", 20)]
    n, po, so = struct.unpack_from(e + ("QQQ" if w else "III"), d, 24)
    ps, pc, ss, sc = struct.unpack_from(e + "HHHH", d, 54 if w else 42)
    o += ["Entry: 0x%x" % n, "Program headers: offset=%d count=%d size=%d" % (po, pc, ps),
          "Section headers: offset=%d count=%d size=%d" % (so, sc, ss)]
elif d[:2] == b"MZ" and len(d) >= 64:
    f.seek(struct.unpack_from("<I", d, 60)[0])
    h = f.read(248)
    if h[:4] != b"PE\0\0":
        sys.exit(1)
    u = lambda x, a: struct.unpack_from("<" + x, h, a)[0]
    m = u("H", 24)
    s = u("H", 92) if m == 0x10B else u("H", 108) if m == 0x20B else 0
    o += ["Format: PE/COFF", "Machine: 0x%04x" % u("H", 4), "Sections: %d" % u("H", 6), "Timestamp: %d" % u("I", 8),
          "Optional header size: %d" % u("H", 20), "Optional header magic: 0x%04x" % m, "Subsystem: %d" % s,
          "Characteristics: 0x%04x" % u("H", 22)]
elif d[:4] == b"\xca\xfe\xba\xbe" and len(d) >= 10:
    a, b, c = struct.unpack_from(">HHH", d, 4)
    o += ["Format: Java class", "Version: %d.%d" % (b, a), "Constant pool entries: %d" % max(c - 1, 0)]
elif d[:4] == b"dex\n" and len(d) >= 112:
    u = lambda a: struct.unpack_from("<I", d, a)[0]
    o += ["Format: Android DEX", "Version: " + d[4:7].decode("ascii", "replace"), "File size: %d bytes" % u(32),
          "Header size: %d bytes" % u(36), "String IDs: %d" % u(56), "Type IDs: %d" % u(64), "Proto IDs: %d" % u(72),
          "Field IDs: %d" % u(80), "Method IDs: %d" % u(88), "Class defs: %d" % u(96)]
else:
    m = struct.unpack_from("<I", d, 0)[0]
    if m in (0xBEBAFECA, 0xBFBAFECA, 0xCAFEBABE, 0xCAFEBABF):
        e = ">" if m in (0xBEBAFECA, 0xBFBAFECA) else "<"
        o += ["Format: Mach-O universal binary", "Architectures: %d" % struct.unpack_from(e + "I", d, 4)]
    elif m in (0xFEEDFACE, 0xCEFAEDFE, 0xFEEDFACF, 0xCFFAEDFE):
        e = "<" if m in (0xFEEDFACE, 0xFEEDFACF) else ">"
        v = struct.unpack_from(e + "6I", d, 4)
        o += ["Format: Mach-O %d-bit" % (64 if m in (0xFEEDFACF, 0xCFFAEDFE) else 32),
              "Endian: " + ("little" if e == "<" else "big"), "CPU type: %d" % v[0], "CPU subtype: %d" % v[1],
              "File type: %d" % v[2], "Load commands: %d" % v[3], "Load commands size: %d" % v[4], "Flags: 0x%x" % v[5]]
    else:
        sys.exit(1)
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
)
    vc_rc=$?
    if [ "$vc_rc" = 0 ]; then
      vc_type=$(vc_file -b -- "$p")
      printf "%s\n\nType\n\n%s\n" "$vc_out" "${vc_type:-$mime}"
    else model_file_info; fi
  } | head -n 260 | b64
}
)VCSCRIPT";
}

}  // namespace vessa
