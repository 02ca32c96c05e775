// The class page and the examiner's pages, built into the program so that qz-server alone
// serves a class. The assembler's .incbin takes each file as it is; QZ_PAGES is the folder of
// the examiner's, QZ_FACTS the build's facts of the test, QZ_CLASS_PAGE the class page that
// the build makes.
#include <string.h>

#include "server.h"

// Puts a file's bytes into read-only data between two labels, so QZ_ASSET(list_js, ...) gives
// list_js_start and list_js_end. extern "C" keeps the C++ names equal to the labels the assembler
// defines. The path must be a string literal, since it is joined to its neighbours while
// compiling, and .previous returns to the section the compiler was in.
#define QZ_ASSET(id, path)                                                              \
    extern "C" const char id##_start[], id##_end[];                                     \
    asm(".section .rodata\n.global " #id "_start\n.global " #id "_end\n" #id "_start:\n" \
        ".incbin \"" path "\"\n" #id "_end:\n.previous");

QZ_ASSET(closed_html, QZ_PAGES "/closed.html")
QZ_ASSET(code_html, QZ_PAGES "/code.html")
QZ_ASSET(login_html, QZ_PAGES "/login.html")
QZ_ASSET(list_html, QZ_PAGES "/list.html")
QZ_ASSET(one_sitting_html, QZ_PAGES "/one_sitting.html")
QZ_ASSET(analysis_html, QZ_PAGES "/analysis.html")
QZ_ASSET(accounts_html, QZ_PAGES "/accounts.html")
QZ_ASSET(password_html, QZ_PAGES "/password.html")
QZ_ASSET(audit_html, QZ_PAGES "/audit.html")
QZ_ASSET(examiner_css, QZ_PAGES "/examiner.css")
QZ_ASSET(list_js, QZ_PAGES "/list.js")
QZ_ASSET(one_sitting_js, QZ_PAGES "/one_sitting.js")
QZ_ASSET(accounts_js, QZ_PAGES "/accounts.js")
QZ_ASSET(audit_js, QZ_PAGES "/audit.js")
QZ_ASSET(facts_js, QZ_FACTS "/facts.js")
QZ_ASSET(class_html, QZ_CLASS_PAGE)

namespace {

// The size is the distance between the two labels. Nothing ends the bytes with a zero, so the data
// must be used together with its size.
#define QZ_ENTRY(id, name, type) {name, type, id##_start, size_t(id##_end - id##_start)}

const char html[] = "text/html; charset=utf-8";

// The names that can be asked for. A file embedded above but left out here is in the program yet
// cannot be found; an entry with no QZ_ASSET of the same id does not compile.
const asset assets[] = {
    QZ_ENTRY(closed_html, "closed.html", html),
    QZ_ENTRY(code_html, "code.html", html),
    QZ_ENTRY(login_html, "login.html", html),
    QZ_ENTRY(list_html, "list.html", html),
    QZ_ENTRY(one_sitting_html, "one_sitting.html", html),
    QZ_ENTRY(analysis_html, "analysis.html", html),
    QZ_ENTRY(password_html, "password.html", html),
    QZ_ENTRY(accounts_html, "accounts.html", html),
    QZ_ENTRY(audit_html, "audit.html", html),
    QZ_ENTRY(examiner_css, "examiner.css", "text/css; charset=utf-8"),
    QZ_ENTRY(list_js, "list.js", "text/javascript; charset=utf-8"),
    QZ_ENTRY(one_sitting_js, "one_sitting.js", "text/javascript; charset=utf-8"),
    QZ_ENTRY(accounts_js, "accounts.js", "text/javascript; charset=utf-8"),
    QZ_ENTRY(audit_js, "audit.js", "text/javascript; charset=utf-8"),
    QZ_ENTRY(facts_js, "facts.js", "text/javascript; charset=utf-8"),
    QZ_ENTRY(class_html, "class.html", html),
};

}

// Compares whole names, so "list.html" is found and "/list.html" is not. The result points into
// the static table and stays valid as long as the program runs; null means there is no such name.
const asset *find_asset(const std::string &name)
{
    for (const asset &a : assets)
        if (name == a.name)
            return &a;
    return nullptr;
}

void send_asset(response &res, const std::string &name)
{
    const asset *a = find_asset(name);
    if (!a) {
        res.status = 404;
        return;
    }
    // The size is given because a page's bytes carry no end mark.
    res.set_content(a->data, a->size, a->type);
}
