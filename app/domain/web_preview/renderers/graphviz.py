def render_graphviz(path, fmt):
    # Rendered in the browser by the vendored Viz.js; the source stays text.
    script = ('window.addEventListener("load",function(){var e=document.getElementById("error");'
              'function fail(x){e.textContent=String(x&&x.message||x);e.hidden=false}'
              'try{new Viz().renderSVGElement(document.getElementById("source").textContent)'
              '.then(function(s){document.getElementById("graph").appendChild(s)}).catch(fail)}catch(x){fail(x)}})')
    body = ('<pre id="source" hidden>' + esc(read_text(path)) + '</pre><div id="graph"></div>'
            '<pre id="error" hidden></pre><script src="./vendor/viz.js"></script>'
            '<script src="./vendor/viz.full.render.js"></script><script>' + script + '</script>')
    write_page(page('Graphviz preview', body, style='#graph svg{max-width:100%;height:auto}#error{color:#d1242f}'))
