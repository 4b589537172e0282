#include "domain/files/file_preview_summaries.h"

namespace vessa {

// Data files and models are summarised by small Python programs that parse
// only a bounded head of the file and collect their lines before printing,
// so a failed one writes nothing and the fallback lines follow the heading.
// Nothing here unpickles or runs code from the file: NumPy loads with
// allow_pickle=False, ONNX without its external data, and PyTorch
// checkpoints (pickles) get the file information only.
std::string_view previewDataSummaries() {
  return R"VCSCRIPT(# The heading, then the program's lines in vc_out, or what the rest of the
# arguments print when it had none.
vc_summary_out() {
  vc_head=$1; shift
  summary_header
  { printf '%s\n\n' "$vc_head"; if [ -n "$vc_out" ]; then printf '%s\n' "$vc_out"; else "$@"; fi; } |
    head -n 260 | b64
}
vc_parquet_tools() {
  if [ "$1" = parquet ] && have parquet-tools; then
    printf 'Schema\n\n'; vc_run parquet-tools schema "$p" 2>/dev/null | head -n 120
    printf '\nRows\n\n'; vc_run parquet-tools head "$p" 2>/dev/null | head -n 120
  else file_info_lines
  fi
}
emit_columnar_data_preview() {
  vc_out=$(export VC_COLUMNAR_KIND="$1"; vc_py "$p" 2>/dev/null <<'VCPY'
import os,sys
import pyarrow as pa
k=os.environ["VC_COLUMNAR_KIND"];f=sys.argv[1];o=[]
if k=="parquet":
 import pyarrow.parquet as pq
 q=pq.ParquetFile(f);m=q.metadata;s=q.schema_arrow;c=s.names[:20]
 o+=["Rows: %d"%m.num_rows,"Row groups: %d"%m.num_row_groups,""]
 t=q.read_row_group(0,columns=c) if m.num_row_groups else q.read(columns=c)
elif k=="orc":
 import pyarrow.orc as po
 r=po.ORCFile(f);s=r.schema;t=r.read(columns=s.names[:20])
elif k=="arrow":
 import pyarrow.ipc as pi
 t=pi.open_file(f).read_all();s=t.schema
else:
 import pyarrow.feather as pf
 t=pf.read_table(f);s=t.schema
o+=["Schema",""]+["- %s: %s"%(x.name,x.type) for x in s]
n=min(20,t.num_columns);c=[t.column(j).slice(0,40).to_pylist() for j in range(n)]
o+=["","Rows (first 40, first 20 columns)","","\t".join(t.column_names[:n])]
for r in range(min(40,t.num_rows)):o.append("\t".join(str(x[r]).replace("\r"," ").replace("\n"," ")[:120] for x in c))
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'Columnar data preview (best effort)' vc_parquet_tools "$1"
}
emit_avro_preview() {
  vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import sys,json
d=open(sys.argv[1],"rb").read(2097152);i=4
if d[:4]!=b"Obj\x01":sys.exit(1)
def L():
 global i
 r=s=0
 while 1:
  b=d[i];i+=1;r|=(b&127)<<s
  if b<128:return r>>1^-(r&1)
  s+=7
  if s>63:raise ValueError
def B():
 global i
 n=L();v=d[i:i+n];i+=n
 if n<0 or len(v)<n:raise ValueError
 return v.decode("utf-8","replace")
t=lambda v:v if isinstance(v,str) else json.dumps(v,separators=(",",":"))
e=[]
while 1:
 n=L()
 if not n:break
 if n<0:L();n=-n
 for _ in range(n):e.append((B(),B()))
y=d[i:i+16]
if len(y)<16:sys.exit(1)
m=dict(e);o=["Format: Avro object container","Metadata entries: %d"%len(e)]
if e:o.append("Metadata keys: "+", ".join(sorted(m)[:20]))
o+=["Codec: "+m.get("avro.codec","null"),"Sync marker: "+y.hex()]
s=m.get("avro.schema")
if s is None:s=next((v for _,v in e if v.lstrip()[:1] in("{","[") and "\"type\"" in v),None)
if s is None:o.append("Schema: missing")
else:
 o+=["","Schema"]
 try:j=json.loads(s)
 except ValueError:o.append(s[:1000])
 else:
  if isinstance(j,dict):
   for a in("name","namespace","type"):
    if a in j:o.append(a.title()+": "+t(j[a]))
   f=j.get("fields")
   if isinstance(f,list):
    o.append("Fields: %d"%len(f))
    for x in f[:60]:
     x=x if isinstance(x,dict) else {}
     o.append("- %s: %s"%(t(x.get("name","?")),t(x.get("type","?"))))
  else:o.append(t(j)[:1000])
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'Avro data preview (best effort)' file_info_lines
}
emit_bson_preview() {
  vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import sys,os,struct,datetime as D
f=sys.argv[1];z=os.path.getsize(f);d=open(f,"rb").read(2097152)
T={1:"double",2:"string",3:"document",4:"array",5:"binary",7:"objectId",8:"bool",9:"datetime",10:"null",16:"int32",18:"int64"}
def V(t,q,e):
 def U(f):
  if q+struct.calcsize(f)>e:raise ValueError
  return struct.unpack_from(f,d,q)[0]
 if t==1:return str(U("<d")),q+8
 if t==2:
  l=U("<i")
  if l<1 or q+4+l>e:raise ValueError
  return d[q+4:q+3+l].decode("utf-8","replace"),q+4+l
 if t in(3,4):
  l=U("<i")
  if l<5 or q+l>e:raise ValueError
  return "%s (%d bytes)"%(T[t],l),q+l
 if t==5:
  l=U("<i")
  if l<0 or q+5+l>e:raise ValueError
  return "%d bytes subtype %d"%(l,d[q+4]),q+5+l
 if t==7:return U("12s").hex(),q+12
 if t==8:return "true" if U("B") else "false",q+1
 if t==9:
  w=D.datetime(1970,1,1,tzinfo=D.timezone.utc)+D.timedelta(milliseconds=U("<q"))
  return "%s.%03d+00:00"%(w.strftime("%Y-%m-%dT%H:%M:%S"),w.microsecond//1000),q+8
 if t==10:return "null",q
 if t==16:return str(U("<i")),q+4
 if t==18:return str(U("<q")),q+8
 return None,q
p=c=0;o=[]
while c<20 and p<z and p+4<=len(d):
 n=struct.unpack_from("<i",d,p)[0];e=p+n-1
 if n<5 or e>=len(d) or d[e]:break
 q=p+4;F=[]
 while q<e and len(F)<80 and d[q]:
  t=d[q];r=d.index(b"\0",q+1,e);k=d[q+1:r].decode("utf-8","replace");v,q=V(t,r+1,e)
  F.append((k,T.get(t,"type 0x%02x"%t),"(unsupported)" if v is None else v))
  if v is None:break
 o+=["","Document %d: %d bytes"%(c+1,n),"Fields: %d"%len(F)]
 o+=["- %s: %s = %s"%(k,y,v.replace("\r"," ").replace("\n"," ")[:160]) for k,y,v in F[:40]]
 c+=1;p+=n
if not c:sys.exit(1)
o=["Format: BSON document stream","Documents: %d"%c]+o
if p<z:o.append("... %d bytes not parsed"%(z-p))
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'BSON data preview (best effort)' file_info_lines
}
emit_msgpack_preview() {
  vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import sys,json,struct
d=open(sys.argv[1],"rb").read(2097152);i=0
def u(n):
 global i
 v=d[i:i+n]
 if len(v)<n:raise ValueError
 i+=n;return v
N=lambda n:int.from_bytes(u(n),"big")
X=lambda:int.from_bytes(u(1),"big",signed=True)
t=lambda v:v if isinstance(v,str) else json.dumps(v,ensure_ascii=False)
S=lambda n:("string",u(n).decode("utf-8","replace"),0)
def C(n,l,m):
 P=[]
 for j in range(n):
  a=t(g(l+1)[1]) if m else j+1;y,v,_=g(l+1)
  if len(P)<(40 if m else 20):P.append((a,y,v))
 v=({a:v for a,_,v in P} if m else [v for *_,v in P]) if l<2 else "%s (%d %s)"%(("map",n,"pairs") if m else ("array",n,"items"))
 return ("map" if m else "array"),v,(n,P)
def g(l):
 b=u(1)[0]
 if b<128 or b>223:return "int",b-256*(b>223),0
 if b<144:return C(b-128,l,1)
 if b<160:return C(b-144,l,0)
 if b<192:return S(b-160)
 if b==192:return "nil",None,0
 if b in(194,195):return "bool",b>194,0
 if 195<b<199:return "binary","binary (%d bytes)"%len(u(N(1<<b-196))),0
 if 198<b<202:n=N(1<<b-199);x=X();u(n);return "ext","ext type %d (%d bytes)"%(x,n),0
 if b in(202,203):return "float",struct.unpack(">"+"fd"[b-202],u(4<<b-202))[0],0
 if 203<b<208:return "int",N(1<<b-204),0
 if 207<b<212:return "int",int.from_bytes(u(1<<b-208),"big",signed=True),0
 if 211<b<217:x=X();n=1<<b-212;u(n);return "ext","fixext type %d (%d bytes)"%(x,n),0
 if 216<b<220:return S(N(1<<b-217))
 if b in(220,221):return C(N(2<<b-220),l,0)
 if b in(222,223):return C(N(2<<b-222),l,1)
 return "unsupported","unsupported 0x%02x"%b,0
y,v,x=g(0);o=["Format: MessagePack","Top-level: "+y]
if x:
 o.append(("Entries: %d" if y=="map" else "Items: %d")%x[0])
 o+=["- %s: %s = %s"%(a,b,t(w).replace("\r"," ").replace("\n"," ")[:160]) for a,b,w in x[1]]
else:o.append("Value: "+t(v))
if i<len(d):o.append("... %d trailing bytes"%(len(d)-i))
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'MessagePack data preview (best effort)' file_info_lines
}
emit_protobuf_preview() {
  vc_out=$(vc_py "$p" 2>/dev/null <<'VCPY'
import sys,os,struct
f=sys.argv[1];z=os.path.getsize(f);d=open(f,"rb").read(2097152);i=0
def V():
 global i
 r=s=0
 while 1:
  b=d[i];i+=1;r|=(b&127)<<s
  if b<128:return r
  s+=7
  if s>70:raise ValueError
def u(n):
 global i
 v=d[i:i+n]
 if len(v)<n:raise ValueError
 i+=n;return v
F=[]
while i<len(d) and len(F)<160:
 k=V();n=k>>3;w=k&7
 if not n or w>5:raise ValueError
 if w==0:v=V();F.append((n,"varint","%d (zigzag %d)"%(v,v>>1^-(v&1))))
 elif w==1:F.append((n,"fixed64",str(struct.unpack("<Q",u(8))[0])))
 elif w==5:F.append((n,"fixed32",str(struct.unpack("<I",u(4))[0])))
 elif w==2:
  l=V();b=u(l)
  try:
   s=b.decode()
   if any(ord(c)<32 and c not in"\t\r\n" or c=="\x7f" for c in s):raise ValueError
   v="text \"%s\""%s.replace("\r"," ").replace("\n"," ")[:160]
  except ValueError:v="hex "+b[:40].hex()+"..."*(l>40)
  F.append((n,"length-delimited (%d bytes)"%l,v if l else "empty"))
 else:F.append((n,("start-group","end-group")[w-3],"unsupported"));break
if not F:sys.exit(1)
o=["Format: Protocol Buffers wire stream","Fields: %d"%len(F)]+["- field %d: %s = %s"%x for x in F]
if i<len(d):o.append("... %d trailing bytes"%(len(d)-i))
if z>len(d):o.append("... %d bytes not read"%(z-len(d)))
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'Protocol Buffers wire preview (best effort)' file_info_lines
}
vc_numeric_tools() {
  case $1 in
    hdf) if have h5dump; then vc_run h5dump -H "$p" 2>/dev/null | head -n 220; return; fi
      if have h5ls; then vc_run h5ls -r "$p" 2>/dev/null | head -n 220; return; fi;;
    netcdf) if have ncdump; then vc_run ncdump -h "$p" 2>/dev/null | head -n 220; return; fi;;
  esac
  file_info_lines
}
emit_numeric_data_preview() {
  vc_out=$(export VC_NUMERIC_KIND="$1"; vc_py "$p" 2>/dev/null <<'VCPY'
import os,sys
import numpy as np
k=os.environ["VC_NUMERIC_KIND"];f=sys.argv[1];o=[]
def A(n,g):
 try:
  a=g()
  if isinstance(a,np.ndarray):s=str(a.flat[:3 if a.dtype.names else 10])
  else:s=str(a)[:240];a=np.asarray(a)
  o.extend(["- %s: shape=%s dtype=%s size=%d"%(n,a.shape,a.dtype,a.size),"  sample="+s])
 except Exception as e:o.append("- %s: %s (%s)"%(n,type(e).__name__,e))
if k=="npy":A("array",lambda:np.load(f,mmap_mode="r",allow_pickle=False))
elif k=="npz":
 z=np.load(f,allow_pickle=False)
 for n in z.files[:40]:A(n,lambda:z[n])
elif k=="mat":
 import scipy.io
 m=scipy.io.loadmat(f)
 for n in sorted(x for x in m if not x.startswith("__"))[:40]:A(n,lambda:m[n])
elif k=="hdf":
 import h5py
 def v(n,x):
  o.append("- %s: shape=%s dtype=%s"%(n,x.shape,x.dtype) if isinstance(x,h5py.Dataset) else "- %s/"%n)
  return len(o)>=80 or None
 h5py.File(f,"r").visititems(v)
else:
 import netCDF4
 c=netCDF4.Dataset(f)
 o+=["Dimensions"]+["- %s: %d"%(n,len(x)) for n,x in list(c.dimensions.items())[:40]]
 o+=["","Variables"]+["- %s: shape=%s dtype=%s"%(n,x.shape,x.dtype) for n,x in list(c.variables.items())[:60]]
print("\n".join(o))
VCPY
) || vc_out=
  vc_summary_out 'Numerical data preview (best effort)' vc_numeric_tools "$1"
}
emit_model_file_preview() {
  vc_out=
  case $1 in
    wasm) have wasm-objdump && vc_out=$(vc_run wasm-objdump -x "$p" 2>/dev/null | head -n 220)
      [ -n "$vc_out" ] || ! have wasm2wat || vc_out=$(vc_run wasm2wat "$p" 2>/dev/null | head -n 180)
      [ -n "$vc_out" ] || ! have wasm-tools || vc_out=$(vc_run wasm-tools print "$p" 2>/dev/null | head -n 180);;
    generic) ;;
    *) vc_out=$(vc_py "$p" "$1" 2>/dev/null <<'VCPY'
import sys,json,struct
f,k=sys.argv[1:3];r=open(f,"rb");o=[]
t=lambda v:v if isinstance(v,str) else json.dumps(v)
if k=="safetensors":
 n=struct.unpack("<Q",r.read(8))[0]
 if not 0<n<=16777216:sys.exit(1)
 h=json.loads(r.read(n));m=h.pop("__metadata__",None)
 if isinstance(m,dict) and m:o+=["Metadata"]+["- %s: %s"%(a,t(v)) for a,v in list(m.items())[:40]]+[""]
 o.append("Tensors: %d"%len(h))
 for a,v in list(h.items())[:80]:
  if isinstance(v,dict):o.append("- %s: dtype=%s shape=%s offsets=%s"%(a,*(t(v.get(x,"?")) for x in("dtype","shape","data_offsets"))))
  else:o.append("- %s: %s"%(a,type(v).__name__))
 if len(h)>80:o.append("... %d more tensors"%(len(h)-80))
elif k=="gguf":
 b=r.read(24)
 if b[:4]!=b"GGUF":sys.exit(1)
 v,c,m=struct.unpack("<IQQ",b[4:])
 o=["Format: GGUF v%d"%v,"Tensors: %d"%c,"Metadata entries: %d"%m]
elif k=="tflite":
 if r.read(8)[4:]!=b"TFL3":sys.exit(1)
 o=["Format: TensorFlow Lite FlatBuffer","Identifier: TFL3"]
else:
 import onnx,collections
 m=onnx.load(f,load_external_data=False);g=m.graph
 o.append("IR version: %d"%m.ir_version)
 if m.producer_name:o.append(("Producer: %s %s"%(m.producer_name,m.producer_version)).rstrip())
 if m.model_version:o.append("Model version: %d"%m.model_version)
 o.append("Opsets: "+", ".join("%s=%d"%(x.domain or "ai.onnx",x.version) for x in m.opset_import))
 o+=["Graph: "+(g.name or "(unnamed)"),"Nodes: %d"%len(g.node)]
 def I(x):
  y=x.type.tensor_type
  s=", ".join(e.dim_param or (str(e.dim_value) if e.HasField("dim_value") else "?") for e in y.shape.dim)
  return "- %s: elem_type=%d shape=[%s]"%(x.name,y.elem_type,s)
 o+=["","Inputs"]+[I(x) for x in g.input[:40]]+["","Outputs"]+[I(x) for x in g.output[:40]]
 o+=["","Top ops"]+["- %s: %d"%x for x in collections.Counter(n.op_type for n in g.node).most_common(40)]
print("\n".join(o))
VCPY
) || vc_out=;;
  esac
  vc_summary_out 'Model/module file preview (best effort)' model_file_info
}
)VCSCRIPT";
}

}  // namespace vessa
