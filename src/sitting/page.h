// How the page's module of the record's functions (qz_records: page.cpp here and the
// analysis's) hands its answers to the page's script: a function gives text that stays valid
// until the next call, or refuses with 0, and records_error then says why.
#ifndef QZ_SITTING_PAGE_H
#define QZ_SITTING_PAGE_H

#include <string>

// The text, kept for the page to read.
const char *give(const std::string &text);

// 0, with the reason kept for records_error.
const char *refuse(const std::string &why);

#endif
