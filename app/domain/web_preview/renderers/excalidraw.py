def _ex_num(value):
    if isinstance(value, bool):
        return 0.0
    try:
        number = float(value)
    except (TypeError, ValueError):
        return 0.0
    return number if math.isfinite(number) else 0.0


def _ex_colour(value, fallback):
    return value if isinstance(value, str) and value and value != 'transparent' else fallback


def _ex_points(el, x, y):
    points = el.get('points')
    pairs = []
    if isinstance(points, list):
        for p in points:
            if isinstance(p, list) and len(p) >= 2:
                pairs.append((x + _ex_num(p[0]), y + _ex_num(p[1])))
    return pairs or [(x, y), (x + (_ex_num(el.get('width')) or 120), y + (_ex_num(el.get('height')) or 0))]


def _ex_draw(el, kind, x, y, w, h):
    stroke = _ex_colour(el.get('strokeColor'), '#1e1e1e')
    lines = ' stroke="%s" stroke-width="%g"' % (esc(stroke), max(_ex_num(el.get('strokeWidth')) or 2, 1))
    common = lines + ' fill="%s"' % esc(_ex_colour(el.get('backgroundColor'), 'none'))
    if kind == 'rectangle':
        return '<rect x="%g" y="%g" width="%g" height="%g" rx="8"%s/>' % (x, y, w, h, common)
    if kind == 'diamond':
        return '<polygon points="%g,%g %g,%g %g,%g %g,%g"%s/>' % (
            x + w / 2, y, x + w, y + h / 2, x + w / 2, y + h, x, y + h / 2, common)
    if kind == 'ellipse':
        return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g"%s/>' % (x + w / 2, y + h / 2, w / 2, h / 2, common)
    if kind in ('line', 'arrow', 'freedraw'):
        points = ' '.join('%g,%g' % p for p in _ex_points(el, x, y))
        head = ' marker-end="url(#arrow)"' if kind == 'arrow' else ''
        return '<polyline points="%s" fill="none"%s stroke-linecap="round" stroke-linejoin="round"%s/>' % (points, lines, head)
    if kind == 'text':
        size = max(_ex_num(el.get('fontSize')) or 20, 8)
        rows = str(el.get('text') or '').split('\n')
        return ''.join('<text x="%g" y="%g" font-size="%g" fill="%s">%s</text>' % (
            x, y + size * (i + 1), size, esc(stroke), esc(line)) for i, line in enumerate(rows))
    return ''


def render_excalidraw(path, fmt):
    scene = json.loads(read_text(path))
    raw = scene.get('elements') if isinstance(scene, dict) else None
    elements = [e for e in raw if isinstance(e, dict) and not e.get('isDeleted')] if isinstance(raw, list) else []
    bounds, shapes = [], []
    for el in elements:
        kind = el.get('type')
        x, y, w, h = (_ex_num(el.get(k)) for k in ('x', 'y', 'width', 'height'))
        if kind in ('line', 'arrow', 'freedraw'):
            pts = _ex_points(el, x, y)
            bounds.append((min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts), max(p[1] for p in pts)))
        else:
            min_w, min_h = (160, 24) if kind == 'text' else (40, 40)
            bounds.append((x, y, x + max(w, min_w), y + max(h, min_h)))
        shapes.append(_ex_draw(el, kind, x, y, w, h))
    if bounds:
        left, top = min(b[0] for b in bounds) - 48, min(b[1] for b in bounds) - 48
        width = max(max(b[2] for b in bounds) + 48 - left, 320)
        height = max(max(b[3] for b in bounds) + 48 - top, 240)
    else:
        left, top, width, height = 0, 0, 960, 540
    state = scene.get('appState') if isinstance(scene, dict) else None
    background = _ex_colour((state or {}).get('viewBackgroundColor') if isinstance(state, dict) else None, '#ffffff')
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="%g %g %g %g" style="width:100%%;height:auto">'
           '<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8" '
           'orient="auto-start-reverse"><path d="M0,0L10,5L0,10z" fill="context-stroke"/></marker></defs>'
           '<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>%s</svg>'
           % (left, top, width, height, left, top, width, height, esc(background), ''.join(shapes)))
    write_page(page('Excalidraw preview', svg, style='text{font-family:Virgil,"Segoe Print",system-ui,sans-serif}'))
