COMIC_IMAGE_EXTENSIONS = ('.jpg', '.jpeg', '.png', '.webp', '.gif', '.avif', '.svg')


def _comic_order(name):
    # Digit runs compare as numbers: 2.png before 10.png.
    return [int(part) if i % 2 else part.lower() for i, part in enumerate(re.split(r'(\d+)', name))], name


def _comic_page_name(name):
    if not name or name.startswith('/'):
        return False
    parts = name.split('/')
    return not any(p in ('', '.', '..', '__MACOSX', '.DS_Store') for p in parts) and name.lower().endswith(COMIC_IMAGE_EXTENSIONS)


def render_comic(path, fmt):
    if fmt not in ('zip', 'tar'):
        raise Unsupported('comic archive', 'unsupported format')
    archive = Archive(path, 'comic archive', fmt)
    names = sorted((n for n in archive.names() if _comic_page_name(n)), key=_comic_order)[:500]
    if not names:
        raise Unsupported('comic archive', 'no image pages')
    targets = ['pages/%04d-%s' % (n, re.sub(r'[^A-Za-z0-9._-]', '_', posixpath.basename(name)))
               for n, name in enumerate(names, 1)]
    for name, target in sorted(zip(names, targets), key=lambda pair: archive.position(pair[0])):
        write_out(target, archive.read(name))
    links, figures = [], []
    for number, (name, target) in enumerate(zip(names, targets), 1):
        links.append('<a href="#page-%d">%d</a>' % (number, number))
        figures.append('<figure id="page-%d"><img src="%s" loading="lazy" alt="%s"><figcaption>%s</figcaption></figure>'
                       % (number, esc(target), esc(name), esc('%d. %s' % (number, name))))
    title = os.path.basename(path)
    header = ('<header><h1>' + esc(title) + '</h1>' + meta_line('Comic archive preview - Pages shown: %d' % len(names)) +
              '<nav>' + ' '.join(links) + '</nav></header>')
    style = ('header{position:sticky;top:0;background:var(--bg);padding:8px 0;border-bottom:1px solid var(--line);z-index:1}'
             'header h1{font-size:18px;margin:0}nav a{margin-right:6px}figure{margin:24px 0;text-align:center}'
             'figure img{max-width:100%;height:auto}figcaption{color:var(--muted);font-size:13px}')
    write_page(page('Comic archive preview', header + ''.join(figures), style=style))
