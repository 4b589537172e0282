def _office_text(el):
    # Paragraph and run properties hold tab stops and other markup, not text.
    parts = []
    for child in el:
        tag = local(child.tag)
        if tag in ('pPr', 'rPr', 'delText', 'instrText'):
            continue
        if tag == 't':
            parts.append(child.text or '')
        elif tag == 'tab':
            parts.append('\t')
        elif tag in ('br', 'cr'):
            parts.append('\n')
        else:
            parts.append(_office_text(child))
    return ''.join(parts)


def _office_blocks(container, blocks):
    for el in container:
        if len(blocks) >= 500:
            return
        tag = local(el.tag)
        if tag == 'p':
            text = _office_text(el)
            if text.strip():
                blocks.append('<p>' + esc(text) + '</p>')
        elif tag == 'tbl':
            rows = [[_office_cell(tc) for tc in children(tr, 'tc')[:20]] for tr in children(el, 'tr')[:80]]
            blocks.append(html_table(padded_rows(rows), header=False))
        elif tag in ('sdt', 'sdtContent', 'customXml', 'smartTag'):
            _office_blocks(el, blocks)


def _office_cell(tc):
    return '\n'.join(t for t in (_office_text(p) for p in find_all(tc, 'p')) if t)


def _office_docx(doc):
    if 'word/document.xml' not in doc:
        raise Unsupported('office document', 'missing document')
    body, blocks = find_first(doc.xml('word/document.xml'), 'body'), []
    if body is not None:
        _office_blocks(body, blocks)
    if not blocks:
        raise Unsupported('office document', 'empty document')
    meta = 'Document preview - %d blocks shown' % len(blocks)
    write_page(page('Document preview', meta_line(meta) + ''.join(blocks)))


def _office_pptx(doc):
    numbered = []
    for name in doc.names():
        match = re.match(r'ppt/slides/slide(\d+)\.xml$', name)
        if match:
            numbered.append((int(match.group(1)), name))
    if not numbered:
        raise Unsupported('office document', 'missing slides')
    sections = []
    for position, (number, name) in enumerate(sorted(numbered)[:80], 1):
        texts = [t for t in (_office_text(p) for p in find_all(doc.xml(name), 'p')) if t.strip()][:80]
        if texts:
            sections.append('<section><h2>Slide %d</h2>%s</section>' % (
                position, ''.join('<p>' + esc(t) + '</p>' for t in texts)))
    if not sections:
        raise Unsupported('office document', 'empty slides')
    meta = 'Presentation preview - %d slides shown' % len(sections)
    write_page(page('Presentation preview', meta_line(meta) + ''.join(sections)))


def render_office(path, fmt):
    if fmt not in ('docx', 'pptx'):
        raise Unsupported('office document', 'unsupported format')
    doc = Archive(path, 'office document')
    (_office_docx if fmt == 'docx' else _office_pptx)(doc)
