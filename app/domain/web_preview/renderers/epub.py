EPUB_PAGE_TYPES = ('application/xhtml+xml', 'text/html')
EPUB_PAGE_EXTENSIONS = ('.xhtml', '.html', '.htm')


def _epub_package(book):
    if 'META-INF/container.xml' in book:
        for rootfile in find_all(book.xml('META-INF/container.xml'), 'rootfile'):
            name = safe_member(unquote(rootfile.get('full-path') or ''))
            if name and name in book:
                return name
    return next((n for n in book.names() if n.lower().endswith('.opf')), None)


def _epub_chapters(book, package_name):
    package = book.xml(package_name)
    title = next((t.text.strip() for t in find_all(package, 'title') if (t.text or '').strip()), 'EPUB')
    base = posixpath.dirname(package_name)
    items = {item.get('id'): item for item in find_all(package, 'item')}
    chapters = []
    for ref in find_all(package, 'itemref'):
        item = items.get(ref.get('idref'))
        if item is None:
            continue
        href = urlsplit(item.get('href') or '').path
        name = safe_member(posixpath.join(base, unquote(href)))
        if name is None:
            raise Unsupported('epub', 'unsafe href')
        is_page = (item.get('media-type') or '').lower() in EPUB_PAGE_TYPES or name.lower().endswith(EPUB_PAGE_EXTENSIONS)
        if is_page and name in book and name not in chapters:
            chapters.append(name)
    if not chapters:
        for name in book.names():
            stem = posixpath.splitext(posixpath.basename(name))[0].lower()
            if name.lower().endswith(EPUB_PAGE_EXTENSIONS) and stem not in ('nav', 'toc') and safe_member(name) == name:
                chapters.append(name)
    return title, chapters[:50]


def render_epub(path, fmt):
    book = Archive(path, 'epub')
    package_name = _epub_package(book)
    if package_name is None:
        raise Unsupported('epub', 'missing package document')
    title, chapters = _epub_chapters(book, package_name)
    if not chapters:
        raise Unsupported('epub', 'missing reading order')
    for name in book.names():
        member = safe_member(name)
        if member:
            try:
                write_out('book/' + member, book.read(name))
            except (FileExistsError, NotADirectoryError):
                # "a" and "./a", or a file "a" and "a/b": the first one stays.
                sys.stderr.write('skipped clashing entry ' + name + '\n')
    links, sections = [], []
    for number, name in enumerate(chapters, 1):
        label = '%d. %s' % (number, posixpath.basename(name))
        links.append('<li><a href="#chapter-%d">%s</a></li>' % (number, esc(label)))
        sections.append('<section id="chapter-%d"><h2>%s</h2><iframe src="%s" sandbox="allow-same-origin" '
                        'loading="lazy" title="%s"></iframe></section>'
                        % (number, esc(label), esc('book/' + quote(name)), esc(label)))
    body = ('<h1>' + esc(title) + '</h1>' + meta_line('EPUB preview - %d chapters shown' % len(chapters)) +
            '<nav><ol class="chapters">' + ''.join(links) + '</ol></nav>' + ''.join(sections))
    style = ('.chapters{list-style:none;padding:0;columns:2}iframe{width:100%;height:80vh;border:1px solid var(--line);'
             'border-radius:6px;background:#fff}')
    write_page(page('EPUB preview', body, style=style))
