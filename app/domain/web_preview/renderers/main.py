RENDERERS = {
    'graphviz': render_graphviz, 'mermaid': render_mermaid, 'drawio': render_drawio, 'excalidraw': render_excalidraw,
    'map': render_map, 'xlsx': render_xlsx, 'office': render_office, 'odf': render_odf, 'epub': render_epub,
    'svgz': render_svgz, 'webarchive': render_webarchive, 'comic': render_comic,
}
# What the status-3 renderers call the file in their unsupported line.
UNSUPPORTED_WHAT = {'xlsx': 'xlsx', 'office': 'office document', 'odf': 'opendocument', 'epub': 'epub',
                    'svgz': 'svgz', 'webarchive': 'web archive', 'comic': 'comic archive'}
# A malformed file is an unusable document, not a failure of the renderer.
PARSE_ERRORS = (ET.ParseError, zipfile.BadZipFile, tarfile.TarError, zlib.error, EOFError, ValueError,
                NotImplementedError)


def main(argv):
    global OUT
    if len(argv) < 3 or argv[0] not in RENDERERS:
        raise SystemExit('usage: python3 - <%s> <file> <outdir> [format]' % '|'.join(sorted(RENDERERS)))
    name, path, OUT = argv[0], argv[1], os.path.realpath(argv[2])
    try:
        RENDERERS[name](path, argv[3] if len(argv) > 3 else '')
    except Unsupported as e:
        what, reason = e.what, e.reason
    except PARSE_ERRORS as e:
        if name not in UNSUPPORTED_WHAT:
            raise
        what, reason = UNSUPPORTED_WHAT[name], str(e) or type(e).__name__
    else:
        return 0
    # One line, so the log shows the reason where the script looks for it.
    sys.stderr.write('unsupported %s: %s\n' % (what, ' '.join(str(reason).split())))
    return 3


sys.exit(main(sys.argv[1:]))
