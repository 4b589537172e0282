#include "domain/files/file_preview_script.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>
#include <vector>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/files/file_preview_summaries.h"

namespace vessa {
namespace {

// "<0>" stands for a NUL byte, which no script text can carry: it becomes
// "\000", from which printf writes one. The summaries of formats the app
// cannot show are tried in order; one that answers ends the script, one that
// cannot (its tool is missing, or it returns non-zero) lets the next try.
constexpr std::string_view kPreviewScriptTemplate = R"VCSCRIPT(LC_ALL=C; export LC_ALL
p=${VC_PATH:?}
max=${VC_MAX:-1048576}
head=${VC_HEAD:-524288}
text_head=${VC_TEXT_HEAD:-$max}
[ -e "$p" ] || { printf 'VCERR<0>notfound<0>'; exit 0; }
[ -f "$p" ] || { printf 'VCERR<0>notfile<0>'; exit 0; }
[ -r "$p" ] || { printf 'VCERR<0>denied<0>'; exit 0; }
have() { command -v "$1" >/dev/null 2>&1; }
# Some magic rules take long on odd files; the preview must not hang on one.
if have timeout; then vc_file() { timeout 10 file "$@" 2>/dev/null; }; else vc_file() { file "$@" 2>/dev/null; }; fi
# Most paths have no capitals, and then need no tr.
case $p in *[A-Z]*) lower_p=$(printf '%s' "$p" | tr '[:upper:]' '[:lower:]');; *) lower_p=$p;; esac
named_text=0
case $lower_p in
  */dockerfile|*.dockerfile|*/makefile|*/podfile|*/gemfile|*/justfile|*/procfile|*/rakefile|*/brewfile|\
*/caddyfile|*/known_hosts|*/authorized_keys|*/config|*/.*rc|*.env|*.env.*|*ignore|*.editorconfig|*.gitattributes|\
*.gitmodules|*.lock) named_text=1;;
  *.ipynb|*.rtf|*.md|*.markdown|*.mdx|*.mdc|*.mmd|*.mermaid|*.gv|*.qmd|*.rmd|*.rst|*.adoc|*.asciidoc|*.org|*.tex|\
*.bib|*.txt|*.log|*.json|*.jsonc|*.json5|*.jsonld|*.geojson|*.topojson|*.jsonl|*.ndjson|*.har|*.webmanifest|\
*.code-workspace|*.js.map|*.css.map|*.tfstate|*.tf|*.tfvars|*.hcl|*.patch|*.diff|*.graphql|*.gql|*.proto|\
*.properties|*.ics|*.ical|*.vcf|*.vcard|*.srt|*.vtt|*.strings|*.stringsdict|*.reg|*.pem|*.crt|*.cer|*.csr|*.pub|\
*.js|*.mjs|*.cjs|*.jsx|*.ts|*.mts|*.cts|*.tsx|*.dart|*.py|*.rb|*.php|*.lua|*.pl|*.r|*.jl|*.scala|*.groovy|*.ex|\
*.exs|*.erl|*.hrl|*.clj|*.zig|*.go|*.rs|*.java|*.kt|*.kts|*.swift|*.c|*.h|*.cpp|*.hpp|*.cs|*.sh|*.bash|*.zsh|\
*.fish|*.ps1|*.bat|*.cmd|*.sql|*.toml|*.nix|*.prisma|*.ini|*.conf|*.cfg|*.plist|*.mobileconfig|*.entitlements|\
*.mobileprovision|*.provisionprofile|*.yaml|*.yml|*.xml|*.kml|*.gpx|*.osm|*.html|*.htm|*.css|*.scss|*.sass|*.less|\
*.styl|*.pcss|*.postcss|*.vue|*.svelte|*.svx|*.astro|*.hbs|*.handlebars|*.ejs|*.njk|*.liquid|*.mustache|*.twig|\
*.pug|*.erb|*.gradle|*.csv|*.tsv) named_text=1;;
esac
# A name known as text whose bytes read as text needs no magic rules: they
# cost about 10 ms on any text and tell the preview nothing it uses (an SVG
# may be named .xml, which only the rules tell). Every byte the preview may
# send is looked at: only printable ones, tabs, line and page breaks, bell,
# backspace, escape and bytes from 0x80 (UTF-8 and Latin text) make text;
# anything else (a NUL, say) leaves the question to file and its rules. Two
# small tools in a pipe cost less than file's start. It runs beside wc;
# their lines come in either order, a count's all digits.
vc_bytes=$text_head
[ "$vc_bytes" -le "$max" ] || vc_bytes=$max
[ "$vc_bytes" -ge "$head" ] || vc_bytes=$head
vc_text_type() {
  case $named_text$lower_p in
    1*.xml|0*) ;;
    *) have head && have tr || return 0
       vc_other=$(head -c "$vc_bytes" -- "$p" 2>/dev/null | tr -d '\007-\015\033\040-\176\200-\377' | wc -c)
       case $vc_other in *[0-9]*) [ $((vc_other)) -eq 0 ] && printf 'text/plain\n';; esac;;
  esac
}
# GNU's base64 starts in a third of openssl's time and writes the same
# text on one line; whether this one is GNU's is asked beside the two.
vc_gnu_b64() { have base64 && base64 -w 0 </dev/null >/dev/null 2>&1 && printf 'b64w\n'; }
vc_pair=$(wc -c < "$p" 2>/dev/null & vc_gnu_b64 & vc_text_type; wait)
size=; mime=; vc_b64w=0
vc_nl='
'
while [ -n "$vc_pair" ]; do
  vc_line=${vc_pair%%"$vc_nl"*}
  case $vc_pair in *"$vc_nl"*) vc_pair=${vc_pair#*"$vc_nl"};; *) vc_pair=;; esac
  case $vc_line in
    b64w) vc_b64w=1;;
    *[!0-9\ ]*) case $vc_line in text/*|application/json) mime=$vc_line;; esac;;
    *[0-9]*) size=$vc_line;;
  esac
done
# BSD's wc pads the count with spaces; stripped here without another process.
size=${size#"${size%%[! ]*}"}
size=${size%"${size##*[! ]}"}
case $size in ''|*[!0-9]*) printf 'VCERR<0>malformed<0>'; exit 0;; esac
# No bytes are no text: file names an empty file.
[ "$size" -gt 0 ] || mime=
# A database names itself in its first bytes, which spares file's rules.
case $lower_p in
  *.sqlite|*.sqlite3|*.db|*.db3) [ -z "$mime" ] && [ "$(head -c 15 -- "$p" 2>/dev/null)" = "SQLite format 3" ] && mime=application/vnd.sqlite3;;
esac
[ -n "$mime" ] || mime=$(vc_file -b --mime-type -- "$p")
if [ -z "$mime" ]; then mime=$(vc_file -b -I -- "$p"); mime=${mime%%;*}; fi
[ -n "$mime" ] || mime=application/octet-stream
b64() { if [ "$vc_b64w" = 1 ]; then base64 -w 0; elif have openssl; then openssl base64 -A; else base64 | tr -d '\n'; fi; }
read_head() { head -c "$1" -- "$p" 2>/dev/null || dd if="$p" bs="$1" count=1 2>/dev/null; }
xml_text() {
  tr '<' '\n' | sed -n 's/^[[:alnum:]_:-]*t[^>]*>//p' |
    sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'
}
html_text() {
  sed -e 's/<[^>]*>/\
/g' -e 's/&nbsp;/ /g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g' |
    sed '/^[[:space:]]*$/d'
}
summary_header() { printf '%s<0>%s<0>0<0>' "$size" "${1:-$mime}"; }
file_info_lines() {
  vc_type=$(vc_file -b -- "$p")
  printf 'MIME: %s\nSize: %s bytes\nType: %s\n' "$mime" "$size" "${vc_type:-$mime}"
}
emit_file_info_preview() {
  summary_header
  { printf 'File type preview (best effort)\n\n'; file_info_lines; } | b64
}
# Every summary's tools run under a time limit where the host has one, so a
# hostile or huge file cannot hang the preview; what they printed stands.
if have timeout; then vc_run() { timeout 15 "$@"; }; else vc_run() { "$@"; }; fi
sevenzip_cmd() {
  for vc_7z in 7zz 7z 7za; do have "$vc_7z" && { printf '%s\n' "$vc_7z"; return 0; }; done
  return 1
}
archive_list_7z() {
  if vc_7z=$(sevenzip_cmd); then vc_run "$vc_7z" l "$p"
  elif have bsdtar; then vc_run bsdtar -tf "$p"
  else return 1
  fi
}
# A program on standard input, its arguments after "-"; 127 with no
# interpreter, so the caller's fallback answers.
vc_py() {
  if have python3; then vc_run python3 - "$@"; elif have python; then vc_run python - "$@"; else return 127; fi
}
model_file_info() { file_info_lines; }
emit_sqlite_preview() {
  # One sqlite3 reads the objects and the schema, read-only, and where it
  # knows -safe without the shell's commands that reach outside the file.
  # A file it cannot read is left to the rules after this one.
  vc_sql="select type || ': ' || name from sqlite_master where type in ('table', 'view', 'index', 'trigger') \
order by type, name limit 200;
.print VCSCHEMA
.schema"
  vc_out=$(printf '%s\n' "$vc_sql" | vc_run sqlite3 -readonly -safe "$p" 2>&1) ||
    vc_out=$(printf '%s\n' "$vc_sql" | vc_run sqlite3 -readonly "$p" 2>&1) || return 1
  summary_header
  { printf 'SQLite database preview\n\nObjects\n\n'
    printf '%s\n' "$vc_out" | sed '/^VCSCHEMA$/,$d'
    printf '\nSchema (first 220 lines)\n\n'
    printf '%s\n' "$vc_out" | sed '1,/^VCSCHEMA$/d' | head -n 220
  } | b64
}
emit_certificate_preview() {
  vc_fields='-noout -subject -issuer -dates -serial -fingerprint -sha256 -text'
  summary_header
  { printf 'Certificate preview (best effort)\n\n'
    vc_run openssl x509 -inform DER -in "$p" $vc_fields 2>/dev/null || vc_run openssl x509 -in "$p" $vc_fields 2>&1
  } | head -c "$head" | b64
}
emit_archive_preview() {
  summary_header
  { printf 'Archive contents (first 240 lines)\n\n'
    case $1 in
      zip) vc_run unzip -l "$p";;
      tar)
        case $lower_p in
          *.tar.zst|*.tzst) if have zstd; then vc_run zstd -cd < "$p" | vc_run tar -tvf -; else vc_run tar -tvf "$p"; fi;;
          *.tar.lz4|*.tlz4) if have lz4; then vc_run lz4 -cd < "$p" | vc_run tar -tvf -; else vc_run tar -tvf "$p"; fi;;
          *) vc_run tar -tvf "$p";;
        esac;;
      sevenzip) archive_list_7z;;
      rar) if have unrar; then vc_run unrar l "$p"; elif have lsar; then vc_run lsar -l "$p"; else archive_list_7z; fi;;
      xar) vc_run xar -tf "$p";;
      cpio) vc_run cpio -it < "$p";;
    esac 2>&1 | head -n 240
  } | b64
}
emit_package_preview() {
  summary_header
  { printf 'Package contents (first 240 lines)\n\n'
    case $1 in
      deb) if have dpkg-deb; then vc_run dpkg-deb -c "$p"; elif have ar; then vc_run ar -t "$p"; else archive_list_7z; fi;;
      rpm) if have rpm; then vc_run rpm -qpl "$p"; else archive_list_7z; fi;;
    esac 2>&1 | head -n 240
  } | b64
}
)VCSCRIPT";

// Which summary answers, by name and then by MIME type.
constexpr std::string_view kPreviewDispatchTemplate = R"VCSCRIPT(case $lower_p in
  *.doc|*.dot) emit_legacy_office_preview doc && exit 0;;
  *.ppt|*.pps|*.pot) emit_legacy_office_preview ppt && exit 0;;
  *.xls|*.xlt) emit_legacy_office_preview xls && exit 0;;
esac
case $lower_p in
  *.docx|*.docm|*.dotx) have unzip && emit_office_preview docx && exit 0;;
  *.pptx|*.pptm|*.potx) have unzip && emit_office_preview pptx && exit 0;;
  *.xlsx|*.xlsm|*.xltx) have unzip && emit_office_preview xlsx && exit 0;;
esac
case $lower_p in
  *.epub) have unzip && emit_epub_preview && exit 0;;
  *.odt|*.ott|*.ods|*.ots|*.odp|*.otp|*.odg|*.otg|*.odf) have unzip && emit_opendocument_preview && exit 0;;
  *.mhtml|*.mht) emit_web_archive_preview mhtml && exit 0;;
  *.webarchive) emit_web_archive_preview webarchive && exit 0;;
esac
case $mime in
  multipart/related|application/x-webarchive)
    case $lower_p in *.webarchive) vc_kind=webarchive;; *) vc_kind=mhtml;; esac
    emit_web_archive_preview "$vc_kind" && exit 0;;
esac
case $lower_p in
  *.ics|*.ical) emit_calendar_contact_preview calendar && exit 0;;
  *.vcf|*.vcard) emit_calendar_contact_preview contact && exit 0;;
esac
case $mime in
  text/calendar) emit_calendar_contact_preview calendar && exit 0;;
  text/vcard|text/x-vcard) emit_calendar_contact_preview contact && exit 0;;
esac
case $lower_p in *.torrent) emit_torrent_preview && exit 0;; esac
case $mime in application/x-bittorrent) emit_torrent_preview && exit 0;; esac
case $lower_p in
  *.mp3|*.m4a|*.aac|*.wav|*.wave|*.aif|*.aiff|*.flac|*.ogg|*.oga|*.opus|*.wma|*.mp4|*.m4v|*.mov|*.webm|*.ogv|*.mkv|\
*.avi|*.wmv|*.flv|*.3gp|*.3g2) emit_audio_video_preview && exit 0;;
esac
case $mime in audio/*|video/*) emit_audio_video_preview && exit 0;; esac
case $lower_p in
  *.drawio|*.dio|*.drawio.xml) emit_diagram_preview drawio && exit 0;;
  *.excalidraw) emit_diagram_preview excalidraw && exit 0;;
esac
case $lower_p in
  *.svgz|*.svg.gz) have gzip && emit_gzip_svg_preview && exit 0;;
  *.tar.gz|*.tgz|*.tar.bz2|*.tbz2|*.tar.xz|*.txz|*.tar.zst|*.tzst|*.tar.lz4|*.tlz4|*.nii.gz) ;;
  *.gz) have gzip && emit_compressed_text_preview gz && exit 0;;
  *.bz2) have bzip2 && emit_compressed_text_preview bz2 && exit 0;;
  *.xz) have xz && emit_compressed_text_preview xz && exit 0;;
  *.zst) have zstd && emit_compressed_text_preview zst && exit 0;;
  *.lz4) have lz4 && emit_compressed_text_preview lz4 && exit 0;;
esac
case $lower_p in
  *.sqlite|*.sqlite3|*.db|*.db3)
    have sqlite3 && emit_sqlite_preview && exit 0;;
  *.parquet|*.parq) emit_columnar_data_preview parquet && exit 0;;
  *.arrow) emit_columnar_data_preview arrow && exit 0;;
  *.feather) emit_columnar_data_preview feather && exit 0;;
  *.orc) emit_columnar_data_preview orc && exit 0;;
  *.avro) emit_avro_preview && exit 0;;
  *.bson) emit_bson_preview && exit 0;;
  *.msgpack|*.mpack|*.messagepack) emit_msgpack_preview && exit 0;;
  *.pb|*.protobuf|*.protobin) emit_protobuf_preview && exit 0;;
  *.npy) emit_numeric_data_preview npy && exit 0;;
  *.npz) emit_numeric_data_preview npz && exit 0;;
  *.mat) emit_numeric_data_preview mat && exit 0;;
  *.h5|*.hdf5|*.hdf) emit_numeric_data_preview hdf && exit 0;;
  *.nc|*.cdf) emit_numeric_data_preview netcdf && exit 0;;
esac
case $mime in
  application/avro|application/x-avro|application/vnd.apache.avro) emit_avro_preview && exit 0;;
  application/bson|application/x-bson) emit_bson_preview && exit 0;;
  application/msgpack|application/x-msgpack|application/vnd.msgpack) emit_msgpack_preview && exit 0;;
  application/protobuf|application/x-protobuf|application/vnd.google.protobuf) emit_protobuf_preview && exit 0;;
esac
case $lower_p in
  *.safetensors) emit_model_file_preview safetensors && exit 0;;
  *.gguf) emit_model_file_preview gguf && exit 0;;
  *.tflite) emit_model_file_preview tflite && exit 0;;
  *.onnx) emit_model_file_preview onnx && exit 0;;
  *.wasm) emit_model_file_preview wasm && exit 0;;
  *.mlmodel|*.pt|*.pth|*.ckpt) emit_model_file_preview generic && exit 0;;
esac
case $lower_p in
  *.glb) emit_3d_asset_preview glb && exit 0;;
  *.gltf) emit_3d_asset_preview gltf && exit 0;;
  *.stl) emit_3d_asset_preview stl && exit 0;;
  *.obj) emit_3d_asset_preview obj && exit 0;;
  *.ply) emit_3d_asset_preview ply && exit 0;;
  *.3mf) emit_3d_asset_preview three-mf && exit 0;;
  *.fbx) emit_3d_asset_preview fbx && exit 0;;
  *.dae) emit_3d_asset_preview dae && exit 0;;
  *.usd|*.usda|*.usdc|*.usdz) emit_3d_asset_preview usd && exit 0;;
  *.step|*.stp|*.iges|*.igs) emit_3d_asset_preview step && exit 0;;
  *.blend) emit_3d_asset_preview generic && exit 0;;
esac
case $lower_p in
  *.shp) emit_geospatial_preview shp && exit 0;;
  *.shx) emit_geospatial_preview shx && exit 0;;
  *.dbf) emit_geospatial_preview dbf && exit 0;;
  *.mbtiles) emit_geospatial_preview mbtiles && exit 0;;
  *.gpkg) emit_geospatial_preview gpkg && exit 0;;
  *.prj) emit_geospatial_preview prj && exit 0;;
esac
case $lower_p in
  *.exe|*.dll|*.sys|*.efi|*.so|*.dylib|*.bundle|*.a|*.o|*.obj|*.class|*.dex) emit_executable_preview && exit 0;;
esac
case $mime in
  application/x-executable|application/x-pie-executable|application/x-sharedlib|application/x-mach-binary|\
application/x-dosexec|application/vnd.microsoft.portable-executable|application/java-vm)
    emit_executable_preview && exit 0;;
esac
case $lower_p in
  *.psd|*.psb) emit_media_design_preview psd && exit 0;;
  *.tif|*.tiff|*.dng|*.cr2|*.nef|*.nrw|*.arw|*.srf|*.sr2|*.rw2|*.orf|*.raf|*.pef|*.srw|*.erf|*.kdc|*.dcr|*.mos|\
*.mrw|*.cr3) emit_media_design_preview tiff && exit 0;;
  *.xmp) emit_media_design_preview xmp && exit 0;;
  *.ai|*.eps|*.ps) emit_media_design_preview postscript && exit 0;;
esac
case $lower_p in
  *.dcm|*.dicom) emit_medical_image_preview dicom && exit 0;;
  *.nii|*.nii.gz) emit_medical_image_preview nifti && exit 0;;
esac
case $mime in application/dicom) emit_medical_image_preview dicom && exit 0;; esac
case $lower_p in
  *.plist|*.stringsdict|*.mobileconfig|*.entitlements)
    have plutil && vc_run plutil -lint "$p" >/dev/null 2>&1 && emit_plist_preview && exit 0;;
  *.mobileprovision|*.provisionprofile)
    have security && vc_run security cms -D -i "$p" >/dev/null 2>&1 && emit_mobileprovision_preview && exit 0;;
  *.cer|*.crt|*.der)
    have openssl && { vc_run openssl x509 -inform DER -in "$p" -noout >/dev/null 2>&1 ||
      vc_run openssl x509 -inform PEM -in "$p" -noout >/dev/null 2>&1; } && emit_certificate_preview && exit 0;;
esac
case $lower_p in *.ttf|*.otf|*.ttc|*.otc|*.woff|*.woff2|*.eot) emit_font_preview && exit 0;; esac
case $lower_p in
  *.cbz) have unzip && { emit_comic_archive_preview zip || emit_archive_preview zip; } && exit 0;;
  *.cbt) have tar && { emit_comic_archive_preview tar || emit_archive_preview tar; } && exit 0;;
  *.cbr) { have unrar || have bsdtar || sevenzip_cmd >/dev/null; } &&
    { emit_comic_archive_preview rar || emit_archive_preview rar; } && exit 0;;
  *.cb7) { have bsdtar || sevenzip_cmd >/dev/null; } &&
    { emit_comic_archive_preview sevenzip || emit_archive_preview sevenzip; } && exit 0;;
  *.zip|*.jar|*.war|*.ear|*.aar|*.apk|*.ipa|*.whl|*.xpi|*.vsix) have unzip && emit_archive_preview zip && exit 0;;
  *.7z|*.cab) archive_list_7z >/dev/null 2>&1 && emit_archive_preview sevenzip && exit 0;;
  *.rar) { have unrar || have lsar || archive_list_7z >/dev/null 2>&1; } && emit_archive_preview rar && exit 0;;
  *.iso) { have bsdtar || have isoinfo || archive_list_7z >/dev/null 2>&1; } &&
    emit_disk_image_preview iso && exit 0;;
  *.dmg) { have hdiutil || have lsar || archive_list_7z >/dev/null 2>&1; } && emit_disk_image_preview dmg && exit 0;;
  *.vmdk|*.vdi|*.qcow|*.qcow2|*.qed|*.vhd|*.vhdx|*.hdd|*.raw|*.img) emit_virtual_disk_preview && exit 0;;
  *.xar|*.pkg) have xar && emit_archive_preview xar && exit 0;;
  *.cpio) have cpio && emit_archive_preview cpio && exit 0;;
  *.deb) { have dpkg-deb || have ar || archive_list_7z >/dev/null 2>&1; } && emit_package_preview deb && exit 0;;
  *.rpm) { have rpm || archive_list_7z >/dev/null 2>&1; } && emit_package_preview rpm && exit 0;;
  *.pcap|*.pcapng|*.cap) emit_packet_capture_preview && exit 0;;
  *.eml) emit_email_preview eml && exit 0;;
  *.mbox) emit_email_preview mbox && exit 0;;
  *.msg) emit_email_preview msg && exit 0;;
  *.pages|*.numbers|*.key) have unzip &&
    { emit_zip_image_member_preview QuickLook/Thumbnail.jpg image/jpeg || emit_archive_preview zip; } && exit 0;;
  *.sketch) have unzip &&
    { emit_zip_image_member_preview previews/preview.png image/png || emit_archive_preview zip; } && exit 0;;
  *.tar|*.tar.gz|*.tgz|*.tar.bz2|*.tbz2|*.tar.xz|*.txz|*.tar.zst|*.tzst|*.tar.lz4|*.tlz4)
    have tar && emit_archive_preview tar && exit 0;;
esac
text_like=0
case $mime in
  text/*|application/json|application/xml|application/javascript|application/x-sh|image/svg+xml) text_like=1;;
esac
[ "$named_text" = 1 ] && text_like=1
if [ "$text_like" = 0 ]; then
  case $mime in image/*) ;; *) emit_file_info_preview; exit 0;; esac
fi
printf '%s<0>%s<0>' "$size" "$mime"
if [ "$text_like" = 1 ] && [ "$size" -gt "$text_head" ]; then
  printf '1<0>'; read_head "$head" | b64
elif [ "$size" -le "$max" ]; then
  printf '0<0>'; b64 < "$p"
elif [ "$text_like" = 1 ]; then
  printf '1<0>'; read_head "$head" | b64
else
  printf '1<0>'
fi
)VCSCRIPT";

void appendTemplate(std::string& script, std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part.compare(i, 3, "<0>") == 0) {
      script += "\\000";
      i += 2;
    } else {
      script += part[i];
    }
  }
}

// Each summary's name, as defined at the start of a line of `part`.
void appendSummaryNames(std::vector<std::string>& names, std::string_view part) {
  std::size_t at = 0;
  while (at < part.size()) {
    const std::size_t end = std::min(part.find('\n', at), part.size());
    const std::string_view line = part.substr(at, end - at);
    if (const auto open = line.find("() {"); open != std::string_view::npos && line.starts_with("emit_")) {
      names.emplace_back(line.substr(0, open));
    }
    at = end + 1;
  }
}

// With the summaries, or, for a name that most likely needs none of them,
// without: they are most of the script, and the host's shells take about
// 6 ms to read them on every preview. There each summary only asks for the
// script that has them.
std::string previewScript(bool withSummaries) {
  std::string script = agentPathPrefix();
  appendTemplate(script, kPreviewScriptTemplate);
  const std::initializer_list<std::string_view> summaries{previewDocumentSummaries(), previewMediaSummaries(),
                                                          previewDataSummaries(), previewBinarySummaries()};
  if (withSummaries) {
    for (const auto part : summaries) appendTemplate(script, part);
  } else {
    std::vector<std::string> names;
    for (const auto part : summaries) appendSummaryNames(names, part);
    for (const auto& name : names) script += name + "() { printf '" + std::string(kPreviewNeedsSummaries) + "\\000'; exit 0; }\n";
  }
  appendTemplate(script, kPreviewDispatchTemplate);
  return script;
}

// Names whose files are text nearly always and have no summary of their
// own, and those whose summary the script's core writes.
bool answeredWithoutSummaries(std::string_view path) {
  static const std::set<std::string, std::less<>> extensions{
      "md",   "markdown", "mdx",  "txt",  "log",  "json", "jsonl", "ndjson", "yaml", "yml",  "toml", "csv",
      "tsv",  "html",     "htm",  "css",  "scss", "js",   "mjs",   "cjs",    "jsx",  "ts",   "tsx",  "py",
      "rb",   "php",      "lua",  "pl",   "go",   "rs",   "java",  "kt",     "kts",  "swift", "c",   "h",
      "cc",   "cpp",      "hpp",  "cs",   "sh",   "bash", "zsh",   "fish",   "sql",  "ini",  "conf", "cfg",
      "dart", "scala",    "ex",   "exs",  "zig",  "vue",  "svelte", "tex",   "rst",  "adoc", "org",  "patch",
      "diff", "proto",    "graphql", "tf", "hcl", "nix",  "gradle", "properties", "lock", "env",
      "sqlite", "sqlite3", "db", "db3", "zip", "jar", "war", "apk", "whl", "tar", "tgz", "deb", "rpm",
      "crt", "cer", "der", "pem", "7z", "rar"};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extensions.contains(extension);
}

}  // namespace

std::string readFilePreviewCommand(std::int64_t headBytes, std::string_view path,
                                   std::optional<std::int64_t> textHeadBytes, bool withSummaries) {
  static const std::string full = shellQuote(previewScript(true));
  static const std::string lean = shellQuote(previewScript(false));
  std::string command = "VC_PATH=" + shellPathExpr(path) + " VC_MAX=" + std::to_string(kPreviewWholeFileMaxBytes) +
                        " VC_HEAD=" + std::to_string(headBytes) + " ";
  if (textHeadBytes) command += "VC_TEXT_HEAD=" + std::to_string(*textHeadBytes) + " ";
  return command + "sh -c " + (withSummaries || !answeredWithoutSummaries(path) ? full : lean);
}

bool previewNeedsSummaries(std::string_view output) {
  return output.size() == kPreviewNeedsSummaries.size() + 1 && output.starts_with(kPreviewNeedsSummaries) &&
         output.back() == '\0';
}

}  // namespace vessa
