SVGZ_MAX_BYTES = 32 << 20


def render_svgz(path, fmt):
    try:
        with gzip.open(path, 'rb') as f:
            data = f.read(SVGZ_MAX_BYTES + 1)
    except (OSError, EOFError, zlib.error) as e:
        raise Unsupported('svgz', str(e))
    if len(data) > SVGZ_MAX_BYTES:
        raise Unsupported('svgz', 'too large')
    if b'<svg' not in data[:65536].lower():
        raise Unsupported('svgz', 'not an svg document')
    write_out('image.svg', data)
    body = (meta_line('SVG preview - ' + os.path.basename(path)) +
            '<div class="board"><img src="image.svg" alt="' + esc(os.path.basename(path)) + '"></div>')
    style = ('.board{display:flex;justify-content:center;padding:24px;border-radius:8px;'
             'background:repeating-conic-gradient(#ccc 0 25%,#fff 0 50%) 0 0/20px 20px}.board img{max-width:100%}')
    write_page(page('SVG preview', body, style=style))
