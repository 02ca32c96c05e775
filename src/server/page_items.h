// The item set that a class page carries: tools/make_page.py puts its pictures into the page's
// <script type="application/json" id="pictures"> as base64 by file name. The server checks
// sittings against the pictures of the page it gives out, whatever folder they came from.
#ifndef QZ_SERVER_PAGE_ITEMS_H
#define QZ_SERVER_PAGE_ITEMS_H

#include <string>

// The identity of the page's sixty pictures (item_set_identity), "" when it carries not all.
std::string page_item_set(const std::string &html);

#endif
