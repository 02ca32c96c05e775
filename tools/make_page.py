#!/usr/bin/env python3
"""Makes the web page one self-contained HTML file: the page's style sheet and scripts, the
machine (the WebAssembly inside its script) and the item pictures all inside it, so that it
works opened from a file as well as from any web server.

    make_page.py OUT PAGE PICTURES FOLDER...

PAGE is the page's HTML; each <link rel="stylesheet" href="NAME"> and <script src="NAME">
in it is replaced by the file of that name in the first FOLDER that has one, and its empty
<script id="pictures"> element is given the pictures: every .CUT file of the folder
PICTURES, as JSON of base64 by file name.
"""
import base64
import json
import os
import re
import sys


def inline(text, closing):
    """Text to go inside an element that ends at `closing`: a "</" in a script's strings or
    a style sheet would end the element early."""
    return re.sub('</(%s)' % closing, r'<\\/\1', text, flags=re.I)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out, page, pictures, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

    def read(name):
        for folder in folders:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, encoding='utf-8') as f:
                    return f.read()
        sys.exit('make_page.py: the page names %s, which none of %s has' % (
            name, ', '.join(folders)))

    with open(page, encoding='utf-8') as f:
        html = f.read()
    html = re.sub(r'<link rel="stylesheet" href="([^"]+)">',
                  lambda m: '<style>\n%s</style>' % inline(read(m.group(1)), 'style'), html)
    html = re.sub(r'<script src="([^"]+)"></script>',
                  lambda m: '<script>\n%s</script>' % inline(read(m.group(1)), 'script'), html)
    carried = {}
    for name in sorted(os.listdir(pictures)):
        path = os.path.join(pictures, name)
        if name.endswith('.CUT') and os.path.isfile(path):
            with open(path, 'rb') as f:
                carried[name] = base64.b64encode(f.read()).decode('ascii')
    holder = '<script type="application/json" id="pictures"></script>'
    if holder not in html:
        sys.exit('make_page.py: the page has no %s' % holder)
    html = html.replace(holder, holder.replace('><', '>%s<' % json.dumps(carried)))
    with open(out + '.tmp', 'w', encoding='utf-8') as f:
        f.write(html)
    os.replace(out + '.tmp', out)


main()
