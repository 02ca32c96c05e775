// ICU's C interface: its normaliser for NFC, and Unicode's properties of each character
// (its general category, Bidi_Control, Default_Ignorable_Code_Point).
#include "names.h"

#include <stdint.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace {

struct fault_texts {
    name_fault f;
    const char *russian, *english;
};

const fault_texts texts[] = {
    {name_fault::none, "", ""},
    {name_fault::empty, "имя не может быть пустым", "the name is empty"},
    {name_fault::too_long, "имя слишком длинное", "the name is too long"},
    {name_fault::not_utf8, "в имени есть байты, которые не являются текстом",
     "the name is not UTF-8 text"},
    {name_fault::control, "в имени есть управляющие символы (перевод строки, табуляция)",
     "the name holds a control character (a line break, a tab)"},
    {name_fault::bidi, "в имени есть символы, меняющие направление текста",
     "the name holds a control of the direction of text"},
    {name_fault::invisible, "в имени есть невидимые символы (нулевой ширины)",
     "the name holds an invisible (zero-width) character"},
};

const fault_texts &of(name_fault f)
{
    for (const fault_texts &t : texts)
        if (t.f == f)
            return t;
    return texts[0];
}

// A fault of one character of the name.
name_fault judged(UChar32 c)
{
    if (u_charType(c) == U_CONTROL_CHAR)
        return name_fault::control;
    if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL))
        return name_fault::bidi;
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return name_fault::invisible;
    return name_fault::none;
}

// UTF-8 to UTF-16 and back, each length asked for first.
bool wide_of(const std::string &in, std::u16string &out)
{
    if (in.size() > size_t(INT32_MAX / 4))
        return false;
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, in.data(), int32_t(in.size()), &e);
    if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e))
        return false;
    out.assign(size_t(n), u'\0');
    e = U_ZERO_ERROR;
    u_strFromUTF8(&out[0], n, &n, in.data(), int32_t(in.size()), &e);
    return U_SUCCESS(e);
}

bool utf8_of(const std::u16string &in, std::string &out)
{
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(nullptr, 0, &n, in.data(), int32_t(in.size()), &e);
    if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e))
        return false;
    out.assign(size_t(n), '\0');
    e = U_ZERO_ERROR;
    u_strToUTF8(&out[0], n, &n, in.data(), int32_t(in.size()), &e);
    return U_SUCCESS(e);
}

}

size_t utf8_chars(const std::string &text)
{
    size_t n = 0;
    for (char c : text)
        n += (uint8_t(c) & 0xc0) != 0x80;
    return n;
}

bool to_nfc(const std::string &in, std::string &out)
{
    out.clear();
    std::u16string wide, composed;
    if (!wide_of(in, wide))
        return false;
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&e);
    if (U_FAILURE(e))
        return false;
    // NFC may lengthen a few characters.
    int32_t m = unorm2_normalize(nfc, wide.data(), int32_t(wide.size()), nullptr, 0, &e);
    if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e))
        return false;
    composed.assign(size_t(m), u'\0');
    e = U_ZERO_ERROR;
    unorm2_normalize(nfc, wide.data(), int32_t(wide.size()), &composed[0], m, &e);
    return U_SUCCESS(e) && utf8_of(composed, out);
}

std::string case_folded(const std::string &text)
{
    std::u16string wide, folded;
    std::string out;
    if (!wide_of(text, wide))
        return text;
    UErrorCode e = U_ZERO_ERROR;
    int32_t m = u_strFoldCase(nullptr, 0, wide.data(), int32_t(wide.size()),
                              U_FOLD_CASE_DEFAULT, &e);
    if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e))
        return text;
    folded.assign(size_t(m), u'\0');
    e = U_ZERO_ERROR;
    u_strFoldCase(&folded[0], m, wide.data(), int32_t(wide.size()), U_FOLD_CASE_DEFAULT, &e);
    return U_SUCCESS(e) && utf8_of(folded, out) ? out : text;
}

name_fault normal_name(const std::string &in, size_t max_chars, std::string &out)
{
    out.clear();
    // A character is at most four bytes, and composes at most a few code points: longer
    // input is too long before ICU reads it.
    if (in.size() > max_chars * 16)
        return name_fault::too_long;
    std::string text;
    if (!to_nfc(in, text))
        return name_fault::not_utf8;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(text.data());
    const int32_t n = int32_t(text.size());
    // The spaces around go; then every character is looked at.
    int32_t begin = 0, end = n;
    UChar32 c;
    for (int32_t i = 0; i < n; begin = i) {
        U8_NEXT(b, i, n, c);
        if (!u_isUWhiteSpace(c))
            break;
    }
    for (int32_t i = end; i > begin; end = i) {
        U8_PREV(b, begin, i, c);
        if (!u_isUWhiteSpace(c))
            break;
    }
    if (begin >= end)
        return name_fault::empty;
    size_t chars = 0;
    for (int32_t i = begin; i < end; chars++) {
        U8_NEXT(b, i, end, c);
        name_fault f = judged(c);
        if (f != name_fault::none)
            return f;
    }
    if (chars > max_chars)
        return name_fault::too_long;
    out = text.substr(size_t(begin), size_t(end - begin));
    return name_fault::none;
}

const char *name_fault_text(name_fault f)
{
    return of(f).russian;
}

const char *name_fault_english(name_fault f)
{
    return of(f).english;
}
