# Writes one small input file for the preview renderer tests:
#   python3 renderer_fixtures.py <fixture> <path>
import base64, gzip, io, json, os, plistlib, sys, tarfile, zipfile

PNG = base64.b64decode('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==')
W = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
WORD = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
DRAWING = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' \
          'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
ODF = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
       'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
       'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"')


def write_zip(path, members):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def workbook(sheet_names, sheets):
    listed = ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i, i) for i, n in enumerate(sheet_names, 1))
    rels = ''.join('<Relationship Id="rId%d" Type="worksheet" Target="worksheets/s%d.xml"/>' % (i, i)
                   for i in range(1, len(sheet_names) + 1))
    members = [('xl/workbook.xml', '<workbook %s><sheets>%s</sheets></workbook>' % (W, listed)),
               ('xl/_rels/workbook.xml.rels', '<Relationships %s>%s</Relationships>' % (RELS, rels)),
               ('xl/sharedStrings.xml', '<sst %s><si><t>Name</t></si><si><r><t>Ad</t></r><r><t>a</t></r></si></sst>' % W)]
    return members + [('xl/worksheets/s%d.xml' % i, '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (W, rows))
                      for i, rows in enumerate(sheets, 1)]


def xlsx_empty_first(path):
    write_zip(path, workbook(['Blank', 'Data'], ['', '<row r="1"><c r="A1"><v>1</v></c></row>']))


def xlsx_nine_sheets(path):
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><v>7</v></c></row>'
            '<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3" t="b"><v>1</v></c><c r="C3"><f>SUM(C1)</f></c></row>')
    write_zip(path, workbook(['S%d' % i for i in range(1, 10)], [rows] + [''] * 8))


def xlsx_too_many_entries(path):
    write_zip(path, workbook(['One'], ['']) + [('filler/%d' % i, '') for i in range(10001)])


def xlsx_too_many_bytes(path):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in workbook(['One'], ['']):
            z.writestr(name, data)
        with z.open('filler.bin', 'w') as f:
            chunk = bytes(1 << 20)
            for _ in range(257):
                f.write(chunk)


def comic_tar_too_many_entries(path):
    with tarfile.open(path, 'w') as t:
        for i in range(10001):
            info = tarfile.TarInfo('%d.png' % i)
            t.addfile(info, io.BytesIO(b''))


def docx(path):
    body = ('<w:p><w:pPr><w:tabs><w:tab w:val="left"/></w:tabs></w:pPr><w:r><w:t>Hello</w:t><w:tab/>'
            '<w:t>&lt;world&gt;</w:t></w:r></w:p><w:p/>'
            '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell A</w:t></w:r></w:p></w:tc>'
            '<w:tc><w:p><w:r><w:t>Cell B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>')
    write_zip(path, [('word/document.xml', '<w:document %s><w:body>%s</w:body></w:document>' % (WORD, body))])


def pptx(path):
    def slide(texts):
        paragraphs = ''.join('<a:p><a:r><a:t>%s</a:t></a:r></a:p>' % t for t in texts)
        return '<p:sld %s><p:cSld><p:spTree><p:sp><p:txBody>%s</p:txBody></p:sp></p:spTree></p:cSld></p:sld>' % (
            DRAWING, paragraphs)
    write_zip(path, [('ppt/slides/slide10.xml', slide(['Tenth'])), ('ppt/slides/slide2.xml', slide([])),
                     ('ppt/slides/slide1.xml', slide(['First title', 'First body']))])


def odf(body_tag, body):
    return [('mimetype', 'application/vnd.oasis.opendocument'),
            ('content.xml', '<office:document-content %s><office:body><office:%s>%s</office:%s></office:body>'
                            '</office:document-content>' % (ODF, body_tag, body, body_tag))]


def odt(path):
    write_zip(path, odf('text', '<text:h>Intro</text:h><text:p>a<text:s text:c="3"/>b<text:tab/>c'
                                '<text:line-break/>d</text:p><text:p/><text:list><text:list-item>'
                                '<text:p>Listed</text:p></text:list-item></text:list>'))


def ods(path):
    write_zip(path, odf('spreadsheet', '<table:table table:name="Budget">'
                        '<table:table-row><table:table-cell><text:p>Item</text:p></table:table-cell>'
                        '<table:table-cell table:number-columns-repeated="2"><text:p>x</text:p></table:table-cell>'
                        '</table:table-row><table:table-row table:number-rows-repeated="1048000"><table:table-cell/>'
                        '</table:table-row><table:table-row table:number-rows-repeated="2"><table:table-cell>'
                        '<text:p>Again</text:p></table:table-cell><table:covered-table-cell><text:p>hidden</text:p>'
                        '</table:covered-table-cell></table:table-row></table:table>'))


def odp(path):
    write_zip(path, odf('presentation', '<draw:page draw:name="Opening"><draw:frame><draw:text-box><text:p>Welcome'
                        '</text:p></draw:text-box></draw:frame></draw:page><draw:page/><draw:page><draw:frame>'
                        '<draw:text-box><text:p>Third</text:p></draw:text-box></draw:frame></draw:page>'))


def epub_without_container(path):
    opf = ('<package xmlns="http://www.idpf.org/2007/opf"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           '<dc:title>Second &amp; Last</dc:title></metadata><manifest>'
           '<item id="c1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/></manifest>'
           '<spine><itemref idref="c1"/></spine></package>')
    write_zip(path, [('mimetype', 'application/epub+zip'), ('OEBPS/b.opf', opf),
                     ('OEBPS/z.opf', opf.replace('Second &amp; Last', 'Wrong').replace('ch1', 'ch2')),
                     ('OEBPS/text/ch1.xhtml', '<html><body>One</body></html>'),
                     ('OEBPS/text/ch2.xhtml', '<html><body>Two</body></html>')])


def epub_escaping(path):
    epub_without_container(path)
    with zipfile.ZipFile(path, 'a') as z:
        for name in ('../evil', '../../evil', '../../../evil', '/abs-evil'):
            z.writestr(name, 'outside')
        link = zipfile.ZipInfo('link')
        link.external_attr = 0o120777 << 16
        z.writestr(link, '..')


def comic_members():
    return [('10.png', PNG), ('2.png', PNG), ('__MACOSX/1.png', PNG), ('notes.txt', b'x'), ('1.png', PNG)]


def comic_zip(path):
    write_zip(path, comic_members() + [('../evil.png', PNG)])


def comic_tar(path):
    with tarfile.open(path, 'w') as t:
        for name, data in comic_members():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        for name, target in (('0.png', '../../evil.png'), ('pages', '/tmp')):
            link = tarfile.TarInfo(name)
            link.type, link.linkname = tarfile.SYMTYPE, target
            t.addfile(link)


def geojson_one_place(path):
    point = {'type': 'Point', 'coordinates': [13.4, 52.5]}
    features = [{'type': 'Feature', 'geometry': point, 'properties': {'name': 'Here <1>'}},
                {'type': 'Feature', 'geometry': {'type': 'MultiPoint', 'coordinates': [[13.4, 52.5], ['x', 1]]},
                 'properties': {'id': 7}}]
    with open(path, 'w') as f:
        json.dump({'type': 'FeatureCollection', 'features': features}, f)


def topojson(path):
    topology = {'type': 'Topology', 'transform': {'scale': [0.5, 0.5], 'translate': [10, 20]},
                'arcs': [[[0, 0], [2, 0], [0, 2]], [[2, 2], [-2, 0]]],
                'objects': {'shapes': {'type': 'GeometryCollection', 'geometries': [
                    {'type': 'Polygon', 'arcs': [[0, 1]], 'properties': {'name': 'Square'}},
                    {'type': 'LineString', 'arcs': [-1]}]}}}
    with open(path, 'w') as f:
        json.dump(topology, f)


def kml(path):
    with open(path, 'w') as f:
        f.write('<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder><name>Trips</name>'
                '<Placemark><name>Inner</name><Point><coordinates>1,2,0</coordinates></Point></Placemark>'
                '<Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>'
                '<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>'
                '</LinearRing></outerBoundaryIs></Polygon></Placemark></Folder></Document></kml>')


def gpx(path):
    with open(path, 'w') as f:
        f.write('<gpx xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="46.5" lon="6.6"><name>Camp</name></wpt>'
                '<trk><trkseg><trkpt lat="46.5" lon="6.6"/><trkpt lat="46.6" lon="6.7"/></trkseg></trk>'
                '<rte><rtept lat="46.7" lon="6.8"/><rtept lat="46.8" lon="6.9"/></rte></gpx>')


def osm(path):
    with open(path, 'w') as f:
        f.write('<osm><node id="1" lat="0" lon="0"/><node id="2" lat="0" lon="1"/><node id="3" lat="1" lon="1"/>'
                '<way id="10"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="1"/><tag k="name" v="Block"/></way>'
                '<way id="11"><nd ref="1"/><nd ref="3"/><tag k="name" v="Street"/></way></osm>')


def excalidraw(path):
    elements = [{'type': 'rectangle', 'x': 0, 'y': 0, 'width': 100, 'height': 50, 'strokeColor': 'transparent'},
                {'type': 'arrow', 'x': 10, 'y': 10, 'points': [[0, 0], [200, 100]]},
                {'type': 'text', 'x': 0, 'y': 300, 'text': 'one <b>\ntwo', 'fontSize': 4},
                {'type': 'ellipse', 'x': 'bad', 'y': 0, 'width': 10, 'height': 10, 'isDeleted': True}, 'not an object']
    with open(path, 'w') as f:
        json.dump({'type': 'excalidraw', 'elements': elements, 'appState': {'viewBackgroundColor': '#fafafa'}}, f)


def svgz(path):
    with gzip.open(path, 'wb') as f:
        f.write(b'<?xml version="1.0"?><SVG xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>')


def svgz_not_svg(path):
    with gzip.open(path, 'wb') as f:
        f.write(b'<html>no drawing here</html>')


def mhtml_content_ids(path):
    page = '<html><head><title>Saved</title></head><body><img src="cid:logo@x"><img src="https://site.test/a%20b.png"></body></html>'
    with open(path, 'w', newline='\r\n') as f:
        f.write('MIME-Version: 1.0\nContent-Type: multipart/related; boundary="B"; type="text/html"\n'
                'Snapshot-Content-Location: https://site.test/index.html\n\n--B\n'
                'Content-Type: text/html; charset="utf-8"\nContent-Location: https://site.test/index.html\n\n'
                + page + '\n--B\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n'
                + base64.b64encode(PNG).decode() + '\n--B\nContent-Type: image/png\nContent-Location: a b.png\n'
                'Content-Transfer-Encoding: base64\n\n' + base64.b64encode(PNG).decode() + '\n--B--\n')


def webarchive(path):
    main = {'WebResourceURL': 'https://site.test/page/', 'WebResourceMIMEType': 'text/html',
            'WebResourceTextEncodingName': 'UTF-8',
            'WebResourceData': '<html><head></head><body><link href="style.css" rel="stylesheet"><p>Caf\u00e9</p></body></html>'.encode()}
    style = {'WebResourceURL': 'https://site.test/page/style.css', 'WebResourceMIMEType': 'text/css',
             'WebResourceData': b'body{background:url("https://site.test/bg")}'}
    image = {'WebResourceURL': 'https://site.test/bg', 'WebResourceMIMEType': 'image/png', 'WebResourceData': PNG}
    with open(path, 'wb') as f:
        plistlib.dump({'WebMainResource': main, 'WebSubresources': [style, image]}, f, fmt=plistlib.FMT_BINARY)


def text_writer(text):
    def write(path):
        with open(path, 'w') as f:
            f.write(text)
    return write


graphviz = text_writer('digraph { a -> "<b>" }')
mermaid = text_writer('graph TD; A-->B["<i>"]')
drawio = text_writer('<mxfile><diagram name="a&b"/></mxfile>')


if __name__ == '__main__':
    globals()[sys.argv[1]](sys.argv[2])
