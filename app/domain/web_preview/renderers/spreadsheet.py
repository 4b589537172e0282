def _xlsx_text(el):
    # Rich text keeps its runs' t elements; phonetic hints (rPh) are not shown.
    if el is None:
        return ''
    return ''.join((c.text or '') if local(c.tag) == 't' else _xlsx_text(c) for c in el if local(c.tag) != 'rPh')


def _xlsx_column(ref, fallback):
    letters = re.match(r'[A-Za-z]+', ref or '')
    if not letters:
        return fallback
    number = 0
    for letter in letters.group(0).upper():
        number = number * 26 + ord(letter) - 64
    return number - 1


def render_xlsx(path, fmt):
    book = Archive(path, 'xlsx')
    if 'xl/workbook.xml' not in book:
        raise Unsupported('xlsx', 'missing workbook')
    workbook = book.xml('xl/workbook.xml')
    targets = {}
    if 'xl/_rels/workbook.xml.rels' in book:
        for rel in find_all(book.xml('xl/_rels/workbook.xml.rels'), 'Relationship'):
            target = rel.get('Target') or ''
            targets[rel.get('Id')] = target.lstrip('/') if target.startswith('/') else posixpath.normpath('xl/' + target)
    sheets = []
    for number, sheet in enumerate(find_all(workbook, 'sheet'), 1):
        part = targets.get(attr(sheet, 'id')) or 'xl/worksheets/sheet%d.xml' % number
        if part in book:
            sheets.append((sheet.get('name') or 'Sheet %d' % number, part))
    if not sheets:
        raise Unsupported('xlsx', 'missing sheets')
    shared = []
    if 'xl/sharedStrings.xml' in book:
        shared = [_xlsx_text(si) for si in find_all(book.xml('xl/sharedStrings.xml'), 'si')]
    rows = []
    for row in find_all(book.xml(sheets[0][1]), 'row'):
        values, column = {}, -1
        for cell in children(row, 'c'):
            column = _xlsx_column(cell.get('r'), column + 1)
            kind, value, formula = cell.get('t'), find_first(cell, 'v'), find_first(cell, 'f')
            raw = value.text if value is not None and value.text is not None else None
            if kind == 's' and raw is not None:
                index = int(raw)
                text = shared[index] if 0 <= index < len(shared) else ''
            elif kind == 'inlineStr':
                text = _xlsx_text(find_first(cell, 'is'))
            elif kind == 'b' and raw is not None:
                text = 'TRUE' if raw.strip() == '1' else 'FALSE'
            elif raw is not None:
                text = raw
            else:
                text = '=' + formula.text if formula is not None and formula.text else ''
            if text and 0 <= column < 50:
                values[column] = text
        if values:
            rows.append([values.get(i, '') for i in range(max(values) + 1)])
            if len(rows) == 200:
                break
    rows = padded_rows(rows)
    if rows:
        rows[0] = [v or 'Column %d' % (i + 1) for i, v in enumerate(rows[0])]
        table = html_table(rows)
    else:
        table = html_table([['Empty sheet']], header=False)
    names = ', '.join(name for name, part in sheets[:6]) + (', +%d more' % (len(sheets) - 6) if len(sheets) > 6 else '')
    meta = 'Spreadsheet preview - %s - %d rows shown - sheets: %s' % (sheets[0][0], len(rows), names)
    write_page(page('Spreadsheet preview', meta_line(meta) + table))
