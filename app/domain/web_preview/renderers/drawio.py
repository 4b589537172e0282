DRAWIO_POLICY = ("default-src 'self' data: blob:; connect-src 'self'; img-src 'self' data: blob:; "
                 "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
                 "font-src 'self' data:; form-action 'none'")


def render_drawio(path, fmt):
    config = json.dumps({'highlight': '#0b57d0', 'nav': True, 'resize': True,
                         'toolbar': 'zoom layers tags lightbox', 'xml': read_text(path)}, separators=(',', ':'))
    # The viewer would fetch its assets from its own site; everything comes from ./vendor/ here.
    paths = ''.join('window.%s="./vendor/";' % name for name in
                    ('PROXY_URL', 'STYLE_PATH', 'SHAPES_PATH', 'STENCIL_PATH', 'DRAW_MATH_URL', 'IMAGE_PATH', 'mxBasePath'))
    body = ('<div class="mxgraph" style="max-width:100%" data-mxgraph="' + esc(config) + '"></div>'
            '<script>' + paths + 'window.mxImageBasePath="./vendor/";'
            'window.DRAWIO_BASE_URL=location.origin;window.DRAWIO_LIGHTBOX_URL=location.origin;</script>'
            '<script src="./vendor/drawio-viewer-static.min.js"></script>')
    head = '<meta http-equiv="Content-Security-Policy" content="' + esc(DRAWIO_POLICY) + '">'
    write_page(page('draw.io preview', body, head=head))
