def _map_number(value):
    if isinstance(value, bool):
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


def _map_pairs(positions):
    pairs = []
    for p in positions if isinstance(positions, (list, tuple)) else []:
        if isinstance(p, (list, tuple)) and len(p) >= 2:
            lon, lat = _map_number(p[0]), _map_number(p[1])
            if lon is not None and lat is not None:
                pairs.append((lon, lat))
    return pairs


def _map_label(properties):
    if isinstance(properties, dict):
        for key in ('name', 'title', 'id', 'label'):
            value = properties.get(key)
            if isinstance(value, (str, int, float)) and not isinstance(value, bool):
                return str(value)
    return ''


def _map_geometry(kind, coords, label, shapes, line_of=None):
    # line_of turns a geometry's parts into positions: TopoJSON joins arcs.
    line_of = line_of or (lambda part: part)
    if not isinstance(coords, list):
        return
    if kind == 'Point':
        shapes.append(('point', _map_pairs([coords]), label))
    elif kind == 'MultiPoint':
        shapes.append(('point', _map_pairs(coords), label))
    elif kind == 'LineString':
        shapes.append(('line', _map_pairs(line_of(coords)), label))
    elif kind in ('MultiLineString', 'Polygon'):
        shape = 'line' if kind == 'MultiLineString' else 'polygon'
        shapes.extend((shape, _map_pairs(line_of(part)), label) for part in coords if isinstance(part, list))
    elif kind == 'MultiPolygon':
        for polygon in coords:
            if isinstance(polygon, list):
                _map_geometry('Polygon', polygon, label, shapes, line_of)


def _map_geojson(node, label, shapes, depth=0):
    if not isinstance(node, dict) or depth > 64:
        return
    kind = node.get('type')
    if kind == 'FeatureCollection':
        for feature in node.get('features') or []:
            _map_geojson(feature, label, shapes, depth + 1)
    elif kind == 'Feature':
        _map_geojson(node.get('geometry'), _map_label(node.get('properties')), shapes, depth + 1)
    elif kind == 'GeometryCollection':
        for geometry in node.get('geometries') or []:
            _map_geojson(geometry, label, shapes, depth + 1)
    else:
        _map_geometry(kind, node.get('coordinates'), label, shapes)


def _map_topojson(topology, shapes):
    transform = topology.get('transform')
    transform = transform if isinstance(transform, dict) else None
    scale = (_map_pairs([transform.get('scale')]) or [(1.0, 1.0)])[0] if transform else None
    shift = (_map_pairs([transform.get('translate')]) or [(0.0, 0.0)])[0] if transform else None
    arcs = []
    for arc in topology.get('arcs') or []:
        points, x, y = [], 0.0, 0.0
        for p in _map_pairs(arc):
            if transform:
                x, y = x + p[0], y + p[1]
                points.append([x * scale[0] + shift[0], y * scale[1] + shift[1]])
            else:
                points.append(list(p))
        arcs.append(points)

    def line_of(indexes):
        joined = []
        for index in indexes if isinstance(indexes, list) else []:
            if not isinstance(index, int) or not -len(arcs) <= index < len(arcs):
                continue
            arc = arcs[index] if index >= 0 else arcs[-index - 1][::-1]
            joined.extend(arc[1:] if joined else arc)
        return joined

    def point_of(p):
        pairs = _map_pairs([p])
        if not pairs or not transform:
            return p
        return [pairs[0][0] * scale[0] + shift[0], pairs[0][1] * scale[1] + shift[1]]

    def walk(node, depth):
        if not isinstance(node, dict) or depth > 64:
            return
        kind, label = node.get('type'), _map_label(node.get('properties'))
        if kind == 'GeometryCollection':
            for child in node.get('geometries') or []:
                walk(child, depth + 1)
        elif kind in ('Point', 'MultiPoint'):
            coords = node.get('coordinates')
            coords = point_of(coords) if kind == 'Point' else [point_of(p) for p in coords or []]
            _map_geometry(kind, coords, label, shapes)
        else:
            _map_geometry(kind, node.get('arcs'), label, shapes, line_of)

    objects = topology.get('objects')
    for node in objects.values() if isinstance(objects, dict) else []:
        walk(node, 0)


def _map_kml_pairs(text):
    return _map_pairs([item.split(',') for item in (text or '').split()])


def _map_kml(el, inside, label, shapes):
    name = next((c.text.strip() for c in el if local(c.tag) == 'name' and (c.text or '').strip()), '')
    label = label or name
    tag = local(el.tag)
    if tag == 'coordinates':
        kind = 'point' if 'Point' in inside else 'polygon' if inside & {'Polygon', 'LinearRing'} else 'line'
        shapes.append((kind, _map_kml_pairs(el.text), label))
    for child in el:
        _map_kml(child, inside | {tag}, label, shapes)


def _map_xml_point(el):
    return _map_pairs([[attr(el, 'lon'), attr(el, 'lat')]])


def _map_child_text(el, name):
    return next((c.text.strip() for c in el if local(c.tag) == name and c.text), '')


def _map_gpx(root, shapes):
    for el in root.iter():
        tag = local(el.tag)
        if tag in ('wpt', 'rtept'):
            shapes.append(('point', _map_xml_point(el), _map_child_text(el, 'name')))
        if tag in ('trkseg', 'rte'):
            points = [p for c in el if local(c.tag) in ('trkpt', 'rtept') for p in _map_xml_point(c)]
            shapes.append(('line', points, _map_child_text(el, 'name')))


def _map_osm(root, shapes):
    nodes, ways = {}, []
    for el in root:
        tag = local(el.tag)
        if tag == 'node':
            nodes[attr(el, 'id')] = el
        elif tag == 'way':
            ways.append(el)

    def name_of(el):
        return next((attr(t, 'v', '') for t in el if local(t.tag) == 'tag' and attr(t, 'k') == 'name'), '')

    for way in ways:
        refs = [attr(nd, 'ref') for nd in way if local(nd.tag) == 'nd']
        points = [p for ref in refs if ref in nodes for p in _map_xml_point(nodes[ref])]
        closed = len(refs) > 3 and refs[0] == refs[-1]
        shapes.append(('polygon' if closed else 'line', points, name_of(way)))
    if not ways:
        for node in list(nodes.values())[:2000]:
            shapes.append(('point', _map_xml_point(node), name_of(node)))


def render_map(path, fmt):
    shapes = []
    if fmt in ('geojson', 'topojson'):
        data = json.loads(read_text(path))
        if not isinstance(data, dict):
            data = {}
        if fmt == 'geojson':
            _map_geojson(data, '', shapes)
        else:
            _map_topojson(data, shapes)
    else:
        with open(path, 'rb') as f:
            root = parse_xml(f.read())
        if fmt == 'kml':
            _map_kml(root, frozenset(), '', shapes)
        elif fmt == 'gpx':
            _map_gpx(root, shapes)
        elif fmt == 'osm':
            _map_osm(root, shapes)
        else:
            raise ValueError('unknown map format ' + fmt)
    shapes = [s for s in shapes if s[1]]
    if not shapes:
        shapes = [('point', [(0.0, 0.0)], 'No coordinates')]
    lons = [p[0] for s in shapes for p in s[1]]
    lats = [p[1] for s in shapes for p in s[1]]
    west, east, south, north = min(lons), max(lons), min(lats), max(lats)
    if east == west:
        west, east = west - 0.01, east + 0.01
    if north == south:
        south, north = south - 0.01, north + 0.01
    width, height, margin = 1200, 760, 48

    def xy(p):
        return '%.2f,%.2f' % (margin + (p[0] - west) / (east - west) * (width - 2 * margin),
                              margin + (north - p[1]) / (north - south) * (height - 2 * margin))

    step_x, step_y = (width - 2 * margin) / 4, (height - 2 * margin) / 4
    grid = ''.join('<line x1="%g" y1="%g" x2="%g" y2="%g"/><line x1="%g" y1="%g" x2="%g" y2="%g"/>' % (
        margin + i * step_x, margin, margin + i * step_x, height - margin,
        margin, margin + i * step_y, width - margin, margin + i * step_y) for i in range(5))
    drawn = []
    for kind, points, label in shapes[:1600]:
        tip = '<title>' + esc(label) + '</title>' if label else ''
        if kind == 'polygon' and len(points) >= 3:
            drawn.append('<polygon class="area" points="%s">%s</polygon>' % (' '.join(map(xy, points)), tip))
        elif kind == 'line' and len(points) >= 2:
            drawn.append('<polyline class="path" points="%s">%s</polyline>' % (' '.join(map(xy, points)), tip))
        else:
            drawn.extend('<circle class="dot" cx="%s" cy="%s" r="5">%s</circle>' % (tuple(xy(p).split(',')) + (tip,))
                         for p in points[:200])
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" style="width:100%%;height:auto">'
           '<rect class="sea" width="%d" height="%d"/><g class="grid">%s</g>%s</svg>'
           % (width, height, width, height, grid, ''.join(drawn)))
    meta = '%s map preview - %d shapes - bounds %.6g,%.6g to %.6g,%.6g' % (
        fmt.upper(), len(shapes), west, south, east, north)
    style = ('.sea{fill:var(--panel)}.grid line{stroke:var(--line);stroke-width:1}'
             '.area{fill:#0b57d033;stroke:#0b57d0;stroke-width:2}.path{fill:none;stroke:#d93025;stroke-width:3;'
             'stroke-linecap:round;stroke-linejoin:round}.dot{fill:#188038;stroke:#fff;stroke-width:1.5}')
    write_page(page('Map data preview', meta_line(meta) + svg, style=style))
