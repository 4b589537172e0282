WEB_TYPE_EXTENSIONS = (('css', 'css'), ('javascript', 'js'), ('jpeg', 'jpg'), ('jpg', 'jpg'), ('png', 'png'),
                       ('gif', 'gif'), ('webp', 'webp'), ('svg', 'svg'), ('woff2', 'woff2'), ('woff', 'woff'))
WEB_HTML_TYPES = ('text/html', 'application/xhtml+xml')


def _web_mhtml(path):
    with open(path, 'rb') as f:
        message = email.message_from_binary_file(f)
    parts = [p for p in message.walk() if not p.is_multipart()]
    main = next((p for p in parts if p.get_content_type() in WEB_HTML_TYPES and
                 'attachment' not in str(p.get('Content-Disposition', '')).lower()), None)
    main = main or next((p for p in parts if p.get_content_type() == 'text/plain'), None)
    if main is None:
        raise Unsupported('web archive', 'missing main resource')

    def resource(part):
        cid = str(part.get('Content-ID', '')).strip().strip('<>')
        return {'data': part.get_payload(decode=True) or b'', 'type': part.get_content_type(),
                'url': str(part.get('Content-Location', '')).strip(), 'charset': part.get_content_charset(),
                'ids': [cid, 'cid:' + cid] if cid else []}

    base = str(main.get('Content-Location') or message.get('Snapshot-Content-Location') or '').strip()
    return resource(main), [resource(p) for p in parts if p is not main], base


def _web_plist(path):
    try:
        with open(path, 'rb') as f:
            archive = plistlib.load(f)
    except Exception as e:  # plistlib raises several kinds for a bad file
        raise Unsupported('web archive', str(e) or type(e).__name__)
    if not isinstance(archive, dict):
        raise Unsupported('web archive', 'missing resources')
    found = [archive.get('WebMainResource')] + list(archive.get('WebSubresources') or [])
    resources = [{'data': r.get('WebResourceData') or b'', 'type': str(r.get('WebResourceMIMEType') or '').lower(),
                  'url': str(r.get('WebResourceURL') or ''), 'charset': r.get('WebResourceTextEncodingName'), 'ids': []}
                 for r in found if isinstance(r, dict)]
    if not resources:
        raise Unsupported('web archive', 'missing resources')
    main = next((r for r in resources if r['type'] == 'text/html'), resources[0])
    return main, [r for r in resources if r is not main], main['url']


def _web_file_name(index, res):
    location = urlsplit(res['url']).path if res['url'] else ''
    name = re.sub(r'[^A-Za-z0-9._-]', '_', posixpath.basename(unquote(location))) or 'resource'
    if not re.search(r'\.[A-Za-z0-9]{1,8}$', name):
        name += '.' + next((ext for word, ext in WEB_TYPE_EXTENSIONS if word in res['type']), 'bin')
    return '%03d-%s-%s' % (index, hashlib.sha1(res['data']).hexdigest()[:10], name)


def render_webarchive(path, fmt):
    if fmt not in ('mhtml', 'webarchive'):
        raise Unsupported('web archive', 'unsupported format')
    main, others, base = (_web_mhtml if fmt == 'mhtml' else _web_plist)(path)
    links = {}
    for index, res in enumerate(others, 1):
        target = 'resources/' + _web_file_name(index, res)
        write_out(target, res['data'])
        url = res['url']
        for key in ([url, unquote(url), urljoin(base, url) if base else ''] if url else []) + res['ids']:
            if key:
                links.setdefault(key, target)
    text = decode_text(main['data'], main['charset'])
    if main['type'] not in WEB_HTML_TYPES:
        write_page(page('Saved web page preview', '<pre>' + esc(text) + '</pre>'))
        return
    write_page(_web_rewrite(text, links, base))


def _web_lookup(value, links, base):
    raw = value.strip()
    for key in (raw, html.unescape(raw), unquote(html.unescape(raw))):
        if key in links:
            return links[key]
        joined = urljoin(base, key) if base else ''
        if joined in links:
            return links[joined]
    return None


def _web_rewrite(text, links, base):
    # One pass over attributes, url() and the bare keys, so a path written in
    # never gets matched again by a shorter key.
    keys = '|'.join(re.escape(k) for k in sorted(links, key=len, reverse=True))
    pattern = re.compile(r'(\b(?i:src|href|poster|data)\s*=\s*)(["\'])(.*?)\2|((?i:url)\(\s*)(["\']?)([^"\')]*)\5(\s*\))'
                         + ('|' + keys if keys else ''), re.S)

    def replace(match):
        if match.group(1):
            found = _web_lookup(match.group(3), links, base)
            return match.group(1) + match.group(2) + esc(found) + match.group(2) if found else match.group(0)
        if match.group(4):
            found = _web_lookup(match.group(6), links, base)
            return match.group(4) + match.group(5) + found + match.group(5) + match.group(7) if found else match.group(0)
        return links[match.group(0)]

    text = pattern.sub(replace, text) if links else text
    marker = '<meta charset="utf-8"><meta name="vessalink-preview" content="Saved web page preview">'
    head = re.search(r'<head\b[^>]*>', text, re.I)
    return text[:head.end()] + marker + text[head.end():] if head else marker + text
