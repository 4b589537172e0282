# Starts a preview server for one file on the host and answers with one
# NUL-separated marker line. Parameters arrive as shell variables only:
# VC_DIR, VC_FILE, VC_PORT (required), VC_TTL, VC_STATIC and
# VC_PREVIEW_VENDOR_ROOT. "<0>" stands for the NUL escape of printf and the
# vendor tokens for the digests of the bundled script libraries; both are
# filled in by the application before the text is quoted. Plain POSIX sh:
# it runs under dash and bash --posix.

LC_ALL=C
export LC_ALL
: "${VC_DIR?}" "${VC_FILE?}" "${VC_PORT?}"

# Every answer is one printf, so a reader never sees half of one.
vc_fail() {
  if [ -n "${2-}" ]; then
    printf 'VCERR<0>%s<0>%s<0>' "$1" "$2"
  else
    printf 'VCERR<0>%s<0>' "$1"
  fi
  exit 0
}

vc_port=$VC_PORT
case $vc_port in
  '' | *[!0-9]*) vc_fail port ;;
esac
vc_ttl=${VC_TTL:-1200}
case $vc_ttl in
  '' | *[!0-9]*) vc_ttl=1200 ;;
esac
vc_static=${VC_STATIC:-0}
vc_vendor_root=${VC_PREVIEW_VENDOR_ROOT:-$HOME/.cache/vessalink/preview-vendor}

cd "$VC_DIR" 2>/dev/null || vc_fail cd
case $VC_FILE in
  /*) vc_file=$VC_FILE ;;
  *) vc_file=$PWD/$VC_FILE ;;
esac
[ -e "$vc_file" ] || vc_fail notfound
vc_base=${vc_file##*/}
vc_fdir=${vc_file%/*}
[ -n "$vc_fdir" ] || vc_fdir=/
vc_lbase=$(printf '%s' "$vc_base" | tr 'A-Z' 'a-z')
vc_ext=${vc_base##*.}
vc_lext=${vc_lbase##*.}
vc_uext=$(printf '%s' "$vc_ext" | tr 'a-z' 'A-Z')

vc_kind=static
vc_root=$vc_fdir
vc_fmt=
vc_target=
vc_app=
vc_task=
vc_proj=
vc_module=
vc_rack=

# Content tests: extended regular expressions over a file, case-sensitive
# or not.
vc_has() { [ -f "$2" ] && grep -Eq -- "$1" "$2" 2>/dev/null; }
vc_hasi() { [ -f "$2" ] && grep -Eiq -- "$1" "$2" 2>/dev/null; }
# A zip container.
vc_pk() { [ "$(dd if="$1" bs=2 count=1 2>/dev/null)" = PK ]; }
vc_set() { vc_kind=$1; vc_root=$2; }

# The previewed file when it has one of the given extensions (all lower or
# all upper case), for the rules that name "the file".
vc_file_is() {
  [ "$vc_ext" = "$vc_lext" ] || [ "$vc_ext" = "$vc_uext" ] || return 1
  for vc_e in "$@"; do
    [ "$vc_lext" = "$vc_e" ] && return 0
  done
  return 1
}

# Sets vc_c to the previewed file when it has one of the given extensions,
# else to nothing: the first candidate of a rule that reads sources.
vc_own_source() {
  vc_c=
  vc_file_is "$@" && vc_c=$vc_file
  return 0
}

# Sets vc_app to the first candidate file that matches the pattern.
vc_first_match() {
  vc_pattern=$1
  shift
  for vc_candidate in "$@"; do
    [ -n "$vc_candidate" ] || continue
    if vc_has "$vc_pattern" "$vc_candidate"; then
      vc_app=$vc_candidate
      return 0
    fi
  done
  return 1
}

vc_file_rules() {
  case $vc_base in
    *.ipynb | *.IPYNB) vc_kind=jupyter; return 0 ;;
    *.mmd | *.MMD | *.mermaid | *.MERMAID) vc_kind=mermaid; return 0 ;;
    index.html | index.htm | INDEX.HTML | INDEX.HTM | index.HTML | index.HTM) return 1 ;;
    *.html | *.htm | *.HTML | *.HTM) vc_kind=static; return 0 ;;
    *.gv | *.dot | *.GV | *.DOT)
      vc_hasi '^[[:blank:]]*(strict[[:blank:]]+)?(di)?graph([^[:alnum:]_].*)?\{' "$vc_file" && vc_kind=graphviz
      return 0 ;;
    *.drawio | *.dio | *.drawio.xml | *.DRAWIO | *.DIO | *.DRAWIO.XML)
      vc_hasi '<(mxfile|mxGraphModel)([[:space:]>/]|$)' "$vc_file" && vc_kind=drawio
      return 0 ;;
    *.excalidraw | *.EXCALIDRAW)
      vc_hasi '"type"[[:space:]]*:[[:space:]]*"excalidraw"|"elements"[[:space:]]*:' "$vc_file" && vc_kind=excalidraw
      return 0 ;;
    *.geojson | *.GEOJSON)
      vc_hasi '"type"[[:space:]]*:[[:space:]]*"(FeatureCollection|Feature|Point|MultiPoint|LineString|MultiLineString|Polygon|MultiPolygon|GeometryCollection)"' "$vc_file" &&
        vc_kind=map vc_fmt=geojson
      return 0 ;;
    *.topojson | *.TOPOJSON)
      vc_hasi '"type"[[:space:]]*:[[:space:]]*"Topology"' "$vc_file" && vc_kind=map vc_fmt=topojson
      return 0 ;;
    *.kml | *.KML)
      vc_hasi '<(kml|Placemark|coordinates)([[:space:]>/]|$)' "$vc_file" && vc_kind=map vc_fmt=kml
      return 0 ;;
    *.gpx | *.GPX)
      vc_hasi '<(gpx|trkpt|rtept|wpt)([[:space:]>/]|$)' "$vc_file" && vc_kind=map vc_fmt=gpx
      return 0 ;;
    *.osm | *.OSM)
      vc_hasi '<(osm|node|way)([[:space:]>/]|$)' "$vc_file" && vc_kind=map vc_fmt=osm
      return 0 ;;
    *.xlsx | *.xlsm | *.xltx | *.XLSX | *.XLSM | *.XLTX)
      vc_pk "$vc_file" && vc_kind=xlsx
      return 0 ;;
    *.docx | *.docm | *.dotx | *.DOCX | *.DOCM | *.DOTX)
      vc_pk "$vc_file" && vc_kind=office vc_fmt=docx
      return 0 ;;
    *.pptx | *.pptm | *.potx | *.PPTX | *.PPTM | *.POTX)
      vc_pk "$vc_file" && vc_kind=office vc_fmt=pptx
      return 0 ;;
    *.odt | *.ott | *.ODT | *.OTT)
      vc_pk "$vc_file" && vc_kind=odf vc_fmt=odt
      return 0 ;;
    *.ods | *.ots | *.ODS | *.OTS)
      vc_pk "$vc_file" && vc_kind=odf vc_fmt=ods
      return 0 ;;
    *.odp | *.otp | *.odg | *.otg | *.odf | *.ODP | *.OTP | *.ODG | *.OTG | *.ODF)
      vc_pk "$vc_file" && vc_kind=odf vc_fmt=odp
      return 0 ;;
    *.epub | *.EPUB)
      vc_pk "$vc_file" && vc_kind=epub
      return 0 ;;
    *.svgz | *.SVGZ | *.svg.gz | *.SVG.GZ | *.svg.GZ | *.SVG.gz) vc_kind=svgz; return 0 ;;
    *.mhtml | *.mht | *.MHTML | *.MHT) vc_kind=webarchive vc_fmt=mhtml; return 0 ;;
    *.webarchive | *.WEBARCHIVE) vc_kind=webarchive vc_fmt=webarchive; return 0 ;;
    *.cbz | *.CBZ)
      vc_pk "$vc_file" && vc_kind=comic vc_fmt=zip
      return 0 ;;
    *.cbt | *.CBT) vc_kind=comic vc_fmt=tar; return 0 ;;
    *.json | *.yaml | *.yml | *.JSON | *.YAML | *.YML)
      case $vc_lbase in
        *openapi* | *swagger*)
          if vc_has '(^|[{,[:space:]])["'"'"']?(openapi|swagger)["'"'"']?[[:space:]]*:' "$vc_file"; then
            vc_kind=openapi
            return 0
          fi ;;
      esac ;;
  esac
  return 1
}

# The python application libraries, each with its file markers.
vc_py_lib() {
  case $1 in
    streamlit) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+streamlit([^[:alnum:]_]|$)|streamlit\.|(^|[^[:alnum:]_])st\.' ;;
    marimo) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+marimo([^[:alnum:]_]|$)|marimo\.|mo\.(App|md|ui)' ;;
    gradio) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+gradio([^[:alnum:]_]|$)|gradio\.|gr\.(Interface|Blocks|ChatInterface|TabbedInterface)' ;;
    dash) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+dash([^[:alnum:]_]|$)|dash\.Dash|(^|[^[:alnum:]_.])Dash\(' ;;
    panel) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+panel([^[:alnum:]_]|$)|panel\.|pn\.(extension|serve|template|pane|widgets)|\.servable\(' ;;
    bokeh) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+bokeh([^[:alnum:]_]|$)|bokeh\.|curdoc\(' ;;
    nicegui) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+nicegui([^[:alnum:]_]|$)|nicegui\.' ;;
    chainlit) printf '%s' '^[[:space:]]*(import|from)[[:space:]]+chainlit([^[:alnum:]_]|$)' ;;
  esac
}

# The package.json helpers: a dependency by name, and a script's command
# from the "scripts" block (one entry a line, as package managers write it).
vc_dep() { grep -Eq -- "\"$1\"[[:space:]]*:" "$vc_d/package.json" 2>/dev/null; }
vc_script() {
  printf '%s\n' "$vc_scripts" |
    sed -n "s/^[[:space:]]*\"$1\"[[:space:]]*:[[:space:]]*\"\\(.*\\)\"[[:space:]]*,\\{0,1\\}[[:space:]]*\$/\\1/p" |
    head -n 1
}
# The first of the named scripts whose command matches the pattern (any
# command for an empty one) becomes vc_task.
vc_find_script() {
  vc_pattern=$1
  shift
  for vc_s in "$@"; do
    vc_cmd=$(vc_script "$vc_s")
    [ -n "$vc_cmd" ] || continue
    if [ -z "$vc_pattern" ] || printf '%s\n' "$vc_cmd" | grep -Eq -- "$vc_pattern"; then
      vc_task=$vc_s
      return 0
    fi
  done
  return 1
}
# The first directory (relative to $1) holding an index.html becomes the root.
vc_index_root() {
  vc_base_dir=$1
  shift
  for vc_sub_dir in "$@"; do
    if [ -f "$vc_base_dir/$vc_sub_dir/index.html" ]; then
      vc_root=$vc_base_dir/$vc_sub_dir
      return 0
    fi
  done
  return 1
}

vc_package_rules() {
  vc_scripts=$(sed -n '/"scripts"[[:space:]]*:/,/}/p' "$vc_d/package.json" 2>/dev/null)
  vc_root=$vc_d
  if vc_dep next; then vc_kind=next; return 0; fi
  if vc_dep astro; then vc_kind=astro; return 0; fi
  if vc_dep nuxt || vc_dep nuxt3; then vc_kind=nuxt; return 0; fi
  if vc_dep @sveltejs/kit; then vc_kind=svelte; return 0; fi
  if vc_dep @ionic/cli || [ -x "$vc_d/node_modules/.bin/ionic" ] || vc_find_script 'ionic serve' ionic:serve start dev serve ||
    { [ -f "$vc_d/ionic.config.json" ] && grep -Eq '"@ionic/' "$vc_d/package.json" && command -v ionic >/dev/null 2>&1; }; then
    vc_kind=ionic
    vc_task=
    vc_find_script '' ionic:serve || vc_find_script 'ionic serve|ng serve|vite|react-scripts|webpack|vue-cli-service|stencil' start dev serve
    return 0
  fi
  if vc_dep @angular/cli || vc_dep @angular-devkit/build-angular; then vc_kind=angular; return 0; fi
  if vc_dep react-scripts; then vc_kind=react-scripts; return 0; fi
  if vc_find_script 'vue-cli-service serve' serve dev start; then vc_kind=vue-cli; return 0; fi
  if vc_dep @remix-run/dev; then vc_kind=remix; return 0; fi
  if vc_find_script '(^|[^[:alnum:]_-])(umi|max) dev' start dev; then vc_kind=umi; return 0; fi
  if vc_find_script 'expo start' start dev; then vc_kind=expo; return 0; fi
  if vc_dep gatsby; then vc_kind=gatsby; return 0; fi
  if vc_dep @observablehq/framework; then vc_kind=observable; return 0; fi
  if vc_dep @docusaurus/core; then vc_kind=docusaurus; return 0; fi
  if vc_dep vitepress; then vc_kind=vitepress; return 0; fi
  if vc_dep vuepress || vc_dep @vuepress/cli; then vc_kind=vuepress; return 0; fi
  if vc_dep storybook || vc_dep @storybook/cli; then vc_kind=storybook; return 0; fi
  if vc_dep @11ty/eleventy; then vc_kind=eleventy; return 0; fi
  if vc_dep @slidev/cli; then vc_kind=slidev; return 0; fi
  if vc_find_script 'rsbuild' dev start || { vc_dep @rsbuild/core && vc_find_script '' dev start; }; then
    vc_kind=rsbuild
    return 0
  fi
  if vc_find_script 'webpack( |-dev-server)' dev start || { vc_dep webpack-dev-server && vc_find_script '' dev start; }; then
    vc_kind=webpack
    return 0
  fi
  if vc_dep parcel; then vc_kind=parcel; return 0; fi
  if vc_dep vite; then vc_kind=vite; return 0; fi
  if { vc_dep express || vc_dep fastify || vc_dep koa || vc_dep hono || vc_dep @hono/node-server ||
    vc_dep @nestjs/core || vc_dep @nestjs/platform-express || vc_dep elysia; } && vc_find_script '' dev start:dev start; then
    vc_kind=node-server
    return 0
  fi
  if vc_find_script '(^|[^[:alnum:]_-])(node|tsx|ts-node|bun)([^[:alnum:]_-]|$)' dev start serve; then
    vc_own_source js mjs cjs ts
    vc_saved_task=$vc_task
    if vc_first_match 'createServer|\.listen\(|Bun\.serve|Deno\.serve' "$vc_c" \
      "$vc_d/server.js" "$vc_d/server.mjs" "$vc_d/server.cjs" "$vc_d/server.ts" "$vc_d/app.js" "$vc_d/app.mjs" \
      "$vc_d/app.cjs" "$vc_d/app.ts" "$vc_d/index.js" "$vc_d/index.mjs" "$vc_d/index.cjs" "$vc_d/index.ts" \
      "$vc_d/src/server.js" "$vc_d/src/server.mjs" "$vc_d/src/server.cjs" "$vc_d/src/server.ts" "$vc_d/src/app.js" \
      "$vc_d/src/app.mjs" "$vc_d/src/app.cjs" "$vc_d/src/app.ts" "$vc_d/src/index.js" "$vc_d/src/index.mjs" \
      "$vc_d/src/index.cjs" "$vc_d/src/index.ts"; then
      vc_kind=node-server vc_task=$vc_saved_task
      return 0
    fi
  fi
  vc_task=
  return 1
}

vc_project_rules() {
  vc_d=$1
  vc_root=$vc_d
  vc_task=
  vc_app=
  if [ -f "$vc_d/_quarto.yml" ] || [ -f "$vc_d/_quarto.yaml" ]; then
    vc_kind=quarto
    vc_target=$vc_d
    vc_file_is qmd && vc_target=$vc_file
    return 0
  fi
  if [ -f "$vc_d/mkdocs.yml" ] || [ -f "$vc_d/mkdocs.yaml" ]; then vc_kind=mkdocs; return 0; fi
  if [ -f "$vc_d/book.toml" ]; then vc_kind=mdbook; return 0; fi
  if { [ -f "$vc_d/_toc.yml" ] || [ -f "$vc_d/_toc.yaml" ]; } && { [ -f "$vc_d/_config.yml" ] || [ -f "$vc_d/_config.yaml" ]; }; then
    vc_kind=jupyter-book
    return 0
  fi
  if { [ -f "$vc_d/index.Rmd" ] || [ -f "$vc_d/index.rmd" ]; } &&
    { [ -f "$vc_d/_bookdown.yml" ] || [ -f "$vc_d/_bookdown.yaml" ] || vc_has 'bookdown::' "$vc_d/_output.yml" || vc_has 'bookdown::' "$vc_d/_output.yaml"; }; then
    vc_kind=bookdown
    return 0
  fi
  if [ -f "$vc_d/conf.py" ] && { [ -f "$vc_d/index.rst" ] || [ -f "$vc_d/index.md" ] || [ -f "$vc_d/contents.rst" ] || [ -f "$vc_d/contents.md" ]; }; then
    vc_kind=sphinx
    return 0
  fi
  if [ -f "$vc_d/zola.toml" ] || vc_has '^[[:space:]]*base_url[[:space:]]*=' "$vc_d/config.toml" ||
    vc_has '^[[:space:]]*base_url[[:space:]]*:' "$vc_d/config.yaml" || vc_has '^[[:space:]]*base_url[[:space:]]*:' "$vc_d/config.yml" ||
    vc_has '"base_url"[[:space:]]*:' "$vc_d/config.json"; then
    vc_kind=zola
    return 0
  fi
  if [ -f "$vc_d/hugo.toml" ] || [ -f "$vc_d/hugo.yaml" ] || [ -f "$vc_d/hugo.json" ] || { [ -f "$vc_d/config.toml" ] && [ -d "$vc_d/content" ]; }; then
    vc_kind=hugo
    return 0
  fi
  if [ -f "$vc_d/_config.yml" ] || [ -f "$vc_d/_config.yaml" ]; then vc_kind=jekyll; return 0; fi
  if [ -f "$vc_d/observablehq.config.js" ] || [ -f "$vc_d/observablehq.config.ts" ]; then vc_kind=observable; return 0; fi
  if vc_has 'DJANGO_SETTINGS_MODULE|execute_from_command_line|django' "$vc_d/manage.py"; then vc_kind=django; return 0; fi
  if vc_has 'LARAVEL|Illuminate|bootstrap/app\.php' "$vc_d/artisan"; then vc_kind=laravel; return 0; fi
  if [ -f "$vc_d/bin/rails" ] || { [ -f "$vc_d/config/application.rb" ] && vc_has "gem[[:space:]]+[\"']rails[\"']" "$vc_d/Gemfile"; }; then
    vc_kind=rails
    return 0
  fi
  if [ -f "$vc_d/config.ru" ]; then
    vc_kind=rack-server
    vc_rack=$vc_d/config.ru
    return 0
  fi
  if vc_has "gem[[:space:]]+[\"'](sinatra|rack|puma|hanami|roda|grape)[\"']" "$vc_d/Gemfile"; then
    vc_own_source rb
    if vc_first_match "require[[:space:]]+[\"'](sinatra|rack|roda|hanami|grape)|Sinatra::Base|^[[:space:]]*run[[:space:]]" \
      "$vc_c" "$vc_d/app.rb" "$vc_d/main.rb"; then
      vc_kind=rack-server
      return 0
    fi
  fi
  if [ -f "$vc_d/mix.exs" ]; then
    if vc_has 'phoenix' "$vc_d/mix.exs"; then vc_kind=elixir-server vc_task=phx.server; return 0; fi
    if vc_has 'plug_cowboy|cowboy|bandit|Plug\.|Bandit' "$vc_d/mix.exs"; then vc_kind=elixir-server vc_task=run; return 0; fi
    vc_own_source ex exs
    for vc_x in "$vc_c" "$vc_d"/lib/*_web/endpoint.ex "$vc_d"/lib/*_web/router.ex "$vc_d"/lib/*/*/router.ex; do
      if vc_has 'Phoenix\.Endpoint|Phoenix\.Router|use [[:alnum:]_.]+, :router' "$vc_x"; then
        vc_kind=elixir-server vc_task=phx.server
        return 0
      fi
      if vc_has 'Plug\.Router|Plug\.Cowboy|Bandit' "$vc_x"; then
        vc_kind=elixir-server vc_task=run
        return 0
      fi
    done
  fi
  for vc_x in "$vc_d"/*.csproj; do
    if vc_has 'Microsoft\.NET\.Sdk\.Web|Microsoft\.AspNetCore' "$vc_x"; then
      vc_kind=dotnet vc_proj=$vc_x
      return 0
    fi
  done
  if vc_has 'spring-boot' "$vc_d/pom.xml"; then vc_kind=spring-maven; return 0; fi
  for vc_x in "$vc_d/build.gradle" "$vc_d/build.gradle.kts"; do
    if vc_has 'org\.springframework\.boot|spring-boot-starter-web' "$vc_x"; then vc_kind=spring-gradle; return 0; fi
  done
  if vc_has 'io\.quarkus|quarkus-maven-plugin|quarkus-resteasy|quarkus-rest' "$vc_d/pom.xml"; then vc_kind=quarkus-maven; return 0; fi
  for vc_x in "$vc_d/build.gradle" "$vc_d/build.gradle.kts"; do
    if vc_has 'io\.quarkus|quarkusDev|quarkus-resteasy|quarkus-rest' "$vc_x"; then vc_kind=quarkus-gradle; return 0; fi
    if vc_has 'io\.ktor|ktor-server|ApplicationEngine|embeddedServer' "$vc_x"; then vc_kind=ktor-gradle; return 0; fi
  done
  if vc_has 'micronaut' "$vc_d/pom.xml"; then vc_kind=micronaut-maven; return 0; fi
  if vc_has 'micronaut' "$vc_d/build.gradle" || vc_has 'micronaut' "$vc_d/build.gradle.kts"; then vc_kind=micronaut-gradle; return 0; fi
  if vc_has 'PlayScala|PlayJava|com\.typesafe\.play|playframework|play server|PlayKeys|routesGenerator' "$vc_d/build.sbt"; then
    vc_kind=play-sbt
    return 0
  fi
  for vc_x in Trunk.toml trunk.toml Trunk.yaml Trunk.yml trunk.yaml trunk.yml; do
    if [ -f "$vc_d/$vc_x" ]; then vc_kind=trunk; return 0; fi
  done
  if [ -f "$vc_d/Cargo.toml" ] && vc_has 'data-trunk' "$vc_d/index.html"; then vc_kind=trunk; return 0; fi
  if [ -f "$vc_d/Cargo.toml" ]; then
    if vc_has '^[[:space:]]*(axum|actix-web|rocket|warp|poem|salvo|tide)[[:space:]]*=' "$vc_d/Cargo.toml"; then vc_kind=rust-server; return 0; fi
    vc_own_source rs
    if vc_first_match '(axum|actix_web|rocket|warp|poem|salvo|tide)::|TcpListener::bind|Router::new|HttpServer::new' \
      "$vc_c" "$vc_d/src/main.rs" "$vc_d/src/lib.rs"; then
      vc_kind=rust-server
      return 0
    fi
  fi
  vc_own_source py
  for vc_x in streamlit marimo gradio dash panel bokeh nicegui chainlit; do
    vc_extra=
    [ "$vc_x" = streamlit ] && vc_extra=$vc_d/streamlit_app.py
    [ "$vc_x" = dash ] && vc_extra=$vc_d/application.py
    if vc_first_match "$(vc_py_lib "$vc_x")" "$vc_c" "$vc_d/main.py" "$vc_d/app.py" "$vc_extra"; then
      vc_kind=$vc_x
      return 0
    fi
  done
  vc_r=
  vc_file_is r && vc_r=$vc_file
  if vc_first_match 'library\(shiny\)|require\(shiny\)|shiny::|shinyApp\(|fluidPage\(' \
    "$vc_r" "$vc_d/app.R" "$vc_d/app.r" "$vc_d/ui.R" "$vc_d/ui.r" "$vc_d/server.R" "$vc_d/server.r"; then
    vc_kind=shiny
    return 0
  fi
  if vc_first_match "#\\*[[:space:]]*@(get|post|put|delete|patch|apiTitle|serializer|plumber)|plumber::|library\\(plumber\\)" \
    "$vc_r" "$vc_d/plumber.R" "$vc_d/api.R"; then
    vc_kind=plumber
    return 0
  fi
  if vc_first_match '(FastAPI|Starlette)\(|^[[:space:]]*(from|import)[[:space:]]+(fastapi|starlette)' "$vc_c" \
    "$vc_d/main.py" "$vc_d/app.py" "$vc_d/server.py" "$vc_d/application.py" "$vc_d/asgi.py" \
    "$vc_d/src/main.py" "$vc_d/src/app.py" "$vc_d/src/server.py"; then
    vc_kind=fastapi
    vc_root=${vc_app%/*}
    vc_module=${vc_app##*/}
    vc_module=${vc_module%.py}
    return 0
  fi
  if vc_has 'sdk:[[:space:]]*flutter' "$vc_d/pubspec.yaml" && [ -f "$vc_d/web/index.html" ]; then vc_kind=flutter-web; return 0; fi
  for vc_x in "$vc_d/deno.json" "$vc_d/deno.jsonc"; do
    if vc_has '"dev"[[:space:]]*:[[:space:]]*"[^"]*vite' "$vc_x"; then vc_kind=deno-vite; return 0; fi
  done
  for vc_x in "$vc_d/deno.json" "$vc_d/deno.jsonc"; do
    [ -f "$vc_x" ] || continue
    if vc_has '\$fresh/|@fresh/|/fresh@|"fresh"' "$vc_x" ||
      { [ -f "$vc_d/fresh.config.ts" ] && { [ -f "$vc_d/dev.ts" ] || [ -f "$vc_d/main.ts" ] || [ -d "$vc_d/routes" ]; }; }; then
      for vc_s in start dev preview; do
        if vc_has "\"$vc_s\"[[:space:]]*:" "$vc_x"; then
          vc_kind=deno-fresh vc_task=$vc_s
          return 0
        fi
      done
    fi
  done
  if vc_has '\$fresh/|@fresh/|/fresh@' "$vc_d/dev.ts" || vc_has '\$fresh/|@fresh/|/fresh@' "$vc_d/main.ts"; then
    vc_kind=deno-fresh vc_task=start
    return 0
  fi
  vc_own_source ts js
  if vc_first_match 'Deno\.(serve|listen)' "$vc_c" "$vc_d/main.ts" "$vc_d/main.js" "$vc_d/server.ts" "$vc_d/server.js" \
    "$vc_d/app.ts" "$vc_d/app.js" "$vc_d/src/main.ts" "$vc_d/src/main.js" "$vc_d/src/server.ts" "$vc_d/src/server.js" \
    "$vc_d/src/app.ts" "$vc_d/src/app.js"; then
    vc_kind=deno-server
    for vc_x in "$vc_d/deno.json" "$vc_d/deno.jsonc"; do
      for vc_s in dev start serve; do
        if [ -z "$vc_task" ] && vc_has "\"$vc_s\"[[:space:]]*:[[:space:]]*\"[^\"]*deno (run|serve)" "$vc_x"; then vc_task=$vc_s; fi
      done
    done
    return 0
  fi
  vc_own_source py
  if vc_first_match '^[[:space:]]*(from|import)[[:space:]]+flask([^[:alnum:]_]|$)|Flask\(' "$vc_c" \
    "$vc_d/main.py" "$vc_d/app.py" "$vc_d/server.py" "$vc_d/application.py" "$vc_d/wsgi.py" \
    "$vc_d/src/main.py" "$vc_d/src/app.py" "$vc_d/src/server.py" "$vc_d/src/application.py" "$vc_d/src/wsgi.py"; then
    vc_kind=flask
    vc_root=${vc_app%/*}
    return 0
  fi
  if vc_has 'gin-gonic/gin|labstack/echo|gofiber/fiber|go-chi/chi|gorilla/mux|connectrpc\.com|bufbuild/connect' "$vc_d/go.mod"; then
    vc_kind=go-server
    return 0
  fi
  vc_own_source go
  if vc_first_match '"net/http"|gin-gonic/gin|labstack/echo|gofiber/fiber|go-chi/chi|gorilla/mux|connectrpc\.com' \
    "$vc_c" "$vc_d/main.go" "$vc_d/cmd/server/main.go" "$vc_d/cmd/api/main.go"; then
    vc_kind=go-server
    return 0
  fi
  case $vc_base in
    *.Rmd)
      if [ -f "$vc_d/package.json" ]; then
        vc_set rmarkdown "$vc_fdir"
        return 0
      fi ;;
  esac
  if [ -f "$vc_d/package.json" ]; then
    vc_package_rules && return 0
    vc_root=$vc_d
    if grep -Eq '"(electron|@electron-forge/cli|electron-builder|electron-vite)"[[:space:]]*:' "$vc_d/package.json" 2>/dev/null &&
      vc_index_root "$vc_d" dist/renderer dist build/renderer build out/renderer out app/renderer app renderer src public; then
      vc_kind=electron-static
      return 0
    fi
  fi
  for vc_x in "$vc_d"/capacitor.config.json "$vc_d"/capacitor.config.ts "$vc_d"/capacitor.config.js \
    "$vc_d"/capacitor.config.mjs "$vc_d"/capacitor.config.cjs; do
    [ -f "$vc_x" ] || continue
    vc_w=$(sed -n "s/.*[\"']\\{0,1\\}webDir[\"']\\{0,1\\}[[:space:]]*:[[:space:]]*[\"']\\([^\"']*\\)[\"'].*/\\1/p" "$vc_x" | head -n 1)
    if { [ -n "$vc_w" ] && vc_index_root "$vc_d" "$vc_w"; } || vc_index_root "$vc_d" www dist build public; then
      vc_kind=capacitor-static
      return 0
    fi
  done
  for vc_x in "$vc_d/src-tauri/tauri.conf.json" "$vc_d/src-tauri/tauri.conf.json5" "$vc_d/src-tauri/Tauri.toml" \
    "$vc_d/tauri.conf.json" "$vc_d/tauri.conf.json5" "$vc_d/Tauri.toml"; do
    [ -f "$vc_x" ] || continue
    vc_w=$(sed -n "s/.*[\"']\\{0,1\\}\\(frontendDist\\|distDir\\)[\"']\\{0,1\\}[[:space:]]*[:=][[:space:]]*[\"']\\([^\"']*\\)[\"'].*/\\2/p" "$vc_x" | head -n 1)
    if { [ -n "$vc_w" ] && vc_index_root "${vc_x%/*}" "$vc_w"; } || vc_index_root "$vc_d" dist build public www; then
      vc_kind=tauri-static
      return 0
    fi
  done
  vc_own_source ts js mjs cjs
  if vc_first_match 'Bun\.serve' "$vc_c" \
    "$vc_d/server.ts" "$vc_d/server.js" "$vc_d/server.mjs" "$vc_d/server.cjs" "$vc_d/app.ts" "$vc_d/app.js" "$vc_d/app.mjs" "$vc_d/app.cjs" \
    "$vc_d/index.ts" "$vc_d/index.js" "$vc_d/index.mjs" "$vc_d/index.cjs" "$vc_d/main.ts" "$vc_d/main.js" "$vc_d/main.mjs" "$vc_d/main.cjs" \
    "$vc_d/src/server.ts" "$vc_d/src/server.js" "$vc_d/src/server.mjs" "$vc_d/src/server.cjs" "$vc_d/src/app.ts" "$vc_d/src/app.js" \
    "$vc_d/src/app.mjs" "$vc_d/src/app.cjs" "$vc_d/src/index.ts" "$vc_d/src/index.js" "$vc_d/src/index.mjs" "$vc_d/src/index.cjs" \
    "$vc_d/src/main.ts" "$vc_d/src/main.js" "$vc_d/src/main.mjs" "$vc_d/src/main.cjs"; then
    vc_kind=bun-server
    return 0
  fi
  if [ -f "$vc_d/package.json" ] && vc_index_root "$vc_d" dist build out storybook-static www public .output/public \
    .svelte-kit/output/prerendered/pages _site site; then
    vc_kind=built-static
    return 0
  fi
  if vc_index_root "$vc_d" public docs site _site web www; then vc_kind=static-site; return 0; fi
  vc_php='<[?](php|=)'
  if vc_has "$vc_php" "$vc_d/index.php" || { [ -f "$vc_d/composer.json" ] && vc_has "$vc_php" "$vc_d/public/index.php"; }; then
    vc_kind=php-site
    return 0
  fi
  if [ -f "$vc_d/index.html" ]; then vc_kind=static-site; return 0; fi
  vc_root=$vc_fdir
  vc_app=
  vc_task=
  return 1
}

if [ "$vc_static" != 1 ] && [ "$vc_fdir" != / ]; then
  if ! vc_file_rules; then
    vc_d=$vc_fdir
    while [ -n "$vc_d" ] && [ "$vc_d" != / ]; do
      vc_project_rules "$vc_d" && break
      vc_kind=static
      vc_root=$vc_fdir
      vc_d=${vc_d%/*}
    done
  fi
fi
if [ "$vc_kind" = static ] && [ "$vc_static" != 1 ]; then
  case $vc_base in
    *.qmd | *.QMD) vc_set quarto "$vc_fdir"; vc_target=$vc_file ;;
    *.Rmd) vc_set rmarkdown "$vc_fdir" ;;
  esac
fi

case $vc_file in
  "$vc_root"/*) vc_rel=${vc_file#"$vc_root"/} ;;
  *) vc_rel=$vc_base ;;
esac
vc_lrel=$(printf '%s' "$vc_rel" | tr 'A-Z' 'a-z')

# Files that are sources or configuration, not pages: served as they are
# they would only show their text.
vc_is_project_source() {
  case $vc_lbase in
    package.json | composer.json | gemfile | config.ru | mix.exs) return 0 ;;
    *.md | *.markdown | *.mdx | *.rst) return 0 ;;
    mkdocs.yml | mkdocs.yaml | _quarto.yml | _quarto.yaml | book.toml | _toc.yml | _toc.yaml | _config.yml | _config.yaml) return 0 ;;
    _bookdown.yml | _bookdown.yaml | _output.yml | _output.yaml | zola.toml | config.toml | config.yaml | config.yml) return 0 ;;
    config.json | hugo.toml | hugo.yaml | hugo.json | observablehq.config.* | deno.json | deno.jsonc | app.json) return 0 ;;
    ionic.config.json | capacitor.config.* | tauri.conf.json | tauri.conf.json5 | tauri.toml) return 0 ;;
    pyproject.toml | setup.py | setup.cfg | requirements*.txt | pipfile | pipfile.lock | poetry.lock | tox.ini) return 0 ;;
    *.js | *.mjs | *.cjs | *.jsx | *.ts | *.mts | *.cts | *.tsx | *.vue | *.svelte | *.astro) return 0 ;;
    *.css | *.scss | *.sass | *.less | *.styl | *.stylus | *.pcss | *.postcss) return 0 ;;
    vite.config.* | next.config.* | nuxt.config.* | astro.config.* | svelte.config.* | vue.config.*) return 0 ;;
    gatsby-config.* | gatsby-node.* | gatsby-browser.* | gatsby-ssr.* | docusaurus.config.* | rsbuild.config.*) return 0 ;;
    webpack.config.* | electron.vite.config.* | electron-builder.* | forge.config.* | .umirc* | angular.json) return 0 ;;
  esac
  return 1
}
vc_is_program_source() {
  case $vc_lbase in
    *.py | *.pyw | *.pyi | *.sql) return 0 ;;
    *.rb | *.erb | *.haml | *.slim | *.rake | *.gemspec | rakefile | gemfile.lock) return 0 ;;
    *.ex | *.exs | *.eex | *.heex | *.leex) return 0 ;;
    *.cs | *.csproj | *.cshtml | *.razor | *.sln | *.fs | *.fsproj) return 0 ;;
    *.java | *.kt | *.kts | *.scala | *.sc | *.groovy | *.gradle | pom.xml | build.sbt | gradlew | mvnw) return 0 ;;
    *.dart | pubspec.yaml | pubspec.lock) return 0 ;;
    *.rs | cargo.toml | cargo.lock | trunk.toml | trunk.yaml | trunk.yml) return 0 ;;
    *.go | go.mod | go.sum) return 0 ;;
    *.r | *.rmd | *.rproj) return 0 ;;
    *.gv | *.dot | *.drawio | *.dio | *.drawio.xml | *.excalidraw) return 0 ;;
    *.geojson | *.topojson | *.kml | *.gpx | *.osm) return 0 ;;
    *.xlsx | *.xlsm | *.xltx | *.docx | *.docm | *.dotx | *.pptx | *.pptm | *.potx) return 0 ;;
    *.odt | *.ott | *.ods | *.ots | *.odp | *.otp | *.odg | *.otg | *.odf | *.epub) return 0 ;;
    *.svgz | *.svg.gz | *.mhtml | *.mht | *.webarchive | *.cbz | *.cbt) return 0 ;;
  esac
  return 1
}
case $vc_kind in
  static)
    if vc_is_project_source || vc_is_program_source; then vc_fail not-web; fi
    case $vc_lbase in
      *.php | *.phtml) vc_fail not-web ;;
    esac ;;
  static-site)
    if vc_is_program_source; then vc_fail not-web; fi ;;
  php-site)
    case $vc_lbase in
      *.sql | *.py) vc_fail not-web ;;
    esac ;;
  flutter-web)
    case $vc_lbase in
      *.dart | pubspec.yaml) vc_fail not-web ;;
    esac ;;
esac

vc_is_front_source() {
  case $vc_lrel in
    *.js | *.mjs | *.cjs | *.jsx | *.ts | *.mts | *.cts | *.tsx | *.vue | *.svelte | *.astro) return 0 ;;
    *.css | *.scss | *.sass | *.less | *.styl | *.pcss | *.md | *.markdown | *.mdx) return 0 ;;
  esac
  return 1
}
case $vc_kind in
  next | react-scripts)
    case $vc_rel in
      public/*) vc_path=/${vc_rel#public/} ;;
      *) vc_path=/ ;;
    esac ;;
  static-site)
    if vc_is_front_source || [ -z "$vc_rel" ] || [ "$vc_rel" = index.html ]; then vc_path=/; else vc_path=/$vc_rel; fi ;;
  php-site)
    case $vc_lrel in
      *.php | *.phtml) vc_path=/ ;;
      *) if vc_is_front_source || [ -z "$vc_rel" ]; then vc_path=/; else vc_path=/$vc_rel; fi ;;
    esac
    [ "$vc_rel" = index.php ] && vc_path=/ ;;
  laravel) vc_path=/ ;;
  rails)
    case $vc_rel in
      public/*) vc_path=/${vc_rel#public/} ;;
      *) vc_path=/ ;;
    esac ;;
  plumber) vc_path=/__docs__/ ;;
  static | built-static | electron-static | capacitor-static | tauri-static)
    if [ -z "$vc_rel" ] || [ "$vc_rel" = index.html ]; then vc_path=/; else vc_path=/$vc_rel; fi ;;
  *) vc_path=/ ;;
esac

cd "$vc_root" 2>/dev/null || vc_fail cd

# Logs and rendered pages live in a private folder of this user: a folder of
# another user, a wider mode or a symbolic link is never reused.
vc_tmp_parent=${TMPDIR:-/tmp}
vc_uid=$(id -u 2>/dev/null)
case $vc_uid in
  '' | *[!0-9]*) vc_fail start ;;
esac
vc_tmp=
for vc_x in "$vc_tmp_parent"/vessalink-preview-"$vc_uid"-*; do
  if [ -d "$vc_x" ] && [ ! -L "$vc_x" ] && [ -O "$vc_x" ]; then
    case $(ls -ld "$vc_x" 2>/dev/null) in
      drwx------*) vc_tmp=$vc_x; break ;;
    esac
  fi
done
if [ -z "$vc_tmp" ]; then
  vc_tmp=$(mktemp -d "$vc_tmp_parent/vessalink-preview-$vc_uid-XXXXXX" 2>/dev/null) || vc_fail start
  [ -d "$vc_tmp" ] || vc_fail start
fi
vc_log=$vc_tmp/vessalink-web-preview-$vc_port-$vc_kind.log
: >"$vc_log" 2>/dev/null || vc_fail start

vc_py=
if command -v python3 >/dev/null 2>&1; then
  vc_py=python3
elif command -v python >/dev/null 2>&1; then
  vc_py=python
fi
vc_need_python() { [ -n "$vc_py" ] || vc_fail python; }
vc_need() {
  for vc_t in "$@"; do
    command -v "$vc_t" >/dev/null 2>&1 || vc_fail tool "$vc_log"
  done
}

vc_pm=
if [ -f pnpm-lock.yaml ] && command -v pnpm >/dev/null 2>&1; then
  vc_pm=pnpm
elif { [ -f bun.lockb ] || [ -f bun.lock ]; } && command -v bun >/dev/null 2>&1; then
  vc_pm=bun
elif [ -f yarn.lock ] && command -v yarn >/dev/null 2>&1; then
  vc_pm=yarn
elif command -v npm >/dev/null 2>&1; then
  vc_pm=npm
fi

# The server is this shell's child until the script ends, so the shell
# reaps it if it dies within the first second and `kill -0` tells the truth.
vc_launch() {
  nohup "$@" >>"$vc_log" 2>&1 </dev/null &
  vc_pid=$!
}
vc_run_script() {
  vc_s=$1
  shift
  case $vc_pm in
    '') vc_fail node ;;
    yarn) vc_launch yarn run "$vc_s" "$@" ;;
    *) vc_launch "$vc_pm" run "$vc_s" -- "$@" ;;
  esac
}
vc_own() { [ -x "node_modules/.bin/$1" ]; }
vc_export_host() {
  HOST=127.0.0.1
  HOSTNAME=127.0.0.1
  PORT=$vc_port
  export HOST HOSTNAME PORT
}
vc_static_server() {
  vc_need_python
  vc_serve_dir=$1
  cd "$vc_serve_dir" 2>/dev/null || vc_fail start "$vc_log"
  vc_launch "$vc_py" -m http.server "$vc_port" --bind 127.0.0.1
}
vc_fresh_dir() {
  vc_out=$vc_tmp/vessalink-$1-preview-$vc_port
  rm -rf "$vc_out" 2>/dev/null
  mkdir "$vc_out" 2>/dev/null || vc_fail start "$vc_log"
}
# Links one vendor library into the page's folder; a missing one is
# uploaded by the application, which then starts again.
vc_vendor() {
  vc_v_kind=$1
  vc_v_digest=$2
  vc_v_file=$3
  vc_v_path=$vc_vendor_root/$vc_v_digest/$vc_v_file
  { [ -n "$vc_v_digest" ] && [ -f "$vc_v_path" ]; } || vc_fail "vendor-$vc_v_kind"
  mkdir -p "$vc_out/vendor" 2>/dev/null || vc_fail start "$vc_log"
  ln -s "$vc_v_path" "$vc_out/vendor/$vc_v_file" 2>/dev/null || vc_fail start "$vc_log"
}
vc_renderers='<renderer-program>'
vc_render() {
  vc_need_python
  if [ -z "$vc_renderers" ]; then
    printf '%s\n' "no page renderers in this build" >>"$vc_log"
    vc_fail start "$vc_log"
  fi
  printf '%s' "$vc_renderers" |
    "$vc_py" -c 'import sys,zlib,base64;exec(compile(zlib.decompress(base64.b64decode(sys.stdin.read())),"preview-renderers","exec"))' \
      "$@" >>"$vc_log" 2>&1
  vc_status=$?
  [ "$vc_status" -eq 3 ] && vc_fail not-web
  [ "$vc_status" -eq 0 ] || vc_fail start "$vc_log"
}
vc_token() {
  vc_tok=$(openssl rand -hex 16 2>/dev/null)
  case $vc_tok in
    '' | *[!0-9a-f]*) vc_tok= ;;
  esac
  if [ "${#vc_tok}" -ne 32 ]; then
    vc_tok=$(uuidgen 2>/dev/null | tr -d '-' | tr 'A-F' 'a-f')
    case $vc_tok in
      '' | *[!0-9a-f]*) vc_tok= ;;
    esac
  fi
  if [ "${#vc_tok}" -ne 32 ]; then
    vc_tok=$(od -An -N16 -tx1 /dev/urandom 2>/dev/null | tr -d ' \n')
  fi
  case $vc_tok in
    '' | *[!0-9a-f]*) vc_fail start "$vc_log" ;;
  esac
  [ "${#vc_tok}" -eq 32 ] || vc_fail start "$vc_log"
}
vc_python_module() { [ -n "$vc_py" ] && "$vc_py" -c "import $1" >/dev/null 2>&1; }
vc_maven() { if [ -x ./mvnw ]; then vc_tool=./mvnw; else vc_need mvn; vc_tool=mvn; fi; }
vc_gradle() { if [ -x ./gradlew ]; then vc_tool=./gradlew; else vc_need gradle; vc_tool=gradle; fi; }
vc_docs_dir() { if [ -d "docs/.$1" ]; then vc_docs=docs; else vc_docs=.; fi; }

# Runs the found application file with host and port forced, for the
# libraries whose own run call picks them.
vc_dash_wrapper='import sys,runpy
f=sys.argv[1];p=int(sys.argv[2]);sys.argv=[f]
g=runpy.run_path(f,run_name="vessalink_preview")
import dash
a=[v for v in g.values() if isinstance(v,dash.Dash)]
a or sys.exit("no Dash app found")
a[0].run(host="127.0.0.1",port=p,debug=False)'
vc_nicegui_wrapper='import sys,runpy
f=sys.argv[1];p=int(sys.argv[2]);sys.argv=[f]
from nicegui import ui
o=ui.run;s=[]
def r(*a,**k): s.append(1);k.update(host="127.0.0.1",port=p,reload=False,show=False,native=False);return o(*a,**k)
ui.run=r
runpy.run_path(f,run_name="__main__")
s or o(host="127.0.0.1",port=p,reload=False,show=False,native=False)'

vc_hp=127.0.0.1
vc_pid=
case $vc_kind in
  static | static-site | electron-static | capacitor-static | tauri-static | built-static)
    vc_static_server . ;;
  openapi)
    vc_need_python
    vc_fresh_dir openapi
    vc_vendor openapi '<vendor-redoc.standalone.js>' redoc.standalone.js
    case $vc_lbase in
      *.json) vc_api_file=spec.json ;;
      *.yml) vc_api_file=spec.yml ;;
      *) vc_api_file=spec.yaml ;;
    esac
    cat "$vc_file" >"$vc_out/$vc_api_file" 2>/dev/null || vc_fail start "$vc_log"
    printf '%s\n' '<!doctype html>' '<html><head><meta charset="utf-8"><title>API docs preview</title>' \
      '<meta name="viewport" content="width=device-width, initial-scale=1"></head>' \
      "<body style=\"margin:0\"><redoc spec-url=\"$vc_api_file\"></redoc>" \
      '<script src="./vendor/redoc.standalone.js"></script></body></html>' >"$vc_out/index.html" || vc_fail start "$vc_log"
    vc_static_server "$vc_out" ;;
  graphviz | drawio | mermaid | excalidraw | map | xlsx | office | odf | epub | svgz | webarchive | comic)
    vc_need_python
    vc_name=$vc_kind
    [ "$vc_kind" = svgz ] && vc_name=svg
    vc_fresh_dir "$vc_name"
    case $vc_kind in
      graphviz)
        vc_vendor graphviz '<vendor-viz.js>' viz.js
        vc_vendor graphviz '<vendor-viz.full.render.js>' viz.full.render.js ;;
      mermaid) vc_vendor mermaid '<vendor-mermaid.min.js>' mermaid.min.js ;;
      drawio) vc_vendor drawio '<vendor-drawio-viewer-static.min.js>' drawio-viewer-static.min.js ;;
    esac
    if [ -n "$vc_fmt" ]; then
      vc_render "$vc_kind" "$vc_file" "$vc_out" "$vc_fmt"
    else
      vc_render "$vc_kind" "$vc_file" "$vc_out"
    fi
    vc_static_server "$vc_out" ;;
  jupyter)
    vc_need jupyter
    vc_token
    if command -v jupyter-lab >/dev/null 2>&1; then
      vc_sub=lab vc_path="/lab/tree/$vc_rel?token=$vc_tok"
    else
      vc_need jupyter-notebook
      vc_sub=notebook vc_path="/notebooks/$vc_rel?token=$vc_tok"
    fi
    vc_launch jupyter "$vc_sub" --no-browser --ip=127.0.0.1 "--port=$vc_port" --port-retries=0 \
      "--ServerApp.token=$vc_tok" --ServerApp.password= "--NotebookApp.token=$vc_tok" --NotebookApp.password= ;;
  quarto)
    vc_need quarto
    vc_launch quarto preview "$vc_target" --host 127.0.0.1 --port "$vc_port" --no-browser ;;
  mkdocs)
    vc_need mkdocs
    vc_launch mkdocs serve -a "127.0.0.1:$vc_port" ;;
  mdbook)
    vc_need mdbook
    vc_launch mdbook serve . -n 127.0.0.1 -p "$vc_port" ;;
  zola)
    vc_need zola
    vc_launch zola serve --interface 127.0.0.1 --port "$vc_port" --base-url 127.0.0.1 ;;
  hugo)
    vc_need hugo
    vc_launch hugo server --bind 127.0.0.1 --port "$vc_port" --baseURL "http://127.0.0.1:$vc_port/" -D ;;
  jupyter-book)
    vc_need jupyter-book
    vc_fresh_dir jupyter-book
    jupyter-book build --path-output "$vc_out" . >>"$vc_log" 2>&1 </dev/null || vc_fail start "$vc_log"
    vc_static_server "$vc_out/_build/html" ;;
  bookdown)
    vc_need Rscript
    vc_fresh_dir bookdown
    vc_index=index.Rmd
    [ -f index.Rmd ] || vc_index=index.rmd
    Rscript -e 'a<-commandArgs(TRUE);bookdown::render_book(a[1],"bookdown::gitbook",output_dir=a[2])' "$vc_index" "$vc_out" \
      >>"$vc_log" 2>&1 </dev/null || vc_fail start "$vc_log"
    vc_static_server "$vc_out" ;;
  sphinx)
    vc_need sphinx-build
    vc_fresh_dir sphinx
    sphinx-build -M html . "$vc_out" >>"$vc_log" 2>&1 </dev/null || vc_fail start "$vc_log"
    vc_static_server "$vc_out/html" ;;
  rmarkdown)
    vc_need Rscript
    vc_fresh_dir rmarkdown
    Rscript -e 'a<-commandArgs(TRUE);rmarkdown::render(a[1],"html_document",output_dir=a[2])' "$vc_file" "$vc_out" \
      >>"$vc_log" 2>&1 </dev/null || vc_fail start "$vc_log"
    vc_page=${vc_base%.*}.html
    [ -f "$vc_out/$vc_page" ] && vc_path=/$vc_page
    vc_static_server "$vc_out" ;;
  jekyll)
    if [ -f Gemfile ] && command -v bundle >/dev/null 2>&1; then
      vc_launch bundle exec jekyll serve --host 127.0.0.1 --port "$vc_port"
    else
      vc_need jekyll
      vc_launch jekyll serve --host 127.0.0.1 --port "$vc_port"
    fi ;;
  django)
    vc_need_python
    vc_launch "$vc_py" manage.py runserver "127.0.0.1:$vc_port" --noreload ;;
  laravel)
    vc_need php
    vc_launch php artisan serve --host=127.0.0.1 "--port=$vc_port" ;;
  rails)
    if [ -x bin/rails ]; then
      vc_launch bin/rails server -b 127.0.0.1 -p "$vc_port"
    elif [ -f Gemfile ] && command -v bundle >/dev/null 2>&1; then
      vc_launch bundle exec rails server -b 127.0.0.1 -p "$vc_port"
    else
      vc_need rails
      vc_launch rails server -b 127.0.0.1 -p "$vc_port"
    fi ;;
  rack-server)
    if [ -n "$vc_rack" ]; then
      if [ -f Gemfile ] && command -v bundle >/dev/null 2>&1; then
        vc_launch bundle exec rackup "$vc_rack" -o 127.0.0.1 -p "$vc_port"
      else
        vc_need rackup
        vc_launch rackup "$vc_rack" -o 127.0.0.1 -p "$vc_port"
      fi
    else
      vc_need ruby
      vc_launch ruby "${vc_app:-app.rb}" -o 127.0.0.1 -p "$vc_port"
    fi ;;
  elixir-server)
    vc_need mix
    MIX_ENV=dev PHX_HOST=127.0.0.1 HOST=127.0.0.1 PORT=$vc_port HTTP_PORT=$vc_port
    export MIX_ENV PHX_HOST HOST PORT HTTP_PORT
    if [ "$vc_task" = phx.server ]; then vc_launch mix phx.server; else vc_launch mix run --no-halt; fi ;;
  dotnet)
    vc_need dotnet
    ASPNETCORE_URLS=http://127.0.0.1:$vc_port DOTNET_CLI_TELEMETRY_OPTOUT=1
    export ASPNETCORE_URLS DOTNET_CLI_TELEMETRY_OPTOUT
    vc_launch dotnet run --project "$vc_proj" ;;
  spring-maven | spring-gradle)
    SERVER_ADDRESS=127.0.0.1 SERVER_PORT=$vc_port
    export SERVER_ADDRESS SERVER_PORT
    if [ "$vc_kind" = spring-maven ]; then
      vc_maven
      vc_launch "$vc_tool" spring-boot:run
    else
      vc_gradle
      vc_launch "$vc_tool" bootRun
    fi ;;
  quarkus-maven)
    vc_maven
    vc_launch "$vc_tool" quarkus:dev -Dquarkus.http.host=127.0.0.1 "-Dquarkus.http.port=$vc_port" ;;
  quarkus-gradle)
    vc_gradle
    vc_launch "$vc_tool" quarkusDev -Dquarkus.http.host=127.0.0.1 "-Dquarkus.http.port=$vc_port" ;;
  ktor-gradle)
    vc_gradle
    vc_export_host
    KTOR_HOST=127.0.0.1 KTOR_PORT=$vc_port
    export KTOR_HOST KTOR_PORT
    vc_launch "$vc_tool" run ;;
  micronaut-maven | micronaut-gradle)
    MICRONAUT_SERVER_HOST=127.0.0.1 MICRONAUT_SERVER_PORT=$vc_port
    export MICRONAUT_SERVER_HOST MICRONAUT_SERVER_PORT
    if [ "$vc_kind" = micronaut-maven ]; then
      vc_maven
      vc_launch "$vc_tool" mn:run -Dmicronaut.server.host=127.0.0.1 "-Dmicronaut.server.port=$vc_port"
    else
      vc_gradle
      vc_launch "$vc_tool" run
    fi ;;
  play-sbt)
    if [ -x ./sbt ]; then vc_tool=./sbt; else vc_need sbt; vc_tool=sbt; fi
    vc_launch "$vc_tool" -Dhttp.address=127.0.0.1 "-Dhttp.port=$vc_port" run ;;
  trunk)
    vc_need trunk
    TRUNK_SERVE_OPEN=false
    export TRUNK_SERVE_OPEN
    vc_launch trunk serve --address 127.0.0.1 --port "$vc_port" ;;
  rust-server | go-server | bun-server)
    vc_export_host
    ADDR=127.0.0.1:$vc_port
    export ADDR
    case $vc_kind in
      rust-server)
        vc_need cargo
        ROCKET_ADDRESS=127.0.0.1 ROCKET_PORT=$vc_port
        export ROCKET_ADDRESS ROCKET_PORT
        vc_launch cargo run ;;
      go-server)
        vc_need go
        HTTP_ADDR=$ADDR
        export HTTP_ADDR
        vc_launch go run . ;;
      bun-server)
        vc_need bun
        HTTP_ADDR=$ADDR
        export HTTP_ADDR
        vc_launch bun run "$vc_app" ;;
    esac ;;
  streamlit)
    vc_need streamlit
    vc_launch streamlit run "$vc_app" --server.headless true --server.address 127.0.0.1 --server.port "$vc_port" ;;
  marimo)
    vc_need marimo
    vc_token
    vc_path="/?access_token=$vc_tok"
    vc_launch marimo run "$vc_app" --headless --host 127.0.0.1 --port "$vc_port" --token --token-password "$vc_tok" ;;
  panel | bokeh)
    vc_need "$vc_kind"
    vc_launch "$vc_kind" serve "$vc_app" --address 127.0.0.1 --port "$vc_port" \
      --allow-websocket-origin '127.0.0.1:*' --allow-websocket-origin 'localhost:*' ;;
  gradio)
    vc_need_python
    GRADIO_SERVER_NAME=127.0.0.1 GRADIO_SERVER_PORT=$vc_port
    export GRADIO_SERVER_NAME GRADIO_SERVER_PORT
    vc_launch "$vc_py" "$vc_app" ;;
  dash)
    vc_need_python
    vc_launch "$vc_py" -c "$vc_dash_wrapper" "$vc_app" "$vc_port" ;;
  nicegui)
    vc_need_python
    vc_launch "$vc_py" -c "$vc_nicegui_wrapper" "$vc_app" "$vc_port" ;;
  chainlit)
    if command -v chainlit >/dev/null 2>&1; then
      vc_launch chainlit run "$vc_app" --host 127.0.0.1 --port "$vc_port" --headless
    else
      vc_need_python
      vc_python_module chainlit || vc_fail tool "$vc_log"
      vc_launch "$vc_py" -m chainlit run "$vc_app" --host 127.0.0.1 --port "$vc_port" --headless
    fi ;;
  shiny)
    vc_need Rscript
    case $vc_app in
      */app.R | */app.r | */ui.R | */ui.r | */server.R | */server.r) vc_shiny=${vc_app%/*} ;;
      *) vc_shiny=$vc_app ;;
    esac
    vc_launch Rscript -e 'a<-commandArgs(TRUE);p<-a[1];if(file_test("-f",p))p<-shiny::shinyAppFile(p);shiny::runApp(p,host="127.0.0.1",port=as.integer(a[2]),launch.browser=FALSE)' \
      "$vc_shiny" "$vc_port" ;;
  plumber)
    vc_need Rscript
    vc_launch Rscript -e 'a<-commandArgs(TRUE);plumber::pr_run(plumber::pr(a[1]),host="127.0.0.1",port=as.integer(a[2]),docs=TRUE)' \
      "$vc_app" "$vc_port" ;;
  fastapi)
    if command -v uvicorn >/dev/null 2>&1; then
      vc_launch uvicorn "$vc_module:app" --host 127.0.0.1 --port "$vc_port"
    else
      vc_need_python
      vc_python_module uvicorn || vc_fail tool "$vc_log"
      vc_launch "$vc_py" -m uvicorn "$vc_module:app" --host 127.0.0.1 --port "$vc_port"
    fi ;;
  flask)
    vc_need_python
    FLASK_APP=${vc_app##*/}
    [ -n "$FLASK_APP" ] || FLASK_APP=app.py
    export FLASK_APP
    vc_launch "$vc_py" -m flask run --host 127.0.0.1 --port "$vc_port" ;;
  flutter-web)
    vc_need flutter
    vc_launch flutter run -d web-server --web-hostname 127.0.0.1 --web-port "$vc_port" ;;
  deno-vite)
    vc_need deno
    vc_launch deno task dev --host 127.0.0.1 --port "$vc_port" ;;
  deno-fresh | deno-server)
    vc_need deno
    vc_export_host
    if [ "$vc_kind" = deno-fresh ]; then
      vc_launch deno task "${vc_task:-start}"
    elif [ -n "$vc_task" ]; then
      vc_launch deno task "$vc_task"
    else
      vc_launch deno run -A "$vc_app"
    fi ;;
  php-site)
    vc_need php
    vc_docroot=.
    [ -f public/index.php ] && vc_docroot=public
    vc_launch php -S "127.0.0.1:$vc_port" -t "$vc_docroot" ;;
  react-scripts)
    HOST=127.0.0.1 PORT=$vc_port BROWSER=none
    export HOST PORT BROWSER
    vc_run_script start ;;
  node-server)
    vc_export_host
    vc_run_script "${vc_task:-start}" ;;
  next)
    if vc_own next; then vc_launch node_modules/.bin/next dev -H "$vc_hp" -p "$vc_port"; else vc_run_script dev -H "$vc_hp" -p "$vc_port"; fi ;;
  vite | svelte)
    if vc_own vite; then vc_launch node_modules/.bin/vite --host "$vc_hp" --port "$vc_port"; else vc_run_script dev --host "$vc_hp" --port "$vc_port"; fi ;;
  astro | nuxt)
    if vc_own "$vc_kind"; then
      vc_launch "node_modules/.bin/$vc_kind" dev --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script dev --host "$vc_hp" --port "$vc_port"
    fi ;;
  remix)
    vc_run_script dev --host "$vc_hp" --port "$vc_port" ;;
  angular)
    if vc_own ng; then vc_launch node_modules/.bin/ng serve --host "$vc_hp" --port "$vc_port"; else vc_run_script start --host "$vc_hp" --port "$vc_port"; fi ;;
  ionic)
    if vc_own ionic; then
      vc_launch node_modules/.bin/ionic serve --host=127.0.0.1 "--port=$vc_port" --no-open
    elif [ -n "$vc_task" ]; then
      vc_run_script "$vc_task" --host "$vc_hp" --port "$vc_port"
    elif command -v ionic >/dev/null 2>&1; then
      vc_launch ionic serve --host=127.0.0.1 "--port=$vc_port" --no-open
    else
      vc_run_script start --host "$vc_hp" --port "$vc_port"
    fi ;;
  umi)
    HOST=127.0.0.1 PORT=$vc_port
    export HOST PORT
    if vc_own max; then
      vc_launch node_modules/.bin/max dev
    elif vc_own umi; then
      vc_launch node_modules/.bin/umi dev
    else
      vc_run_script "${vc_task:-start}"
    fi ;;
  expo)
    if vc_own expo; then
      vc_launch node_modules/.bin/expo start --web --localhost --port "$vc_port"
    else
      vc_run_script "${vc_task:-start}" --web --localhost --port "$vc_port"
    fi ;;
  vue-cli)
    if vc_own vue-cli-service; then
      vc_launch node_modules/.bin/vue-cli-service serve --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script "${vc_task:-serve}" --host "$vc_hp" --port "$vc_port"
    fi ;;
  gatsby)
    if vc_own gatsby; then vc_launch node_modules/.bin/gatsby develop -H "$vc_hp" -p "$vc_port"; else vc_run_script develop -H "$vc_hp" -p "$vc_port"; fi ;;
  docusaurus)
    if vc_own docusaurus; then
      vc_launch node_modules/.bin/docusaurus start --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script start --host "$vc_hp" --port "$vc_port"
    fi ;;
  observable)
    if vc_own observable; then
      vc_launch node_modules/.bin/observable preview --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script dev --host "$vc_hp" --port "$vc_port"
    fi ;;
  vitepress | vuepress)
    if vc_own "$vc_kind"; then
      vc_docs_dir "$vc_kind"
      vc_launch "node_modules/.bin/$vc_kind" dev "$vc_docs" --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script dev --host "$vc_hp" --port "$vc_port"
    fi ;;
  storybook)
    if vc_own storybook; then
      vc_launch node_modules/.bin/storybook dev -h "$vc_hp" -p "$vc_port"
    else
      vc_run_script storybook -h "$vc_hp" -p "$vc_port"
    fi ;;
  eleventy)
    if vc_own eleventy; then
      vc_launch node_modules/.bin/eleventy --serve --host=127.0.0.1 "--port=$vc_port"
    else
      vc_run_script dev --host "$vc_hp" --port "$vc_port"
    fi ;;
  slidev)
    if vc_own slidev; then vc_launch node_modules/.bin/slidev --host "$vc_hp" --port "$vc_port"; else vc_run_script dev --host "$vc_hp" --port "$vc_port"; fi ;;
  rsbuild)
    if vc_own rsbuild; then
      vc_launch node_modules/.bin/rsbuild dev --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script "${vc_task:-dev}" --host "$vc_hp" --port "$vc_port"
    fi ;;
  webpack)
    if vc_own webpack; then
      vc_launch node_modules/.bin/webpack serve --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script "${vc_task:-dev}" --host "$vc_hp" --port "$vc_port"
    fi ;;
  parcel)
    vc_entry=${vc_rel:-index.html}
    if vc_own parcel; then
      vc_launch node_modules/.bin/parcel "$vc_entry" --host "$vc_hp" --port "$vc_port"
    else
      vc_run_script dev "$vc_entry" --host "$vc_hp" --port "$vc_port"
    fi ;;
  *) vc_fail start "$vc_log" ;;
esac

case $vc_pid in
  '' | *[!0-9]*) vc_fail start "$vc_log" ;;
esac
sleep 1
kill -0 "$vc_pid" 2>/dev/null || vc_fail start "$vc_log"

# The watchdog ends the server's tree after the TTL, and ends itself as soon
# as the server is gone, so it never signals a reused pid.
vc_kill_tree() {
  pgrep -P "$1" 2>/dev/null | while read -r vc_child; do vc_kill_tree "$vc_child"; done
  kill "$1" 2>/dev/null
}
(
  trap '' HUP
  vc_waited=0
  while [ "$vc_waited" -lt "$vc_ttl" ]; do
    kill -0 "$vc_pid" 2>/dev/null || exit 0
    sleep 1
    vc_waited=$((vc_waited + 1))
  done
  vc_kill_tree "$vc_pid"
) </dev/null >/dev/null 2>&1 &

printf 'VCOK<0>%s<0>%s<0>%s<0>%s<0>%s<0>' "$vc_port" "$vc_pid" "$vc_kind" "$vc_path" "$vc_log"
