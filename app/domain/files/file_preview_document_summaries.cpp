#include "domain/files/file_preview_summaries.h"

namespace vessa {

// Python programs print their lines only at the end and exit non-zero on any
// failure, so a failed one writes nothing and the fallback follows the
// heading cleanly. They use double quotes: the whole script is single-quoted
// for the shell later, where each ' costs four bytes.
std::string_view previewDocumentSummaries() {
  return R"VCSCRIPT(# The first of some tools that exists and succeeds: its output is kept
# whole, so one that fails or times out halfway adds nothing.
vc_doc_first() { have "$1" && vc_doc_out=$(vc_run "$@" 2>/dev/null) && printf "%s\n" "$vc_doc_out"; }
# unzip reads member names as patterns: brackets make every character plain.
vc_zip_member() { vc_run unzip -p "$p" "$(printf "%s" "$1" | sed -e "s/[[*?]/[&]/g" -e "s/^-/[-]/")" 2>/dev/null; }
# A zip that unzip cannot read (or an unzip that cannot run) is left to the
# next summary.
emit_office_preview() {
  vc_list=$(vc_run unzip -Z1 "$p" 2>/dev/null) || return 1
  summary_header
  { printf "Office document text (best effort)\n\n"
    case $1 in
      docx) vc_zip_member word/document.xml | xml_text;;
      pptx) printf "%s\n" "$vc_list" | grep -E "^ppt/slides/slide[0-9][0-9]*\.xml\$" | head -n 80 | {
          vc_n=0
          while IFS= read -r vc_m; do
            vc_n=$((vc_n + 1)); printf "\nSlide %s\n" "$vc_n"; vc_zip_member "$vc_m" | xml_text
          done; };;
      xlsx) printf "Sheets\n\n"
        # Each name is written as the text after a tag, for xml_text to unescape.
        vc_zip_member xl/workbook.xml | tr "<" "\n" |
          sed -n 's/^\([[:alnum:]_]*:\)\{0,1\}sheet[[:space:]]\([^>]*[[:space:]]\)\{0,1\}name="\([^"]*\)".*/t>- \3/p' |
          xml_text
        printf "\nText\n\n"
        vc_zip_member xl/sharedStrings.xml | xml_text;;
    esac
  } | head -n 260 | b64
}
emit_legacy_office_preview() {
  # .dot and .pot also name Graphviz graphs and text templates: only an OLE
  # compound file is an Office one.
  [ "$(od -An -tx1 -N4 "$p" 2>/dev/null | tr -d ' \n')" = d0cf11e0 ] || return 1
  summary_header
  { printf "Legacy Office document preview (best effort)\n\n"
    case $1 in
      doc) vc_doc_first textutil -convert txt -stdout "$p" || vc_doc_first antiword "$p" || vc_doc_first catdoc "$p";;
      ppt) vc_doc_first catppt "$p";;
      xls) vc_doc_first xls2csv "$p";;
    esac || vc_run strings "$p" 2>/dev/null
  } | head -n 260 | b64
}
emit_epub_preview() {
  vc_list=$(vc_run unzip -Z1 "$p" 2>/dev/null) || return 1
  summary_header
  { printf "EPUB text preview (best effort)\n\n"
    printf "%s\n" "$vc_list" | grep -i -E "\.(xhtml|html|htm)\$" | grep -v -i -E "(^|/)(nav|toc)\." | head -n 30 |
      while IFS= read -r vc_m; do printf "\n## %s\n\n" "$vc_m"; vc_zip_member "$vc_m" | html_text; done
  } | head -n 320 | b64
}
emit_opendocument_preview() {
  vc_run unzip -Z1 "$p" >/dev/null 2>&1 || return 1
  summary_header
  { printf "OpenDocument text preview (best effort)\n\n"; vc_zip_member content.xml | html_text; } | head -n 260 | b64
}
# Answers with the page itself. Both files are gone before the answer is
# written; the program creates the companion file only if no such file is
# there yet, so nothing planted beside the random name is followed.
emit_web_archive_preview() {
  vc_wa=$(mktemp "${TMPDIR:-/tmp}/vc-webarchive.XXXXXX" 2>/dev/null) && [ -f "$vc_wa" ] ||
    { emit_file_info_preview; return 0; }
  if vc_py "$1" "$p" "$vc_wa" >/dev/null 2>&1 <<'VCPY'
import sys, re, email, email.policy, plistlib
k, src, out = sys.argv[1:4]
d = open(src, "rb").read()
if k == "mhtml":
    m = email.message_from_bytes(d, policy=email.policy.default)
    Q = [x for x in m.walk() if not x.is_multipart() and not x.is_attachment()]
    x = ([x for x in Q if x.get_content_type() == "text/html"] or [x for x in Q if x.get_content_type() == "text/plain"])[0]
    y = x.get_content_type()
    b = x.get_payload(decode=True)
    if b is None:
        b = x.get_content().encode(x.get_content_charset() or "utf-8")
else:
    r = plistlib.loads(d)
    C = [c for c in [r.get("WebMainResource")] + list(r.get("WebSubresources") or []) if isinstance(c, dict)]
    x = ([c for c in C if c.get("WebResourceMIMEType") == "text/html"] or C)[0]
    b = x["WebResourceData"]
    if isinstance(b, str):
        b = b.encode(x.get("WebResourceTextEncodingName") or "utf-8")
    y = x.get("WebResourceMIMEType") or "text/html"
if not isinstance(b, bytes):
    sys.exit(1)
if not isinstance(y, str) or not re.fullmatch("[A-Za-z0-9.+-]+/[A-Za-z0-9.+-]+", y):
    y = "text/html"
open(out, "wb").write(b)
with open(out + ".mime", "x") as f:
    f.write(y)
VCPY
  then
    vc_wmime=$(cat "$vc_wa.mime" 2>/dev/null)
    vc_body=$(b64 < "$vc_wa")
    rm -f "$vc_wa" "$vc_wa.mime"
    summary_header "${vc_wmime:-text/html}"; printf "%s" "$vc_body"
  else
    rm -f "$vc_wa" "$vc_wa.mime"
    emit_file_info_preview
  fi
  return 0
}
emit_calendar_contact_preview() {
  vc_ok=1
  vc_out=$(vc_py "$1" "$p" 2>/dev/null <<'VCPY'
import sys, re
b = open(sys.argv[2], "rb").read(1048576)
try:
    t = b.decode("utf-8-sig")
except UnicodeDecodeError:
    t = b.decode("latin-1")
L = []
for l in t.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
    if l[:1] in (" ", "\t") and L:
        L[-1] += l[1:]
    else:
        L.append(l)
def cl(v):
    return re.sub(r"\\([nN,;\\])", lambda m: " " if m.group(1) in "nN" else m.group(1), v).strip()
K = "VEVENT" if sys.argv[1] == "calendar" else "VCARD"
C = []
c = None
for l in L:
    if ":" not in l:
        continue
    h, v = l.split(":", 1)
    n = h.split(";", 1)[0].upper()
    v = cl(v)
    if n == "BEGIN" and v.upper() == K:
        c = {}
    elif n == "END" and v.upper() == K:
        if c is not None:
            C.append(c)
        c = None
    elif c is not None:
        c.setdefault(n, []).append(v)
o = []
if K == "VEVENT":
    o += ["Format: iCalendar", "Events: %d" % len(C), "" if C else "No VEVENT entries found"]
    for i, c in enumerate(C[:40], 1):
        g = lambda n: (c.get(n) or [""])[0]
        o.append("%d. %s" % (i, g("SUMMARY") or "(untitled event)"))
        if g("DTSTART") or g("DTEND"):
            o.append("   When: " + (g("DTSTART") or "?") + (" - " + g("DTEND") if g("DTEND") else ""))
        for a, n in (("Location", "LOCATION"), ("URL", "URL"), ("Recurrence", "RRULE")):
            if g(n):
                o.append("   %s: %s" % (a, g(n)))
        if g("DESCRIPTION"):
            o.append("   Notes: " + g("DESCRIPTION")[:180])
    if len(C) > 40:
        o.append("... %d more events" % (len(C) - 40))
else:
    o += ["Format: vCard", "Contacts: %d" % len(C), "" if C else "No VCARD entries found"]
    for i, c in enumerate(C[:50], 1):
        g = lambda n: [x for x in c.get(n, []) if x]
        N = [x.strip() for x in reversed((g("N") or [""])[0].split(";")) if x.strip()]
        o.append("%d. %s" % (i, (g("FN") or [" ".join(N)])[0] or "(unnamed contact)"))
        for a, n, k in (("Organization", "ORG", 1), ("Title", "TITLE", 1), ("Email", "EMAIL", 4), ("Phone", "TEL", 4),
                        ("URL", "URL", 3), ("Address", "ADR", 1)):
            if g(n):
                o.append("   %s: %s" % (a, ", ".join(g(n)[:k])))
    if len(C) > 50:
        o.append("... %d more contacts" % (len(C) - 50))
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
) || vc_ok=0
  summary_header
  { printf "Calendar/contact preview (best effort)\n\n"
    if [ "$vc_ok" = 1 ]; then printf "%s\n" "$vc_out"; else read_head "$head"; fi
  } | head -n 260 | b64
}
emit_torrent_preview() {
  vc_ok=1
  vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import sys, os
P = sys.argv[1]
if os.path.getsize(P) > 33554432:
    print("Torrent file is too large for metadata extraction")
    sys.exit(0)
d = open(P, "rb").read(33554433)
def rd(i):
    c = d[i:i + 1]
    if c == b"i":
        j = d.index(b"e", i)
        return int(d[i + 1:j]), j + 1
    if c in (b"l", b"d"):
        i += 1
        r = []
        while d[i:i + 1] != b"e":
            v, i = rd(i)
            r.append(v)
        if c == b"l":
            return r, i + 1
        if len(r) % 2:
            raise ValueError("odd dictionary")
        return dict(zip(r[::2], r[1::2])), i + 1
    if c.isdigit():
        j = d.index(b":", i)
        n = int(d[i:j])
        if n < 0 or j + 1 + n > len(d):
            raise ValueError("short string")
        return d[j + 1:j + 1 + n], j + 1 + n
    raise ValueError("not bencode")
R = rd(0)[0]
I = R.get(b"info") if isinstance(R, dict) else None
if not isinstance(I, dict):
    sys.exit(1)
def tx(b):
    return b.decode("utf-8", "replace").replace("\0", "").strip() if isinstance(b, bytes) else ""
o = ["Format: BitTorrent"]
t = tx(I.get(b"name.utf-8")) or tx(I.get(b"name"))
if t:
    o.append("Name: " + t)
F = I.get(b"files")
if isinstance(F, list):
    F = [f for f in F if isinstance(f, dict)]
    o += ["Total size: %d bytes" % sum(f.get(b"length") for f in F if isinstance(f.get(b"length"), int)),
          "Files: %d" % len(F)]
else:
    F = []
    n = I.get(b"length")
    o += ["Total size: %d bytes" % (n if isinstance(n, int) else 0), "Files: %d" % isinstance(n, int)]
if isinstance(I.get(b"piece length"), int):
    o.append("Piece length: %d bytes" % I[b"piece length"])
if isinstance(I.get(b"pieces"), bytes) and len(I[b"pieces"]) // 20:
    o.append("Pieces: %d" % (len(I[b"pieces"]) // 20))
if isinstance(I.get(b"private"), int):
    o.append("Private: " + ("yes" if I[b"private"] else "no"))
if tx(R.get(b"created by")):
    o.append("Created by: " + tx(R.get(b"created by")))
t = tx(R.get(b"comment.utf-8")) or tx(R.get(b"comment"))
if t:
    o.append("Comment: " + t[:180])
T = [R.get(b"announce")]
A = R.get(b"announce-list")
for a in A if isinstance(A, list) else []:
    T += a if isinstance(a, list) else [a]
S = []
for a in map(tx, T):
    if a and a not in S:
        S.append(a)
o += ["Tracker: " + a for a in S[:8]]
if len(S) > 8:
    o.append("... %d more trackers" % (len(S) - 8))
if F:
    o += ["", "Files"]
    for i, f in enumerate(F[:40], 1):
        q = f.get(b"path.utf-8") or f.get(b"path")
        q = "/".join(map(tx, q)) if isinstance(q, list) else ""
        n = f.get(b"length")
        o.append("%d. %s (%d bytes)" % (i, q or "(unnamed file)", n if isinstance(n, int) else 0))
    if len(F) > 40:
        o.append("... %d more files" % (len(F) - 40))
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
) || vc_ok=0
  summary_header
  { printf "Torrent preview (best effort)\n\n"
    if [ "$vc_ok" = 1 ]; then printf "%s\n" "$vc_out"; else read_head "$head"; fi
  } | head -n 260 | b64
}
emit_diagram_preview() {
  vc_ok=1
  vc_out=$(vc_py "$1" "$p" 2>/dev/null <<'VCPY'
import sys, re, json, html, base64, zlib
import xml.etree.ElementTree as ET
from urllib.parse import unquote
b = open(sys.argv[2], "rb").read(8388608)
try:
    t = b.decode("utf-8-sig")
except UnicodeDecodeError:
    t = b.decode("latin-1")
def lab(v):
    v = re.sub(r"(?i)<br\s*/?>", " ", html.unescape(v))
    return " ".join(re.sub(r"<[^>]*>", "", v).split())
def gs(g, k, p):
    c = list(g.iter("mxCell"))
    L = [x for x in (lab(e.get("value") or "") for e in c) if x][:k]
    r = [p + "Cells: %d" % len(c), p + "Vertices: %d" % sum(e.get("vertex") == "1" for e in c),
         p + "Edges: %d" % sum(e.get("edge") == "1" for e in c)]
    return r + [p + "Labels: " + "; ".join(L)] if L else r
def pg(e):
    if len(e):
        return e
    s = html.unescape((e.text or "").strip())
    if not s.startswith("<"):
        try:
            z = base64.b64decode(s)
            try:
                z = zlib.decompress(z, -15)
            except zlib.error:
                z = zlib.decompress(z)
            s = unquote(z.decode("utf-8"))
        except Exception:
            raise ValueError("unsupported draw.io compression")
    return ET.fromstring(s)
if sys.argv[1] == "drawio":
    R = ET.fromstring(t)
    P = [] if R.tag == "mxGraphModel" else list(R.iter("diagram"))
    o = ["Format: draw.io diagram"] + (["Host: " + R.get("host")] if R.get("host") else []) + ["Pages: %d" % (len(P) or 1)]
    if not P:
        o += gs(R, 12, "")
    for i, e in enumerate(P[:30], 1):
        o += ["", "%d. %s" % (i, e.get("name") or "Page %d" % i)]
        try:
            o += gs(pg(e), 8, "   ")
        except Exception as x:
            o.append("   Error: %s" % x)
    if len(P) > 30:
        o.append("... %d more pages" % (len(P) - 30))
else:
    j = json.loads(t)
    E = j["elements"]
    if not isinstance(E, list):
        sys.exit(1)
    o = ["Format: Excalidraw scene", "Elements: %d" % len(E)]
    A = [e for e in E if isinstance(e, dict) and not e.get("isDeleted")]
    N = {}
    for e in A:
        y = str(e.get("type") or "unknown")
        N[y] = N.get(y, 0) + 1
    if N:
        o.append("Types: " + ", ".join("%s=%d" % x for x in sorted(N.items())))
    a = j.get("appState")
    if isinstance(a, dict) and a.get("viewBackgroundColor"):
        o.append("Background: %s" % a["viewBackgroundColor"])
    X = [x for x in (" ".join(str(e.get("text") or "").split()) for e in A) if x][:12]
    if X:
        o.append("Text: " + "; ".join(X))
sys.stdout.buffer.write(("\n".join(o) + "\n").encode("utf-8", "replace"))
VCPY
) || vc_ok=0
  summary_header
  { printf "Diagram/whiteboard preview (best effort)\n\n"
    if [ "$vc_ok" = 1 ]; then printf "%s\n" "$vc_out"; else read_head "$head"; fi
  } | head -n 260 | b64
}
# Line ends are made plain first, so that a CRLF message's empty line ends
# its header too.
emit_email_preview() {
  vc_mail_heads="^(from|to|cc|bcc|subject|date|reply-to|message-id):"
  summary_header
  { printf "Email preview (best effort)\n\n"
    case $1 in
      eml) tr -d "\r" < "$p" | sed "/^\$/q" | grep -i -E "$vc_mail_heads" | head -n 60
        printf "\nBody\n\n"
        tr -d "\r" < "$p" | sed -n "/^\$/,\$p" | sed -n -e 1d -e "/^--[[:alnum:]_.=+-][[:alnum:]_.=+-]*\$/q" -e p |
          html_text | head -n 180;;
      mbox) tr -d "\r" < "$p" | awk -v heads="$vc_mail_heads" '
          /^From / { n++; if (n > 5) exit; printf "\nMessage %d\n", n; h = 1; k = 0; c = 0; next }
          !n { next }
          h { if ($0 == "") h = 0; else if (k < 60 && tolower($0) ~ heads) { print; k++ }; next }
          c < 20 { print; c++ }' | head -n 220;;
      msg) { vc_doc_first msgconvert --outfile - "$p" || vc_run strings "$p" 2>/dev/null; } | head -n 220;;
    esac
  } | head -n 260 | b64
}
emit_packet_capture_preview() {
  summary_header
  { printf "Packet capture preview (first 120 packets, best effort)\n\n"
    if have tcpdump; then vc_run tcpdump -nn -tttt -r "$p" -c 120 2>&1
    elif have tshark; then vc_run tshark -r "$p" -c 120 -t ad 2>&1
    else file_info_lines
    fi
  } | head -n 180 | b64
}
)VCSCRIPT";
}

}  // namespace vessa
