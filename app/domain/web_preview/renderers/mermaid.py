def render_mermaid(path, fmt):
    body = ('<pre class="mermaid">' + esc(read_text(path)) + '</pre><script src="./vendor/mermaid.min.js"></script>'
            '<script>mermaid.initialize({startOnLoad:true,securityLevel:"strict",theme:"default"})</script>')
    write_page(page('Mermaid preview', body))
