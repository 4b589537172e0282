def _odf_text(el):
    parts = [el.text or '']
    for child in el:
        tag = local(child.tag)
        if tag == 's':
            count = attr(child, 'c', '1')
            parts.append(' ' * max(1, min(int(count) if count.isdigit() else 1, 16)))
        elif tag == 'tab':
            parts.append('\t')
        elif tag == 'line-break':
            parts.append('\n')
        elif tag not in ('note', 'annotation', 'bookmark-ref'):
            parts.append(_odf_text(child))
        parts.append(child.tail or '')
    return ''.join(parts)


def _odf_cell_text(cell):
    return '\n'.join(_odf_text(p) for p in cell if local(p.tag) in ('p', 'h'))


def _odf_rows(table):
    # Rows sit directly in the table or in header-row and row groups.
    for el in table:
        tag = local(el.tag)
        if tag == 'table-row':
            yield el
        elif tag in ('table-header-rows', 'table-rows', 'table-row-group'):
            for row in _odf_rows(el):
                yield row


def _odf_repeat(el, name):
    value = attr(el, name, '1')
    return int(value) if value.isdigit() and int(value) > 0 else 1


def _odf_text_blocks(container, blocks, budget):
    for el in container:
        if budget[0] >= 500:
            return
        tag = local(el.tag)
        if tag in ('h', 'p'):
            text = _odf_text(el)
            if text.strip():
                blocks.append(('<h2>%s</h2>' if tag == 'h' else '<p>%s</p>') % esc(text))
                budget[0] += 1
        elif tag == 'table':
            rows = []
            for row in _odf_rows(el):
                if budget[0] >= 500:
                    break
                rows.append([_odf_cell_text(c) for c in row if local(c.tag) in ('table-cell', 'covered-table-cell')][:50])
                budget[0] += 1
            blocks.append(html_table(padded_rows(rows), header=False))
        elif tag not in ('tracked-changes', 'annotation', 'note', 'sequence-decls'):
            # Lists, sections, frames and indexes hold paragraphs of their own.
            _odf_text_blocks(el, blocks, budget)


def _odf_odt(body):
    blocks, budget = [], [0]
    text = find_first(body, 'text')
    _odf_text_blocks(body if text is None else text, blocks, budget)
    if not blocks:
        raise Unsupported('opendocument', 'empty document')
    meta = 'OpenDocument text preview - %d blocks shown' % budget[0]
    write_page(page('OpenDocument preview', meta_line(meta) + ''.join(blocks)))


def _odf_ods(body):
    table = find_first(body, 'table')
    if table is None:
        raise Unsupported('opendocument', 'missing sheets')
    rows = []
    for row in _odf_rows(table):
        values = []
        for cell in row:
            tag = local(cell.tag)
            if tag not in ('table-cell', 'covered-table-cell') or len(values) >= 50:
                continue
            text = _odf_cell_text(cell) if tag == 'table-cell' else ''
            values.extend([text] * min(_odf_repeat(cell, 'number-columns-repeated'), 50 - len(values)))
        while values and not values[-1]:
            values.pop()
        # An empty row is skipped whatever its repeat count, which may be a million.
        if values:
            rows.extend([values] * min(_odf_repeat(row, 'number-rows-repeated'), 200 - len(rows)))
        if len(rows) >= 200:
            break
    if not rows:
        raise Unsupported('opendocument', 'empty sheet')
    meta = 'OpenDocument spreadsheet preview - %s - %d rows shown' % (attr(table, 'name') or 'Sheet 1', len(rows))
    write_page(page('OpenDocument spreadsheet preview', meta_line(meta) + html_table(padded_rows(rows), header=False)))


def _odf_texts(el):
    for child in el:
        tag = local(child.tag)
        if tag in ('p', 'h'):
            yield _odf_text(child)
        elif tag != 'notes':
            for text in _odf_texts(child):
                yield text


def _odf_odp(body):
    pages = find_all(body, 'page')[:80]
    if not pages:
        raise Unsupported('opendocument', 'missing pages')
    sections = []
    for position, slide in enumerate(pages, 1):
        texts = [t for t in _odf_texts(slide) if t.strip()][:80]
        if texts:
            sections.append('<section><h2>%s</h2>%s</section>' % (
                esc(attr(slide, 'name') or 'Slide %d' % position), ''.join('<p>' + esc(t) + '</p>' for t in texts)))
    if not sections:
        raise Unsupported('opendocument', 'empty pages')
    meta = 'OpenDocument presentation preview - %d pages shown' % len(sections)
    write_page(page('OpenDocument presentation preview', meta_line(meta) + ''.join(sections)))


def render_odf(path, fmt):
    if fmt not in ('odt', 'ods', 'odp'):
        raise Unsupported('opendocument', 'unsupported format')
    doc = Archive(path, 'opendocument')
    if 'content.xml' not in doc:
        raise Unsupported('opendocument', 'missing content')
    root = doc.xml('content.xml')
    body = find_first(root, 'body')
    {'odt': _odf_odt, 'ods': _odf_ods, 'odp': _odf_odp}[fmt](root if body is None else body)
