#include "domain/files/file_preview_summaries.h"

namespace vessa {

std::string_view previewMediaSummaries() {
  return R"VCSCRIPT(# The first of several tools that answers writes a summary: one that fails
# or writes nothing told nothing, and the next is asked.
vc_tool_out() { have "$1" && vc_out=$(vc_run "$@" 2>/dev/null) && [ -n "$vc_out" ]; }
emit_audio_video_preview() {
  summary_header
  { printf 'Audio/video media preview (best effort)\n\n'
    if vc_tool_out ffprobe -v error -show_entries \
format=format_name,duration,bit_rate,size:stream=index,codec_type,codec_name,width,height,sample_rate,channels,bit_rate \
      -of default=noprint_wrappers=1 "$p"; then printf '%s\n' "$vc_out"
    elif vc_tool_out mediainfo "$p" || vc_tool_out exiftool "$p" || vc_tool_out afinfo "$p" ||
      vc_tool_out mdls -name kMDItemContentType -name kMDItemDurationSeconds -name kMDItemCodecs \
        -name kMDItemAudioBitRate -name kMDItemVideoBitRate -name kMDItemPixelHeight -name kMDItemPixelWidth "$p"
    then printf '%s\n' "$vc_out" | head -n 180
    elif vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import struct,sys
d=open(sys.argv[1],"rb").read(1048576)
o=[]
U=lambda f,i:struct.unpack_from(f,d,i)[0]
def dur(n,r):
  if n>0 and r>0:o.append("Duration: %.3f seconds"%(float(n)/r))
if d[:4]==b"RIFF" and d[8:12]==b"WAVE":
  o.append("Format: WAVE audio")
  i=12;f=n=None
  while i+8<=len(d):
    c=d[i:i+4];l=U("<I",i+4)
    if c==b"fmt " and l>=16:f=struct.unpack_from("<HHIIHH",d,i+8)
    if c==b"data":n=l
    i+=8+l+l%2
  if f:
    k,ch,sr,br,_,bits=f
    o+=["Codec: "+{1:"PCM",3:"IEEE float",6:"A-law",7:"mu-law",65534:"WAVE extensible"}.get(k,"format %d"%k),
      "Channels: %d"%ch,"Sample rate: %d Hz"%sr,"Bits per sample: %d"%bits]
    if br:o.append("Bit rate: %d bps"%(br*8))
    if n is not None:dur(n,br)
  if n is not None:o.append("Audio data: %d bytes"%n)
elif d[:4]==b"fLaC" and len(d)>=42 and d[4]&127==0 and U(">I",4)&16777215>=34:
  v=U(">Q",18);sr=v>>44;s=v&(1<<36)-1
  o+=["Format: FLAC audio","Channels: %d"%((v>>41&7)+1),"Sample rate: %d Hz"%sr,"Bits per sample: %d"%((v>>36&31)+1)]
  if s:o.append("Samples: %d"%s);dur(s,sr)
elif d[:3]==b"ID3" and len(d)>=10:
  o+=["Format: MP3/ID3 audio","ID3 version: 2.%d.%d"%(d[3],d[4])]
  z=0
  for b in d[6:10]:z=z<<7|b&127
  e=10+z;i=10;m=len(o)
  L={"TIT2":"Title","TPE1":"Artist","TALB":"Album","TDRC":"Date","TYER":"Year","TRCK":"Track","TCON":"Genre"}
  while i+10<=min(e,len(d)) and d[i]:
    k=d[i:i+4].decode("latin-1");l=U(">I",i+4);t=d[i+10:i+10+l];i+=10+l
    if k in L and t and t[0]<4:
      t=t[1:].decode(("latin-1","utf-16","utf-16-be","utf-8")[t[0]],"replace").replace("\0","").strip(" ")
      o.append(L[k]+": "+t)
  if len(o)==m:o.append("Metadata: no common text frames found")
elif d[:4]==b"OggS":
  o.append("Format: Ogg media")
  for k,n in ((b"OpusHead","Opus"),(b"\x01vorbis","Vorbis"),(b"fLaC","FLAC")):
    if k in d[:65536]:o.append("Codec: "+n);break
elif d[4:8]==b"ftyp":
  s=U(">I",0);e=s if 16<=s<64 else 64
  b=[d[j:j+4].decode("latin-1") for j in range(16,e-3,4)]
  o+=["Format: ISO BMFF audio/video container","Brand: "+d[8:12].decode("latin-1"),
    "Compatible brands: "+", ".join([x for x in b if x.strip("\0 ")][:12])]
elif d[:4]==b"\x1aE\xdf\xa3":o.append("Format: Matroska/WebM media")
if not o:sys.exit(1)
sys.stdout.buffer.write(("\n".join(o)+"\n").encode("utf-8","replace"))
VCPY
); then printf '%s\n' "$vc_out"
    else file_info_lines
    fi
  } | head -n 260 | b64
}
emit_compressed_text_preview() {
  case $1 in gz) vc_z=gzip;; bz2) vc_z=bzip2;; zst) vc_z=zstd;; *) vc_z=$1;; esac
  summary_header
  { printf 'Compressed text preview (first 512 KB)\n\n'; vc_run "$vc_z" -cd < "$p" 2>&1; } | head -c "$head" | b64
}
# One byte past max tells a drawing too large to send whole; the file's
# name is gone before the answer, read through the descriptor held open.
emit_gzip_svg_preview() {
  vc_tmp=$(mktemp "${TMPDIR:-/tmp}/vessalink-svgz-XXXXXX") || return 1
  vc_run gzip -cd < "$p" 2>/dev/null | head -c $((max + 1)) > "$vc_tmp"
  vc_n=$(wc -c < "$vc_tmp")
  { rm -f "$vc_tmp"
    [ $((vc_n)) -gt 0 ] || return 1
    if [ $((vc_n)) -gt "$max" ]; then printf '%s<0>image/svg+xml<0>1<0>' "$size"; head -c "$head" <&3 | b64
    else printf '%s<0>image/svg+xml<0>0<0>' "$size"; b64 <&3
    fi
  } 3< "$vc_tmp"
}
emit_zip_image_member_preview() {
  vc_run unzip -Z1 "$p" 2>/dev/null | grep -Fxq -e "$1" || return 1
  summary_header "$2"
  vc_run unzip -p "$p" "$1" | b64
}
emit_plist_preview() {
  summary_header
  { printf 'Property list preview (best effort)\n\n'; vc_run plutil -convert xml1 -o - "$p" 2>&1; } |
    head -c "$head" | b64
}
emit_mobileprovision_preview() {
  summary_header
  { printf 'Provisioning profile preview (best effort)\n\n'; vc_run security cms -D -i "$p" 2>&1; } |
    head -c "$head" | b64
}
emit_font_preview() {
  summary_header
  { printf 'Font preview (best effort)\n\nMIME: %s\nSize: %s bytes\n\n' "$mime" "$size"
    if vc_tool_out fc-scan --format \
"Family: %{family}\nStyle: %{style}\nFull name: %{fullname}\nPostScript: %{postscriptname}\n" "$p" ||
      vc_tool_out otfinfo -i "$p"; then printf '%s\n' "$vc_out" | head -n 80
    else vc_type=$(vc_file -b -- "$p"); printf 'Type: %s\n' "${vc_type:-$mime}"
    fi
  } | b64
}
vc_media_info() {
  if vc_tool_out exiftool "$p" || vc_tool_out identify -verbose "$p" || vc_tool_out sips -g all "$p"; then
    printf '%s\n' "$vc_out" | head -n 180
  else file_info_lines
  fi
}
emit_media_design_preview() {
  summary_header
  { printf 'Media/design asset preview (best effort)\n\n'
    case $1 in
      xmp) printf 'Format: XMP sidecar\n\n'; read_head "$head";;
      postscript) printf 'Format: PostScript/Illustrator document\n\n'
        if have strings; then vc_run strings "$p" | head -n 180; else read_head "$head"; fi;;
      *) if vc_out=$(vc_py "$p" "$1" 2>/dev/null <<'VCPY'
import struct,sys
k=sys.argv[2];d=open(sys.argv[1],"rb").read(1048576 if k=="tiff" else 26)
if k=="psd":
  if d[:4]!=b"8BPS":sys.exit(1)
  v,c,h,w,z,m=struct.unpack(">H6xHIIHH",d[4:26])
  o=["Format: Photoshop "+("large document" if v==2 else "document"),"Version: %d"%v,"Size: %d x %d"%(w,h),
    "Channels: %d"%c,"Depth: %d"%z,"Color mode: %d (%s)"%(m,{0:"Bitmap",1:"Grayscale",2:"Indexed",3:"RGB",
    4:"CMYK",7:"Multichannel",8:"Duotone",9:"Lab"}.get(m,"Unknown"))]
elif d[4:8]==b"ftyp":
  o=["Format: ISO BMFF camera/media container","Brand: "+d[8:12].decode("latin-1")]
  b=d[16:64].replace(b"\0",b" ").strip().decode("latin-1")
  if b:o.append("Compatible brands: "+b)
else:
  e={b"II":"<",b"MM":">"}[d[:2]]
  U=lambda f,i:struct.unpack_from(e+f,d,i)[0]
  q=U("H",2)
  if q==42:B=0;a=U("I",4);n=U("H",a);a+=2
  elif q==43:B=1;a=U("Q",8);n=U("Q",a);a+=8
  else:sys.exit(1)
  W="Q" if B else "I"
  o=["Format: %sTIFF/RAW image"%("Big" if B else ""),"Endian: "+("little" if e=="<" else "big"),"IFD entries: %d"%n]
  T={256:"Image width",257:"Image height",258:"Bits per sample",259:"Compression",262:"Photometric",271:"Make",
    272:"Model",274:"Orientation",277:"Samples per pixel",305:"Software",306:"Date/time",50706:"DNG version",
    50707:"DNG backward version",50708:"Unique camera model"}
  Z={1:1,2:1,3:2,4:4,5:8,7:1,16:8}
  m=len(o)
  for j in range(min(n,96)):
    x=a+j*(20 if B else 12);t,y=struct.unpack_from(e+"HH",d,x)
    if t not in T or y not in Z or y==5:continue
    l=U(W,x+4)*Z[y];f=x+4+(8 if B else 4)
    v=d[f:f+l] if l<=(8 if B else 4) else d[U(W,f):][:min(l,512)]
    if y==2:v=v.split(b"\0")[0].decode("utf-8","replace")
    elif y in(1,7):v=".".join("%d"%i for i in v[:8])
    else:s=Z[y];c=min(len(v)//s,8);v=", ".join("%d"%i for i in struct.unpack(e+"%d"%c+{2:"H",4:"I",8:"Q"}[s],v[:c*s]))
    if v:o.append(T[t]+": "+v)
  if len(o)==m:o.append("Metadata: no common tags found in first IFD")
sys.stdout.buffer.write(("\n".join(o)+"\n").encode("utf-8","replace"))
VCPY
); then printf '%s\n' "$vc_out"
        else vc_media_info
        fi;;
    esac
  } | head -n 260 | b64
}
# Only the listed tags are read out of a DICOM file, and dcmdump's lines are
# kept to the same ones: the rest names and describes the patient.
emit_medical_image_preview() {
  case $lower_p in *.gz) vc_gz=1;; *) vc_gz=0;; esac
  summary_header
  { printf 'Medical/scientific image preview (best effort)\n\n'
    if vc_out=$(vc_py "$p" "$1" "$vc_gz" 2>/dev/null <<'VCPY'
import struct,sys
p=sys.argv[1]
if sys.argv[2]=="dicom":
  d=open(p,"rb").read(1048576)
  if d[128:132]!=b"DICM":sys.exit(1)
  o=["Format: DICOM"]
  T={(2,16):"Transfer syntax",(8,22):"SOP class UID",(8,96):"Modality",(40,2):"Samples per pixel",
    (40,4):"Photometric interpretation",(40,8):"Number of frames",(40,16):"Rows",(40,17):"Columns",
    (40,48):"Pixel spacing",(40,256):"Bits allocated",(40,257):"Bits stored",(40,259):"Pixel representation",
    (24,80):"Slice thickness"}
  U=lambda f,i:struct.unpack_from(f,d,i)[0]
  i=132
  while i+8<=len(d) and len(o)<33:
    t=struct.unpack_from("<HH",d,i);r=d[i+4:i+6]
    if r.isalpha() and r.isupper():
      r=r.decode()
      if r in("OB","OD","OF","OL","OW","SQ","UC","UR","UT","UN"):
        if i+12>len(d):break
        l=U("<I",i+8);v=i+12
      else:l=U("<H",i+6);v=i+8
    else:r="US" if t[0]==40 and t[1] in(2,16,17,256,257,259) else "";l=U("<I",i+4);v=i+8
    if l==4294967295 or v+l>len(d):break
    x=d[v:v+l];i=v+l+l%2
    if t in T:
      if r in("US","SS"):
        c=min(l//2,8);s=", ".join("%d"%n for n in struct.unpack("<%d"%c+("H" if r=="US" else "h"),x[:c*2]))
      else:s=x.decode("latin-1").rstrip("\0 ")
      o.append(T[t]+": "+s)
  if len(o)==1:o.append("Metadata: no common non-patient tags found")
else:
  d=(__import__("gzip").open if sys.argv[3]=="1" else open)(p,"rb").read(1024)
  if len(d)<348:sys.exit(1)
  for e in "<>":
    h=struct.unpack_from(e+"I",d)[0]
    if h in(348,540):break
  else:sys.exit(1)
  F=lambda f,i:struct.unpack_from(e+f,d,i)
  if h==348:D=F("8h",40);t,b=F("hh",70);P=F("8f",76);V=F("f",108)[0];M=d[344:348]
  else:D=F("8q",16);t,b=F("hh",12);P=F("8d",104);V=F("q",168)[0];M=d[4:12]
  n=max(0,min(7,D[0]))
  def g(x):
    for j in range(1,18):
      s="%.*g"%(j,x)
      if float(s)==x or h==348 and struct.pack("f",float(s))==struct.pack("f",x):return s
    return str(x)
  o=["Format: NIfTI-%d"%(1 if h==348 else 2),"Endian: "+("little" if e=="<" else "big"),
    "Shape: "+(" x ".join("%d"%x for x in D[1:n+1]) or "unknown"),"Dimensions: %d"%n,
    "Datatype: %d (%s)"%(t,{2:"uint8",4:"int16",8:"int32",16:"float32",32:"complex64",64:"float64",256:"int8",
    512:"uint16",768:"uint32",1024:"int64",1280:"uint64"}.get(t,"unknown")),"Bits per voxel: %d"%b,
    "Voxel spacing: "+(", ".join(g(x) for x in P[1:n+1]) or "unknown"),"Voxel data offset: "+g(V),
    "Magic: "+M.split(b"\0")[0].decode("latin-1")]
sys.stdout.buffer.write(("\n".join(o)+"\n").encode("utf-8","replace"))
VCPY
); then printf '%s\n' "$vc_out"
    elif [ "$1" = dicom ] && vc_tool_out dcmdump "$p" &&
      vc_out=$(printf '%s\n' "$vc_out" | grep -E \
'^[[:space:]]*\((0002,0010|0008,0016|0008,0060|0018,0050|0028,000[248]|0028,001[01]|0028,0030|0028,010[013])\)' |
      head -n 80) && [ -n "$vc_out" ]; then printf '%s\n' "$vc_out"
    else file_info_lines
    fi
  } | head -n 260 | b64
}
)VCSCRIPT";
}

}  // namespace vessa
