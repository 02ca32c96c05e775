// Names that people read on the examiner's pages and in the exports: accounts' names, and
// examinees' and groups' names. A name is kept in Unicode's composed form (NFC), so that two
// names that look the same are the same bytes, and refused when it holds what the eye cannot
// see or what reorders the text around it.
#ifndef QZ_SERVER_NAMES_H
#define QZ_SERVER_NAMES_H

#include <stddef.h>

#include <string>

enum class name_fault {
    none,
    empty,        // nothing but spaces
    too_long,     // more than the caller's characters
    not_utf8,     // bytes that are not UTF-8 text
    control,      // a control character: a line break, a tab, ...
    bidi,         // a control of the direction of text: U+202E and its kind
    invisible,    // a character with no glyph: U+200B, U+200D, U+2060, U+FEFF, a soft hyphen
};

// The name in NFC, without the spaces around it, in `out`; name_fault::none when it may be
// kept, else why not (and `out` is then "").
name_fault normal_name(const std::string &in, size_t max_chars, std::string &out);

// What is wrong with a name, in Russian for the pages and in English for the command line.
const char *name_fault_text(name_fault f);
const char *name_fault_english(name_fault f);

// UTF-8 text in NFC; false when it is not UTF-8.
bool to_nfc(const std::string &in, std::string &out);

// NFC text with its case folded (Unicode's full folding), for comparing without case.
std::string case_folded(const std::string &text);

// Characters (code points) in UTF-8 text.
size_t utf8_chars(const std::string &text);

#endif
